// The file path of a sound: the base directory's join, or an absolute name as it is.
#include "soundlib/sound_path.h"

#include <cstring>

namespace sound_path {

bool IsAbsolute(const char* pszName) {
    if (pszName == nullptr) return false;
#if defined(_WIN32)
    const bool bDrive =
        ((pszName[0] >= 'A' && pszName[0] <= 'Z') || (pszName[0] >= 'a' && pszName[0] <= 'z')) &&
        pszName[1] == ':';
    return bDrive || (pszName[0] == '\\' && pszName[1] == '\\');
#else
    return pszName[0] == '/';
#endif
}

size_t PathBytes(const char* pszBase, const char* pszName) {
    if (IsAbsolute(pszName)) return std::strlen(pszName) + 1;
    return std::strlen(pszBase) + std::strlen(pszName) + 3;
}

void WritePath(char* pszPath, const char* pszBase, const char* pszName) {
    if (IsAbsolute(pszName)) {
        std::strcpy(pszPath, pszName);
        return;
    }
    std::strcpy(pszPath, pszBase);
    std::strcat(pszPath, "\\");
    std::strcat(pszPath, pszName);
}

}  // namespace sound_path
