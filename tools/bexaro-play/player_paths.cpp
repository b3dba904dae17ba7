// The name of the file under the library's base directory: the part both platforms share.
#include "player_paths.h"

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

}  // namespace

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
