// The name of the file under the library's base directory: the part both platforms share.
#include "player_paths.h"

#include <cctype>
#include <vector>

namespace {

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

// "C:": a Windows drive, the first component of a full path there.
bool IsDrive(const std::string& strComponent) {
    return strComponent.size() == 2 && strComponent[1] == ':' &&
           std::isalpha(static_cast<unsigned char>(strComponent[0]));
}

bool SameDrive(const std::string& a, const std::string& b) {
    return std::toupper(static_cast<unsigned char>(a[0])) == std::toupper(static_cast<unsigned char>(b[0]));
}

}  // namespace

bool PlayerNameUnderBase(const std::string& strBase, const std::string& strAbsolutePath,
                         std::string* pstrName) {
    if (strAbsolutePath.find('\\') != std::string::npos) return false;
    const std::vector<std::string> base = Components(strBase);
    const std::vector<std::string> target = Components(strAbsolutePath);
    // No relative name leaves the base's drive: a file on another drive is named by its full path,
    // which the library takes as it is (a drive letter and a colon make a name absolute on Windows).
    if (!target.empty() && IsDrive(target[0]) &&
        (base.empty() || !IsDrive(base[0]) || !SameDrive(base[0], target[0]))) {
        *pstrName = strAbsolutePath;
        return true;
    }
    size_t nCommon = 0;
    // The drive counts as common by its letter alone (the base's came from the command line).
    if (!target.empty() && IsDrive(target[0])) nCommon = 1;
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
