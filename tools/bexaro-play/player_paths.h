// Where the file that the user named lies, and the name under which the library finds it. The
// library joins its base directory (the executable's folder), a backslash and the name, and the file
// functions turn every backslash into a slash; so the player hands over the file's path relative to
// the base directory and leaves the library as it is.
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
bool PlayerNameUnderBase(const std::string& strBase, const std::string& strAbsolutePath, std::string* pstrName);
