// Where the file lies and where the program is, on a POSIX system: realpath and /proc/self/exe.
#include "player_paths.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// realpath, or "" when the path does not resolve.
std::string Resolved(const std::string& strPath) {
    // realpath writes into a caller's buffer without being told its size, so it must hold at least
    // PATH_MAX bytes.
    char szResolved[PATH_MAX];
    return realpath(strPath.c_str(), szResolved) ? std::string(szResolved) : std::string();
}

}  // namespace

// Falls back in steps, since realpath fails on a missing file: the whole path, then its folder
// with the last name put back, then plain text joined to strCwd.
std::string PlayerAbsolutePath(const std::string& strPath, const std::string& strCwd) {
    std::string strResolved = Resolved(strPath);
    if (!strResolved.empty()) return strResolved;
    const size_t nSlash = strPath.rfind('/');
    // The slash stays on the folder, so "/a.wav" gives "/" and not an empty path, which realpath
    // rejects.
    const std::string strFolder = nSlash == std::string::npos ? "." : strPath.substr(0, nSlash + 1);
    const std::string strFolderResolved = Resolved(strFolder);
    const std::string strLast = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    if (!strFolderResolved.empty() && !strLast.empty())
        return strFolderResolved + (strFolderResolved == "/" ? "" : "/") + strLast;
    if (!strPath.empty() && strPath[0] == '/') return strPath;
    return strCwd + "/" + strPath;
}

std::string PlayerResolvedBase(const char* pszBaseDirectory) {
    std::string strBase = pszBaseDirectory ? pszBaseDirectory : "";
    // Must come before Resolved: to realpath a backslash is an ordinary character of a name.
    for (char& c : strBase)
        if (c == '\\') c = '/';
    if (strBase.empty()) return strBase;  // no backslash in the command line: the joins start at the root
    std::string strResolved = Resolved(strBase);
    return strResolved.empty() ? strBase : strResolved;
}

std::string PlayerProgramFolder() {
    char szExe[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned count.
    const ssize_t n = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    if (n <= 0) return std::string();
    const std::string strExe(szExe, static_cast<size_t>(n));
    const size_t nSlash = strExe.rfind('/');
    // For a program directly in the root, substr(0, 0) would be empty and resolve to nothing.
    return Resolved(nSlash == 0 ? "/" : strExe.substr(0, nSlash));
}

// Returns the reason for refusing, or "" when the name passes; a name with both characters gets
// the backslash's text.
std::string PlayerNameRefusal(const std::string& strFile) {
    if (strFile.find('\\') != std::string::npos)
        return "a name with a backslash cannot be played (the library takes it for a folder separator)";
    if (strFile.find('"') != std::string::npos)
        return "a name with a double quote cannot be played (the command line that the library reads puts a "
               "backslash before it)";
    return std::string();
}

bool PlayerNamesByFullPath() { return false; }

bool PlayerLibraryName(const std::string& strBase, const std::string& strAbsolutePath,
                       std::string* pstrName) {
    return PlayerNameUnderBase(strBase, strAbsolutePath, pstrName);
}
