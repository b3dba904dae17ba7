// GetCommandLineA in Windows form, and its replacement for tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_internal.h"
#include "testing/kernel/kernel_testing.h"

namespace {

// The program's path has its slashes turned into backslashes, while arguments keep theirs, as in
// sound/test.wav. A piece with a space in it, or an empty one, is put in quotes. Inside quotes a
// quote gets a backslash before it and a final backslash is doubled, so that it does not escape
// the closing quote; other backslashes, as in d\e, stay single.
TEST(CommandLine, WindowsFormOfPathAndArguments) {
    struct Case {
        std::string exe;
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {"/opt/bexaro/bexaro", {}, "\\opt\\bexaro\\bexaro"},
        {"/home/a b/bexaro", {}, "\"\\home\\a b\\bexaro\""},
        {"/x/y", {"-v", "sound/test.wav"}, "\\x\\y -v sound/test.wav"},
        {"/x/y", {"two words", ""}, "\\x\\y \"two words\" \"\""},
        {"/x/y", {"d\\e"}, "\\x\\y d\\e"},
        {"/x/y", {"say \"hi\"", "end\\ x\\"}, "\\x\\y \"say \\\"hi\\\"\" \"end\\ x\\\\\""},
    };
    for (const Case& c : cases) EXPECT_EQ(kernel_internal::BuildCommandLine(c.exe, c.args), c.line) << c.exe;
}

TEST(CommandLine, StartsWithThisProgramsAbsolutePathInBackslashes) {
    char path[4096];
    // readlink does not end the text with a zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    ASSERT_GT(n, 0);
    std::string exe(path, static_cast<size_t>(n));
    for (char& c : exe)
        if (c == '/') c = '\\';
    if (exe.find(' ') != std::string::npos) exe = '"' + exe + '"';
    std::string line = GetCommandLineA();
    EXPECT_EQ(line.substr(0, exe.size()), exe);
    // After the program comes the end of the line or a space; otherwise the match would be just
    // the start of a longer name.
    EXPECT_TRUE(line.size() == exe.size() || line[exe.size()] == ' ') << line;
}

// Null takes the replacement away, and the real line comes back unchanged.
TEST(CommandLine, ReplacementAndBack) {
    std::string real = GetCommandLineA();
    kernel_test::SetCommandLine("\"C:\\A B\\x.exe\" -v");
    EXPECT_STREQ(GetCommandLineA(), "\"C:\\A B\\x.exe\" -v");
    kernel_test::SetCommandLine(nullptr);
    EXPECT_EQ(GetCommandLineA(), real);
}

}  // namespace
