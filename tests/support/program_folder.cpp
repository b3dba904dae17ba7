/*
 * Makes a uniquely named folder under /tmp and points the kernel's command line into it for the
 * object's lifetime. The folder's path doubles as the success flag: it is set only once both
 * folders exist.
 */
#include "tests/support/program_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "testing/kernel/kernel_testing.h"

namespace test_support {

ProgramFolder::ProgramFolder(const char* prefix) {
    std::string strTemplate = std::string("/tmp/") + prefix + "_XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> name(strTemplate.begin(), strTemplate.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return;
    const std::string strDir = name.data();
    if (mkdir((strDir + "/sound").c_str(), 0700) != 0) {
        std::filesystem::remove_all(strDir);
        return;
    }
    m_strDir = strDir;
    // GetCommandLineA's form: the program's path with backslashes.
    std::string strCommandLine = m_strDir + "/bexaro";
    std::replace(strCommandLine.begin(), strCommandLine.end(), '/', '\\');
    kernel_test::SetCommandLine(strCommandLine.c_str());  // the kernel keeps its own copy
}

ProgramFolder::~ProgramFolder() {
    // A failed construction never changed the command line.
    if (!Ok()) return;
    kernel_test::SetCommandLine(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(m_strDir, ec);
}

}  // namespace test_support
