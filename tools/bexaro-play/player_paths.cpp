// Where the file lies, and its name under the library's base directory.
#include "player_paths.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

namespace {

// realpath, or "" when the path does not resolve.
std::string Resolved(const std::string& strPath) {
    char szResolved[PATH_MAX];
    return realpath(strPath.c_str(), szResolved) ? std::string(szResolved) : std::string();
}

// The non-empty components of a slash-separated path.
std::vector<std::string> Components(const std::string& strPath) {
    std::vector<std::string> parts;
    size_t nStart = 0;
    while (nStart <= strPath.size()) {
        size_t nEnd = strPath.find('/', nStart);
        if (nEnd == std::string::npos) nEnd = strPath.size();
        if (nEnd > nStart) parts.push_back(strPath.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return parts;
}

}  // namespace

std::string PlayerAbsolutePath(const std::string& strPath, const std::string& strCwd) {
    std::string strResolved = Resolved(strPath);
    if (!strResolved.empty()) return strResolved;
    const size_t nSlash = strPath.rfind('/');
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
    for (char& c : strBase)
        if (c == '\\') c = '/';
    if (strBase.empty()) return strBase;  // no backslash in the command line: the joins start at the root
    std::string strResolved = Resolved(strBase);
    return strResolved.empty() ? strBase : strResolved;
}

std::string PlayerProgramFolder() {
    char szExe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    if (n <= 0) return std::string();
    const std::string strExe(szExe, static_cast<size_t>(n));
    const size_t nSlash = strExe.rfind('/');
    return Resolved(nSlash == 0 ? "/" : strExe.substr(0, nSlash));
}

bool PlayerNameUnderBase(const std::string& strBase, const std::string& strAbsolutePath, std::string* pstrName) {
    if (strAbsolutePath.find('\\') != std::string::npos) return false;
    const std::vector<std::string> base = Components(strBase);
    const std::vector<std::string> target = Components(strAbsolutePath);
    size_t nCommon = 0;
    while (nCommon < base.size() && nCommon < target.size() && base[nCommon] == target[nCommon]) ++nCommon;
    std::string strName;
    for (size_t i = nCommon; i < base.size(); ++i) strName += "../";
    for (size_t i = nCommon; i < target.size(); ++i) {
        strName += target[i];
        if (i + 1 < target.size()) strName += '/';
    }
    *pstrName = strName;
    return true;
}
