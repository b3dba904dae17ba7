// The console that the player writes to. On Windows its output code page becomes UTF-8 while the
// player runs (the program's texts are UTF-8 under its manifest) and its virtual-terminal mode is
// turned on for the progress line where the console has one; both are put back at the end. On a
// POSIX system a terminal is left as it is. One source per platform (posix/, windows/).
#pragma once

// Sets the console up. True when the error output takes the progress line's escape sequence
// ("\x1b[K", clear to the end of the line); false where only a plain carriage return may be used.
bool PlayerSetUpConsole();
// Puts back what PlayerSetUpConsole changed.
void PlayerRestoreConsole();
