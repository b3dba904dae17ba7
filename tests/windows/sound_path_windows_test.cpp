// The file path of a sound on Windows: a name with a drive letter and colon, or one beginning with
// two backslashes, is opened as it is; every other name is joined to the base directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "soundlib/sound_path.h"

namespace {

TEST(SoundPathWindows, DrivesAndUncPathsAreAbsoluteEverythingElseIsJoined) {
    struct Case {
        const char* pszName;
        bool bAbsolute;
    };
    const Case cases[] = {
        {"C:\\sounds\\bell.wav", true},
        {"c:bell.wav", true},  // a drive's own current folder: still not the base directory's
        {"z:/bell.wav", true},
        {"\\\\server\\share\\bell.wav", true},
        {"sound\\test.wav", false},
        {"\\bell.wav", false},  // the current drive's root: one backslash only
        {"/bell.wav", false},
        {"1:\\bell.wav", false},
        {"", false},
    };
    const char* pszBase = "C:\\games\\bexaro";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(c.bAbsolute, sound_path::IsAbsolute(c.pszName));
        const std::string strExpected =
            c.bAbsolute ? std::string(c.pszName) : std::string(pszBase) + "\\" + c.pszName;
        std::vector<char> path(sound_path::PathBytes(pszBase, c.pszName), 'x');
        sound_path::WritePath(path.data(), pszBase, c.pszName);
        EXPECT_EQ(strExpected, path.data());
        EXPECT_EQ(strExpected.size() + (c.bAbsolute ? 1 : 2), path.size()) << "the join keeps its spare byte";
    }
}

}  // namespace
