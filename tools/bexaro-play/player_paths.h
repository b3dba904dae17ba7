// Where the file that the user named lies, and the name under which the library finds it. The
// library joins its base directory (the executable's folder), a backslash and the name, or takes a
// name that is absolute on the platform as it is. On Linux the file functions turn every backslash
// into a slash, so the player hands over the file's path relative to the base directory. On Windows
// the base directory is cut from the whole command line, arguments included, so a file named with a
// backslash would move it: there the player hands over the file's full path.
#pragma once

#include <string>

// The file's absolute path: realpath when the file exists; else its folder resolved (when that
// exists) with the last name appended; else the name joined to `strCwd` as it is. A missing file so
// keeps a path, and the library's open fails on it and reports why.
std::string PlayerAbsolutePath(const std::string& strPath, const std::string& strCwd);

// The device's base directory (Windows form, as GetBaseDirectory gives it) in slash form, resolved
// with realpath when it exists: the folder that the library's joined paths start from. "" is the root.
std::string PlayerResolvedBase(const char* pszBaseDirectory);

// The folder of the running program, resolved: what the library's base directory must come to.
std::string PlayerProgramFolder();

// The name that the library's join turns into `strAbsolutePath`, relative to `strBase` (slash form,
// resolved; "" or "/" for the root), component by component. False when the path holds a backslash,
// which the file functions would read as a separator.
bool PlayerNameUnderBase(const std::string& strBase, const std::string& strAbsolutePath,
                         std::string* pstrName);

// Why a name given on the command line cannot be handed to the library on this platform, or "" when
// it can (on Linux a backslash, which the file functions read as a separator, or a double quote,
// which the command line that the library reads escapes with a backslash; on Windows none).
std::string PlayerNameRefusal(const std::string& strFile);

// True where the player names the file by its full path (Windows), so the library's base directory
// plays no part.
bool PlayerNamesByFullPath();

// The name to give the library for the file at `strAbsolutePath` (as PlayerAbsolutePath gives it):
// its name under `strBase` (PlayerNameUnderBase) or, where PlayerNamesByFullPath, its full path as
// the platform writes it. False when there is none.
bool PlayerLibraryName(const std::string& strBase, const std::string& strAbsolutePath, std::string* pstrName);
