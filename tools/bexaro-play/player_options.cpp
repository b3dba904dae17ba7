// bexaro-play's command line.
#include "player_options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "player_paths.h"

namespace {

// Turns the argument vector into a checked PlayerOptions or a one-line message. ParsePlayerOptions
// walks the arguments once, left to right, and takes each as a file name, an option with a value,
// a help or version request, or a flag; values go through ParseTime or ParseScaled, which both
// lean on ParseDecimal. Rules that join several options are tested after the walk, so the order on
// the command line does not matter to them. Results gather in a local PlayerOptions that reaches
// the caller only with PLAYER_PARSE_PLAY. Times keep the unit they were typed in until
// PlayerTime::Frames is given a rate.
const char PLAYER_USAGE[] =
    "Usage: bexaro-play [options] FILE\n"
    "Plays a sound file (wave; Ogg Vorbis, Opus, FLAC, MP3, AIFF, ...) through the Tellomix sound library,\n"
    "streamed from disk, until it ends.\n"
    "\n"
    "  --static            load the whole file into a static sound instead of streaming it\n"
    "  --loop              play it again and again until Ctrl+C\n"
    "  --volume DB         volume from -100 to 0 dB (default 0: the file's own level)\n"
    "  --pan DB            pan from -100 to 100 dB: negative quietens the right channel,\n"
    "                      positive the left (default 0)\n"
    "  --fade-in SECONDS   fade the stream in over SECONDS, up to 3600 (not with --static)\n"
    "  --start TIME        start at TIME into the file instead of its beginning\n"
    "  --loop-start TIME   loop a stream from TIME, after playing what comes before once (an intro);\n"
    "                      implies --loop (not with --static)\n"
    "  --loop-end TIME     loop a stream up to TIME (default: the end of the data); implies --loop\n"
    "  --info              print the file's format, data size and duration; play nothing\n"
    "  --verbose           show the stream's trace lines (Notify:, Progress:)\n"
    "  --help, -h          print this help\n"
    "  --version           print the version\n"
    "\n"
    "TIME is seconds (2.5) or frames of the file with an f (110250f).\n"
    "FILE may be any path (on Linux a name with a backslash or a double quote is refused).\n"
    "Ctrl+C (or SIGTERM) fades a stream out over half a second, stops a static sound with its short\n"
    "stop fade, and ends.\n"
    "Exit status: 0 played to the end or stopped by Ctrl+C (or --info, --help or --version printed),\n"
    "1 the file could not be played, 2 a bad command line.\n";

// These limits are spelled out again as text in the pszWants strings, and this one in the usage
// too, so a change here has to be made there as well.
const double PLAYER_FADE_IN_MAX_SECONDS = 3600.0;
const double PLAYER_TIME_MAX_SECONDS = 86400.0;

// A plain decimal number: an optional sign, digits with at most one point, at least one digit. No
// exponents, hexadecimal, infinities or NaN, which strtod would take.
bool ParseDecimal(const char* psz, double* pdValue) {
    const char* p = psz;
    if (*p == '+' || *p == '-') ++p;
    int nDigits = 0, nPoints = 0;
    for (const char* q = p; *q; ++q) {
        if (*q >= '0' && *q <= '9') {
            ++nDigits;
        } else if (*q == '.') {
            ++nPoints;
        } else {
            return false;
        }
    }
    // Refuses "", "-", "." and "1.2.3", while "5." and "-.5" pass. After this check strtod can
    // only meet a plain number, so its end pointer is not needed.
    if (nDigits == 0 || nPoints > 1) return false;
    *pdValue = std::strtod(psz, nullptr);
    return true;
}

// A value in [dMin, dMax], scaled and rounded to the nearest whole unit.
bool ParseScaled(const char* psz, double dMin, double dMax, double dScale, long* plValue) {
    double d = 0.0;
    // The range is tested before scaling, so the product stays small enough for a long: "-6.5"
    // with a scale of 100 gives -650, and "2.5" with a scale of 60 gives 150.
    if (!ParseDecimal(psz, &d) || d < dMin || d > dMax) return false;
    *plValue = std::lround(d * dScale);
    return true;
}

// Seconds within a day, or whole frames (digits and an f) that a DWORD holds.
bool ParseTime(const char* psz, PlayerTime* pTime) {
    const size_t n = std::strlen(psz);
    // A lone "f" has no digits, so it falls through to ParseDecimal, which refuses it.
    if (n >= 2 && psz[n - 1] == 'f') {
        double d = 0.0;
        for (size_t i = 0; i + 1 < n; ++i) {
            if (psz[i] < '0' || psz[i] > '9') return false;
            // Summed in a double, so a very long run of digits grows past the limit below instead
            // of wrapping round to a small frame number.
            d = d * 10.0 + (psz[i] - '0');
        }
        if (d > 4294967295.0) return false;
        *pTime = PlayerTime{true, true, d};
        return true;
    }
    double d = 0.0;
    if (!ParseDecimal(psz, &d) || d < 0.0 || d > PLAYER_TIME_MAX_SECONDS) return false;
    *pTime = PlayerTime{true, false, d};
    return true;
}

// An option that takes a value. The parser tells the options apart by the address of their
// constants, so it must point at these objects and not at copies. pszWants has to read well after
// both "takes" and "needs".
struct ValueOption {
    const char* pszName;
    const char* pszWants;  // what the message says it takes
};

const ValueOption PLAYER_VOLUME = {"--volume", "a volume in dB from -100 to 0"};
const ValueOption PLAYER_PAN = {"--pan", "a pan in dB from -100 to 100"};
const ValueOption PLAYER_FADE_IN = {"--fade-in", "seconds from 0 to 3600"};
const ValueOption PLAYER_START = {"--start", "seconds from 0 to 86400, or frames as 110250f"};
const ValueOption PLAYER_LOOP_START = {"--loop-start", "seconds from 0 to 86400, or frames as 110250f"};
const ValueOption PLAYER_LOOP_END = {"--loop-end", "seconds from 0 to 86400, or frames as 110250f"};

std::string WrongValue(const ValueOption& option, const char* pszValue) {
    return std::string("bexaro-play: ") + option.pszName + " takes " + option.pszWants + ", not '" +
           pszValue + "'";
}

}  // namespace

const char* PlayerUsage() { return PLAYER_USAGE; }

DWORD PlayerTime::Frames(DWORD dwRate) const {
    const double dFrames = bFrames ? dValue : std::round(dValue * dwRate);
    // Clamped because converting a double beyond the DWORD range is undefined. 86400 seconds at
    // 96000 frames a second is 8294400000 frames, which becomes 0xFFFFFFFF; 2.5 seconds at 44100
    // is 110250.
    return dFrames >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(dFrames);
}

PlayerParse ParsePlayerOptions(int argc, const char* const* argv, PlayerOptions* pOptions,
                               std::string* pstrMessage) {
    PlayerOptions options;
    bool bHaveFile = false, bFadeInGiven = false, bOptionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* pszArg = argv[i];
        // A lone "-" counts as a file name, and so does everything after "--", which lets a file
        // name begin with a dash. An empty argument also lands here and is refused after the loop.
        if (bOptionsEnded || pszArg[0] != '-' || std::strcmp(pszArg, "-") == 0) {
            if (bHaveFile) {
                *pstrMessage =
                    "bexaro-play: one FILE at a time, not '" + options.strFile + "' and '" + pszArg + "'";
                return PLAYER_PARSE_BAD;
            }
            options.strFile = pszArg;
            bHaveFile = true;
            continue;
        }
        if (std::strcmp(pszArg, "--") == 0) {
            bOptionsEnded = true;
            continue;
        }
        // "--name value" or "--name=value".
        std::string strName = pszArg;
        const char* pszInline = nullptr;
        const size_t nEquals = strName.find('=');
        // Only names with two dashes are split at the first '=', so "-h=x" stays whole and ends as
        // an unknown option.
        if (strName.rfind("--", 0) == 0 && nEquals != std::string::npos) {
            // Points into argv, just past the '='. For "--volume=" that is an empty string and not
            // null, so it still counts as a given value and fails to parse, and "--loop=" is
            // refused like "--loop=1".
            pszInline = pszArg + nEquals + 1;
            strName.resize(nEquals);
        }
        const ValueOption* pValueOption = nullptr;
        if (strName == PLAYER_VOLUME.pszName) pValueOption = &PLAYER_VOLUME;
        if (strName == PLAYER_PAN.pszName) pValueOption = &PLAYER_PAN;
        if (strName == PLAYER_FADE_IN.pszName) pValueOption = &PLAYER_FADE_IN;
        // Pairs each time option with the field it fills. A repeated option overwrites the whole
        // PlayerTime, so the last one wins.
        const struct {
            const ValueOption* pOption;
            PlayerTime* pTime;
        } times[] = {{&PLAYER_START, &options.start},
                     {&PLAYER_LOOP_START, &options.loopStart},
                     {&PLAYER_LOOP_END, &options.loopEnd}};
        PlayerTime* pTime = nullptr;
        for (const auto& t : times) {
            if (strName == t.pOption->pszName) {
                pValueOption = t.pOption;
                pTime = t.pTime;
            }
        }
        if (pValueOption) {
            const char* pszValue = pszInline;
            if (!pszValue) {
                if (i + 1 >= argc) {
                    *pstrMessage = std::string("bexaro-play: ") + pValueOption->pszName + " needs " +
                                   pValueOption->pszWants;
                    return PLAYER_PARSE_BAD;
                }
                // The next argument is taken whatever it looks like, since a value may begin with
                // a dash, as in "--pan -20". Advancing i keeps the loop from reading it again as
                // an option.
                pszValue = argv[++i];
            }
            long lValue = 0;
            bool bOk = false;
            if (pTime) {
                bOk = ParseTime(pszValue, pTime);
            } else if (pValueOption == &PLAYER_VOLUME) {
                bOk = ParseScaled(pszValue, -100.0, 0.0, 100.0, &lValue);
                // Stored before bOk is tested; a refused value does no harm, as the function then
                // returns without copying the local options out.
                options.lVolume = static_cast<LONG>(lValue);
            } else if (pValueOption == &PLAYER_PAN) {
                bOk = ParseScaled(pszValue, -100.0, 100.0, 100.0, &lValue);
                options.lPan = static_cast<LONG>(lValue);
            } else {
                // The scale of 60 turns seconds into passes of 1/60 second, so the longest fade of
                // 3600 seconds is 216000.
                bOk = ParseScaled(pszValue, 0.0, PLAYER_FADE_IN_MAX_SECONDS, 60.0, &lValue);
                options.nFadeInFrames = static_cast<int>(lValue);
                bFadeInGiven = true;
            }
            if (!bOk) {
                *pstrMessage = WrongValue(*pValueOption, pszValue);
                return PLAYER_PARSE_BAD;
            }
            continue;
        }
        if (strName == "--help" || strName == "-h") {
            // Help ends the parse at once: later arguments go unread and no FILE is needed, but a
            // mistake earlier on the line has already been reported.
            if (!pszInline) return PLAYER_PARSE_HELP;
            *pstrMessage = "bexaro-play: --help takes no value";
            return PLAYER_PARSE_BAD;
        }
        if (strName == "--version") {
            if (!pszInline) return PLAYER_PARSE_VERSION;
            *pstrMessage = "bexaro-play: --version takes no value";
            return PLAYER_PARSE_BAD;
        }
        bool* pbFlag = nullptr;
        if (strName == "--static") pbFlag = &options.bStatic;
        if (strName == "--loop") pbFlag = &options.bLoop;
        if (strName == "--info") pbFlag = &options.bInfo;
        if (strName == "--verbose") pbFlag = &options.bVerbose;
        if (pbFlag) {
            if (pszInline) {
                *pstrMessage = "bexaro-play: " + strName + " takes no value";
                return PLAYER_PARSE_BAD;
            }
            *pbFlag = true;
            continue;
        }
        *pstrMessage = std::string("bexaro-play: unknown option '") + pszArg + "'";
        return PLAYER_PARSE_UNKNOWN;
    }

    if (!bHaveFile) {
        *pstrMessage = "bexaro-play: no FILE given (try --help)";
        return PLAYER_PARSE_BAD;
    }
    if (options.strFile.empty()) {
        *pstrMessage = "bexaro-play: the FILE name is empty";
        return PLAYER_PARSE_BAD;
    }
    const std::string strRefusal = PlayerNameRefusal(options.strFile);
    if (!strRefusal.empty()) {
        *pstrMessage = "bexaro-play: " + options.strFile + ": " + strRefusal;
        return PLAYER_PARSE_BAD;
    }
    // Tests that the option was given, not its value, so "--static --fade-in 0" is refused too.
    if (options.bStatic && bFadeInGiven) {
        *pstrMessage = "bexaro-play: --fade-in is for streams; a --static sound cannot fade in";
        return PLAYER_PARSE_BAD;
    }
    if (options.bStatic && (options.loopStart.bGiven || options.loopEnd.bGiven)) {
        *pstrMessage =
            "bexaro-play: --loop-start and --loop-end are for streams; a --static sound loops whole";
        return PLAYER_PARSE_BAD;
    }
    // Must come before the copy below, or a loop region given without --loop would not set bLoop
    // for the caller.
    if (options.loopStart.bGiven || options.loopEnd.bGiven) options.bLoop = true;
    *pOptions = options;
    return PLAYER_PARSE_PLAY;
}
