// The terminal on a POSIX system: every terminal the player shows its progress on takes "\x1b[K".
#include "player_console.h"

bool PlayerSetUpConsole() { return true; }

void PlayerRestoreConsole() {}
