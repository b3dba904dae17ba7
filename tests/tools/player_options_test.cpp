// bexaro-play's command line: every option and its range, the forms of a value, the FILE rules, and
// the outcome and message of each kind of bad command line.
#include "tools/bexaro-play/player_options.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // argv[0] holds the program's name, as main receives it. No null pointer ends the list, so the
    // count is the parser's bound.
    std::vector<const char*> argv{"bexaro-play"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    Parsed parsed;
    // The options start from the caller's values rather than blank, which lets a test see whether
    // the parser wrote to them.
    parsed.options = initial;
    parsed.outcome =
        ParsePlayerOptions(static_cast<int>(argv.size()), argv.data(), &parsed.options, &parsed.strMessage);
    return parsed;
}

std::string Joined(const std::vector<std::string>& args) {
    std::string s;
    // Brackets keep the argument borders visible in a failure trace: "a b.wav" and an empty
    // argument print as [a b.wav][].
    for (const std::string& arg : args) s += "[" + arg + "]";
    return s;
}

TEST(PlayerOptions, CommandLinesThatPlay) {
    // Volume and pan are expected in hundredths of a decibel, so -6.5 gives -650. Fade-in is
    // expected in frames at 60 a second: 2.5 s gives 150, and 0.01 s is 0.6 of a frame and rounds
    // to 1. A value may follow its option or be joined to it by '=', and options may come after
    // the file. After "--" even "--static" is a file name, and so is a lone "-". The last name's
    // non-ASCII bytes must come through unchanged.
    struct Case {
        std::vector<std::string> args;
        bool bStatic, bLoop, bInfo, bVerbose;
        LONG lVolume, lPan;
        int nFadeInFrames;
        std::string strFile;
    } cases[] = {
        {{"x.wav"}, false, false, false, false, 0, 0, 0, "x.wav"},
        {{"--static", "--loop", "--volume", "-6.5", "--pan", "12", "a b.wav"},
         true,
         true,
         false,
         false,
         -650,
         1200,
         0,
         "a b.wav"},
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
        {{"t\xc5\x8dne \xe2\x99\xaa.wav"},
         false,
         false,
         false,
         false,
         0,
         0,
         0,
         "t\xc5\x8dne \xe2\x99\xaa.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        Parsed p = Parse(c.args);
        // A refused command line ends the whole test here, because the option checks below would
        // mean nothing.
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
    // Help and version may follow a file name, but a value joined to them is an error. An unknown
    // option, or one in the wrong case, has an outcome of its own, apart from a bad value. Numbers
    // must be plain decimals in range: exponents, hex, nan, inf, units and a second point are
    // refused, as is 0.01 dB, just above the top. --fade-in with --static is refused in either
    // order, even at 0 seconds.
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
        {{"x.wav", "--volume"},
         PLAYER_PARSE_BAD,
         "bexaro-play: --volume needs a volume in dB from -100 to 0"},
        {{"--pan", "101", "x.wav"},
         PLAYER_PARSE_BAD,
         "bexaro-play: --pan takes a pan in dB from -100 to 100, not '101'"},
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
        // 12345 lies above the volume range, whose top is 0, so no accepted --volume could produce
        // it, and it differs from the default of 0.
        untouched.lVolume = 12345;
        Parsed p = Parse(c.args, untouched);
        EXPECT_EQ(p.outcome, c.outcome) << p.strMessage;
        // Rows with an empty text leave the wording open, but unless they ask for help or the
        // version the prefix check below still applies.
        if (!c.strMessage.empty()) {
            EXPECT_EQ(p.strMessage, c.strMessage);
        }
        if (c.outcome != PLAYER_PARSE_HELP && c.outcome != PLAYER_PARSE_VERSION) {
            // rfind from position 0 can match at the start alone, so this is a starts-with test: 0
            // when the message begins with the prefix, npos otherwise.
            EXPECT_EQ(p.strMessage.rfind("bexaro-play: ", 0), 0u);
        }
        // The caller's volume must survive unless the outcome is PLAYER_PARSE_PLAY; a parser that
        // copied its defaults in before failing would show here as 0.
        EXPECT_EQ(p.options.lVolume, 12345) << "options written by a command line that does not play";
    }
}

// --start, --loop-start and --loop-end: seconds or frames, converted at the file's rate.
TEST(PlayerOptions, TimesAreSecondsOrFramesAndTheLoopRegionLoops) {
    // Seconds are rounded to the nearest frame: 2.5 s at 44100 Hz is 110250. A trailing f gives
    // the frame number directly, up to 4294967295, the largest DWORD. 86400 s is 3810240000
    // frames, more than a signed 32-bit number holds. Either end of a loop region turns looping on
    // without --loop, while --start alone does not.
    struct Case {
        std::vector<std::string> args;
        DWORD dwStart, dwLoopStart, dwLoopEnd;  // frames at 44100 Hz; 0 when not given
        bool bLoop;
    } cases[] = {
        {{"--start", "2.5", "x.wav"}, 110250, 0, 0, false},
        {{"--start=110251f", "x.wav"}, 110251, 0, 0, false},
        {{"--start", "0.00001", "x.wav"}, 0, 0, 0, false},  // 0.44 frame
        {{"--start", "0.00002", "x.wav"}, 1, 0, 0, false},  // 0.88 frame
        {{"--loop-start", "1", "x.wav"}, 0, 44100, 0, true},
        {{"--loop-end", "4294967295f", "x.wav"}, 0, 0, 0xFFFFFFFFu, true},
        {{"--start", "3", "--loop-start", "1.5", "--loop-end", "2", "--static", "x.wav"}, 0, 0, 0, false},
        {{"--loop-start", "0f", "--loop-end", "86400", "x.wav"}, 0, 0, 3810240000u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        Parsed p = Parse(c.args);
        // The row with --static is the one that must fail, so its frame columns go unused and the
        // message is checked instead.
        if (std::find(c.args.begin(), c.args.end(), "--static") != c.args.end()) {
            EXPECT_EQ(p.outcome, PLAYER_PARSE_BAD);
            EXPECT_EQ(
                p.strMessage,
                "bexaro-play: --loop-start and --loop-end are for streams; a --static sound loops whole");
            continue;
        }
        ASSERT_EQ(p.outcome, PLAYER_PARSE_PLAY) << p.strMessage;
        // Frames takes the sample rate at the call, so parsing needs no knowledge of the file.
        // Times that were not given count as 0.
        EXPECT_EQ(p.options.start.bGiven ? p.options.start.Frames(44100) : 0u, c.dwStart);
        EXPECT_EQ(p.options.loopStart.bGiven ? p.options.loopStart.Frames(44100) : 0u, c.dwLoopStart);
        EXPECT_EQ(p.options.loopEnd.bGiven ? p.options.loopEnd.Frames(44100) : 0u, c.dwLoopEnd);
        EXPECT_EQ(p.options.bLoop, c.bLoop);
    }
    // Among the refused forms are an f without digits, part of a frame and hex that ends in f.
    // 4294967296f is one more than a DWORD holds and must be refused, not wrapped to 0.
    for (const char* pszBad : {"-1", "86400.5", "1e3", "f", "12.5f", "-3f", "4294967296f", "0x10f", ""}) {
        SCOPED_TRACE(pszBad);
        Parsed p = Parse({"--start", pszBad, "x.wav"});
        EXPECT_EQ(p.outcome, PLAYER_PARSE_BAD);
        EXPECT_EQ(p.strMessage,
                  std::string("bexaro-play: --start takes seconds from 0 to 86400, or frames as "
                              "110250f, not '") +
                      pszBad + "'");
    }
}

TEST(PlayerOptions, UsageNamesEveryOption) {
    const std::string strUsage = PlayerUsage();
    EXPECT_EQ(strUsage.rfind("Usage: bexaro-play [options] FILE\n", 0), 0u);
    // Options that take a value are looked up with their placeholder, so renaming DB, SECONDS or
    // TIME in the help text means changing this list too.
    for (const char* pszOption :
         {"--static", "--loop", "--volume DB", "--pan DB", "--fade-in SECONDS", "--start TIME",
          "--loop-start TIME", "--loop-end TIME", "--info", "--verbose", "--help", "-h", "--version"})
        EXPECT_NE(strUsage.find(pszOption), std::string::npos) << pszOption;
    EXPECT_EQ(strUsage.back(), '\n');
}

}  // namespace
