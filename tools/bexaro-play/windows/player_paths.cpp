// Where the file lies and where the program is, on Windows: GetFullPathNameA and GetModuleFileNameA,
// in slash form ("C:/sounds/a.wav"), which the shared part compares component by component. The
// library is given the file's full path in backslash form ("C:\sounds\a.wav", "\\server\share\a.wav"),
// which it takes as it is: any path that Windows takes, whatever the command line held.
#include "platform/win32.h"

#include <vector>

#include "player_paths.h"

namespace {

std::string SlashForm(std::string strPath) {
    for (char& c : strPath)
        if (c == '\\') c = '/';
    return strPath;
}

// The full path in slash form, or "" when Windows cannot make one.
std::string FullPath(const std::string& strPath) {
    if (strPath.empty()) return std::string();
    const DWORD nNeeded = GetFullPathNameA(strPath.c_str(), 0, nullptr, nullptr);
    if (nNeeded == 0) return std::string();
    std::vector<char> full(nNeeded + 1);
    const DWORD n = GetFullPathNameA(strPath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return std::string();
    std::string strFull = SlashForm(std::string(full.data(), n));
    // A folder's full path keeps no separator at its end but the root's own ("C:/").
    while (strFull.size() > 3 && strFull.back() == '/') strFull.pop_back();
    return strFull;
}

}  // namespace

std::string PlayerAbsolutePath(const std::string& strPath, const std::string& strCwd) {
    const std::string strFull = FullPath(strPath);  // relative to the current folder, also when missing
    return strFull.empty() ? SlashForm(strCwd) + "/" + SlashForm(strPath) : strFull;
}

std::string PlayerResolvedBase(const char* pszBaseDirectory) {
    const std::string strBase = SlashForm(pszBaseDirectory ? pszBaseDirectory : "");
    if (strBase.empty()) return strBase;
    const std::string strFull = FullPath(strBase);
    return strFull.empty() ? strBase : strFull;
}

std::string PlayerProgramFolder() {
    std::vector<char> exe(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0) return std::string();
        if (n < exe.size()) {
            const std::string strExe(exe.data(), n);
            const size_t nSeparator = strExe.find_last_of("\\/");
            return nSeparator == std::string::npos ? std::string()
                                                   : FullPath(strExe.substr(0, nSeparator + 1));
        }
        exe.resize(exe.size() * 2);  // cut short: try again with room for it
    }
}

std::string PlayerNameRefusal(const std::string&) { return std::string(); }

bool PlayerNamesByFullPath() { return true; }

bool PlayerLibraryName(const std::string&, const std::string& strAbsolutePath, std::string* pstrName) {
    std::string strName = strAbsolutePath;
    for (char& c : strName)
        if (c == '/') c = '\\';
    // A drive letter and a colon, or two backslashes: the library takes it as it is.
    const bool bDrive = strName.size() >= 2 && strName[1] == ':';
    const bool bShare = strName.rfind("\\\\", 0) == 0;
    if (!bDrive && !bShare) return false;
    *pstrName = strName;
    return true;
}
