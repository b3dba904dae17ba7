// The file path of a sound: its name joined to the device's base directory, or the name itself when
// it is an absolute path of the platform. Shared by StaticSound and StreamSound; not installed.
#pragma once

#include <cstddef>

namespace sound_path {

// True for a name that is absolute on this platform: beginning with "/" on Linux; with a drive
// letter and a colon, or with two backslashes, on Windows. A null name is not absolute.
bool IsAbsolute(const char* pszName);

// Bytes the path of `pszName` takes, its terminating zero included: strlen(base) + strlen(name) + 3
// for a joined name (as the join has always allocated), strlen(name) + 1 for an absolute one.
size_t PathBytes(const char* pszBase, const char* pszName);

// Writes the path into pszPath, which has PathBytes(pszBase, pszName) bytes: "base\name", or the
// absolute name as it is.
void WritePath(char* pszPath, const char* pszBase, const char* pszName);

}  // namespace sound_path
