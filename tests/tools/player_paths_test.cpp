// bexaro-play's paths: the name relative to the library's base directory, component by component, for
// a table of bases and files; the absolute path of files that exist and of files that do not; and,
// on real folders (a symbolic link for the base among them), that the library's join of base,
// backslash and name leads to the file.
#include "tools/bexaro-play/player_paths.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(PlayerPaths, NameUnderTheBaseDirectory) {
    struct Case {
        const char* base;
        const char* file;
        const char* name;  // null: refused
    } cases[] = {
        {"/home/u", "/home/u/x.wav", "x.wav"},
        {"/home/u", "/home/u/sub/x.wav", "sub/x.wav"},
        {"/opt/bexaro/bin", "/home/u/a b.wav", "../../../home/u/a b.wav"},
        {"/home/user", "/home/username/x.wav", "../username/x.wav"},  // by component, not by prefix
        {"/home/u/", "/home/u//x.wav", "x.wav"},
        {"", "/x/y.wav", "x/y.wav"},  // no backslash in the command line: "\x/y.wav" is "/x/y.wav"
        {"/", "/x/y.wav", "x/y.wav"},
        {"/a/b", "/a/b/../c.wav", "../c.wav"},
        {"/tmp", "/tmp/t\xc5\x8dne \xe2\x99\xaa.wav", "t\xc5\x8dne \xe2\x99\xaa.wav"},
        {"/tmp", "/tmp/a\\b/x.wav", nullptr},  // the file functions would read the backslash as a slash
        // Windows' full paths, in slash form: no relative name leaves the base's drive.
        {"C:/Program Files/bexaro", "C:/Users/u/x.wav", "../../Users/u/x.wav"},
        {"C:/Program Files/bexaro", "c:/Program Files/bexaro/x.wav", "x.wav"},  // drives by letter, any case
        {"C:/Program Files/bexaro", "D:/music/x.wav", "D:/music/x.wav"},
        {"Z:/tmp", "C:/x.wav", "C:/x.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " | " + c.file);
        std::string strName = "unchanged";
        const bool bOk = PlayerNameUnderBase(c.base, c.file, &strName);
        EXPECT_EQ(bOk, c.name != nullptr);
        EXPECT_EQ(strName, c.name ? c.name : "unchanged");
    }
}

std::string RealPath(const std::string& strPath) {
    char sz[PATH_MAX];
    return realpath(strPath.c_str(), sz) ? sz : "";
}

void Touch(const std::string& strPath) { std::ofstream(strPath) << "RIFF"; }

// A scratch tree: real/bin (the program's folder) and "my sounds/tōne.wav", with link -> real/bin.
class PlayerPathsTree : public ::testing::Test {
protected:
    void SetUp() override {
        char szPattern[] = "/tmp/bexaro-paths-XXXXXX";
        ASSERT_NE(mkdtemp(szPattern), nullptr);
        m_strRoot = RealPath(szPattern);
        fs::create_directories(m_strRoot + "/real/bin");
        fs::create_directories(m_strRoot + "/my sounds");
        fs::create_directory_symlink(m_strRoot + "/real/bin", m_strRoot + "/link");
        m_strFile = m_strRoot + "/my sounds/t\xc5\x8dne.wav";
        Touch(m_strFile);
    }
    void TearDown() override { fs::remove_all(m_strRoot); }

    // The base directory as the library holds it: backslashes, no trailing one.
    static std::string Windows(std::string strPath) {
        for (char& c : strPath)
            if (c == '/') c = '\\';
        return strPath;
    }

    std::string m_strRoot;
    std::string m_strFile;
};

TEST_F(PlayerPathsTree, AbsolutePathsOfFilesThatExistAndThatDoNot) {
    const std::string strCwd = m_strRoot + "/my sounds";
    const fs::path previous = fs::current_path();
    ASSERT_EQ(chdir(strCwd.c_str()), 0);
    struct Case {
        std::string path, absolute;
    } cases[] = {
        {"t\xc5\x8dne.wav", m_strFile},
        {"../my sounds/./t\xc5\x8dne.wav", m_strFile},
        {m_strRoot + "/link/../../my sounds/t\xc5\x8dne.wav", m_strFile},  // ".." after a link is physical
        {"missing.wav", strCwd + "/missing.wav"},
        {"../link/missing.wav", m_strRoot + "/real/bin/missing.wav"},  // its folder resolved
        {"nofolder/missing.wav", strCwd + "/nofolder/missing.wav"},
        {"/nofolder/missing.wav", "/nofolder/missing.wav"},
    };
    for (const Case& c : cases) EXPECT_EQ(PlayerAbsolutePath(c.path, strCwd), c.absolute) << c.path;
    fs::current_path(previous);
}

TEST_F(PlayerPathsTree, TheLibrarysJoinOfBaseAndNameLeadsToTheFile) {
    for (const std::string& strBase :
         {m_strRoot + "/real/bin", m_strRoot + "/link", m_strRoot + "/my sounds", m_strRoot, std::string()}) {
        SCOPED_TRACE(strBase);
        const std::string strWindowsBase = Windows(strBase);
        std::string strName;
        ASSERT_TRUE(PlayerNameUnderBase(PlayerResolvedBase(strWindowsBase.c_str()), m_strFile, &strName));
        // The library's join: base, one backslash, the name; the file functions then read slashes.
        std::string strJoined = strWindowsBase + "\\" + strName;
        for (char& c : strJoined)
            if (c == '\\') c = '/';
        EXPECT_EQ(RealPath(strJoined), m_strFile) << strJoined;
    }
}

TEST(PlayerPaths, TheProgramFolderIsWhereTheRunningProgramLies) {
    char szExe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(PlayerProgramFolder(),
              RealPath(fs::path(std::string(szExe, static_cast<size_t>(n))).parent_path()));
}

}  // namespace
