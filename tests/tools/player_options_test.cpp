// bexaro-play's command line: every option and its range, the forms of a value, the FILE rules, and
// the outcome and message of each kind of bad command line.
#include "tools/bexaro-play/player_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    PlayerParse outcome;
    PlayerOptions options;
    std::string strMessage;
};

// Parses `args` into a copy of `initial`.
Parsed Parse(const std::vector<std::string>& args, const PlayerOptions& initial = PlayerOptions()) {
    std::vector<const char*> argv{"bexaro-play"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    Parsed parsed;
    parsed.options = initial;
    parsed.outcome = ParsePlayerOptions(static_cast<int>(argv.size()), argv.data(), &parsed.options,
                                        &parsed.strMessage);
    return parsed;
}

std::string Joined(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& arg : args) s += "[" + arg + "]";
    return s;
}

TEST(PlayerOptions, CommandLinesThatPlay) {
    struct Case {
        std::vector<std::string> args;
        bool bStatic, bLoop, bInfo, bVerbose;
        LONG lVolume, lPan;
        int nFadeInFrames;
        std::string strFile;
    } cases[] = {
        {{"x.wav"}, false, false, false, false, 0, 0, 0, "x.wav"},
        {{"--static", "--loop", "--volume", "-6.5", "--pan", "12", "a b.wav"},
         true, true, false, false, -650, 1200, 0, "a b.wav"},
        {{"--volume=-100", "--pan=-100", "y.wav"}, false, false, false, false, -10000, -10000, 0, "y.wav"},
        {{"--pan", "100", "--volume", "-0", "y.wav"}, false, false, false, false, 0, 10000, 0, "y.wav"},
        {{"--pan", ".5", "--volume", "+0", "y.wav"}, false, false, false, false, 0, 50, 0, "y.wav"},
        {{"--volume", "-0.004", "y.wav"}, false, false, false, false, 0, 0, 0, "y.wav"},  // rounds to 0
        {{"--fade-in", "2.5", "s.wav"}, false, false, false, false, 0, 0, 150, "s.wav"},
        {{"--fade-in=0.01", "s.wav"}, false, false, false, false, 0, 0, 1, "s.wav"},
        {{"--fade-in", "3600", "s.wav"}, false, false, false, false, 0, 0, 216000, "s.wav"},
        {{"s.wav", "--info", "--verbose"}, false, false, true, true, 0, 0, 0, "s.wav"},
        {{"--", "-odd.wav"}, false, false, false, false, 0, 0, 0, "-odd.wav"},
        {{"--loop", "--", "--static"}, false, true, false, false, 0, 0, 0, "--static"},
        {{"-"}, false, false, false, false, 0, 0, 0, "-"},
        {{"t\xc5\x8dne \xe2\x99\xaa.wav"}, false, false, false, false, 0, 0, 0, "t\xc5\x8dne \xe2\x99\xaa.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        Parsed p = Parse(c.args);
        ASSERT_EQ(p.outcome, PLAYER_PARSE_PLAY) << p.strMessage;
        EXPECT_EQ(p.options.bStatic, c.bStatic);
        EXPECT_EQ(p.options.bLoop, c.bLoop);
        EXPECT_EQ(p.options.bInfo, c.bInfo);
        EXPECT_EQ(p.options.bVerbose, c.bVerbose);
        EXPECT_EQ(p.options.lVolume, c.lVolume);
        EXPECT_EQ(p.options.lPan, c.lPan);
        EXPECT_EQ(p.options.nFadeInFrames, c.nFadeInFrames);
        EXPECT_EQ(p.options.strFile, c.strFile);
    }
}

TEST(PlayerOptions, CommandLinesThatDoNotPlay) {
    struct Case {
        std::vector<std::string> args;
        PlayerParse outcome;
        std::string strMessage;  // exactly, when not empty
    } cases[] = {
        {{"--help"}, PLAYER_PARSE_HELP, ""},
        {{"x.wav", "-h"}, PLAYER_PARSE_HELP, ""},
        {{"--help=1"}, PLAYER_PARSE_BAD, "bexaro-play: --help takes no value"},
        {{"--version"}, PLAYER_PARSE_VERSION, ""},
        {{"x.wav", "--version", "--loop"}, PLAYER_PARSE_VERSION, ""},
        {{"--version=1"}, PLAYER_PARSE_BAD, "bexaro-play: --version takes no value"},
        {{"--bogus", "x.wav"}, PLAYER_PARSE_UNKNOWN, "bexaro-play: unknown option '--bogus'"},
        {{"-v", "x.wav"}, PLAYER_PARSE_UNKNOWN, "bexaro-play: unknown option '-v'"},
        {{"--Static", "x.wav"}, PLAYER_PARSE_UNKNOWN, ""},
        {{"--loop=1", "x.wav"}, PLAYER_PARSE_BAD, "bexaro-play: --loop takes no value"},
        {{"--volume", "3", "x.wav"},
         PLAYER_PARSE_BAD,
         "bexaro-play: --volume takes a volume in dB from -100 to 0, not '3'"},
        {{"--volume", "0.01", "x.wav"}, PLAYER_PARSE_BAD, ""},
        {{"--volume", "-100.01", "x.wav"}, PLAYER_PARSE_BAD, ""},
        {{"--volume", "-6dB", "x.wav"}, PLAYER_PARSE_BAD, ""},
        {{"--volume", "nan", "x.wav"}, PLAYER_PARSE_BAD, ""},
        {{"--volume", "-inf", "x.wav"}, PLAYER_PARSE_BAD, ""},
        {{"--volume", "-1e1", "x.wav"}, PLAYER_PARSE_BAD, ""},
        {{"--volume", "-0x10", "x.wav"}, PLAYER_PARSE_BAD, ""},
        {{"--volume", "-", "x.wav"}, PLAYER_PARSE_BAD, ""},
        {{"--volume", "-1.2.3", "x.wav"}, PLAYER_PARSE_BAD, ""},
        {{"--volume=", "x.wav"}, PLAYER_PARSE_BAD, ""},
        {{"x.wav", "--volume"}, PLAYER_PARSE_BAD, "bexaro-play: --volume needs a volume in dB from -100 to 0"},
        {{"--pan", "101", "x.wav"}, PLAYER_PARSE_BAD, "bexaro-play: --pan takes a pan in dB from -100 to 100, not '101'"},
        {{"--pan", "-100.5", "x.wav"}, PLAYER_PARSE_BAD, ""},
        {{"--fade-in", "-1", "x.wav"},
         PLAYER_PARSE_BAD,
         "bexaro-play: --fade-in takes seconds from 0 to 3600, not '-1'"},
        {{"--fade-in", "3600.1", "x.wav"}, PLAYER_PARSE_BAD, ""},
        {{"--static", "--fade-in", "1", "x.wav"},
         PLAYER_PARSE_BAD,
         "bexaro-play: --fade-in is for streams; a --static sound cannot fade in"},
        {{"--fade-in", "1", "x.wav", "--static"}, PLAYER_PARSE_BAD, ""},
        {{"--fade-in", "0", "--static", "x.wav"}, PLAYER_PARSE_BAD, ""},  // any --fade-in
        {{}, PLAYER_PARSE_BAD, "bexaro-play: no FILE given (try --help)"},
        {{"--loop"}, PLAYER_PARSE_BAD, "bexaro-play: no FILE given (try --help)"},
        {{"a.wav", "b.wav"}, PLAYER_PARSE_BAD, "bexaro-play: one FILE at a time, not 'a.wav' and 'b.wav'"},
        {{""}, PLAYER_PARSE_BAD, "bexaro-play: the FILE name is empty"},
        {{"sound\\a.wav"},
         PLAYER_PARSE_BAD,
         "bexaro-play: sound\\a.wav: a name with a backslash cannot be played (the library takes it for a "
         "folder separator)"},
        {{"--", "C:\\x.wav"}, PLAYER_PARSE_BAD, ""},
        // The platform's command line escapes a quote with a backslash, where the library cuts.
        {{"q\"uote.wav"},
         PLAYER_PARSE_BAD,
         "bexaro-play: q\"uote.wav: a name with a double quote cannot be played (the command line that the "
         "library reads puts a backslash before it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        PlayerOptions untouched;
        untouched.lVolume = 12345;
        Parsed p = Parse(c.args, untouched);
        EXPECT_EQ(p.outcome, c.outcome) << p.strMessage;
        if (!c.strMessage.empty()) {
            EXPECT_EQ(p.strMessage, c.strMessage);
        }
        if (c.outcome != PLAYER_PARSE_HELP && c.outcome != PLAYER_PARSE_VERSION) {
            EXPECT_EQ(p.strMessage.rfind("bexaro-play: ", 0), 0u);
        }
        EXPECT_EQ(p.options.lVolume, 12345) << "options written by a command line that does not play";
    }
}

TEST(PlayerOptions, UsageNamesEveryOption) {
    const std::string strUsage = PlayerUsage();
    EXPECT_EQ(strUsage.rfind("Usage: bexaro-play [options] FILE\n", 0), 0u);
    for (const char* pszOption : {"--static", "--loop", "--volume DB", "--pan DB", "--fade-in SECONDS", "--info",
                                  "--verbose", "--help", "-h", "--version"})
        EXPECT_NE(strUsage.find(pszOption), std::string::npos) << pszOption;
    EXPECT_EQ(strUsage.back(), '\n');
}

}  // namespace
