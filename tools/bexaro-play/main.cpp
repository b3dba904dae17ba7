// bexaro-play: plays a wave file through the Tellomix sound library, built on its public headers as
// any other program would be. Its own process entry: it needs no window.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/debug/debug_report.h"
#include "player_console.h"
#include "player_info.h"
#include "player_loop.h"
#include "player_options.h"
#include "player_paths.h"
#include "player_progress.h"
#include "player_reports.h"
#include "player_stop.h"
#include "soundlib/sound_source.h"
#include "soundlib/wave_reader.h"

namespace {

std::string CurrentDirectory() {
    char szCwd[4096];
    return getcwd(szCwd, sizeof(szCwd)) ? std::string(szCwd) : std::string(".");
}

// Opens the file as the library's sounds do (the wave reader or the decoder, which report their own
// failures) and keeps what it found. A file that is missing or cannot be read is named first, before
// the library's reports.
bool ReadFile(const PlayerOptions& options, PlayerFile* pFile) {
    const bool bNamedFirst = access(pFile->strAbsolutePath.c_str(), R_OK) != 0;
    if (bNamedFirst) PlayerCannotPlay(options.strFile, PlayerOpenFailure(pFile->strAbsolutePath));
    SoundSource* pSource = nullptr;
    if (FAILED(OpenSoundSource(pFile->strAbsolutePath.c_str(), &pSource)) || !pSource->GetFormat()) {
        delete pSource;
        if (!bNamedFirst) PlayerCannotPlay(options.strFile, PlayerOpenFailure(pFile->strAbsolutePath));
        return false;
    }
    // A length the decoder only bounds (an MP3 file without a length header) is found by decoding.
    if (!pSource->IsSizeExact()) pSource->FindSize();
    const WAVEFORMATEX* pwfx = pSource->GetFormat();
    pFile->wfx = *pwfx;
    pFile->dwChannelMask = 0;
    if (pFile->wfx.wFormatTag == WAVE_FORMAT_EXTENSIBLE && pFile->wfx.cbSize >= 22) {
        WAVEFORMATEXTENSIBLE ext;
        std::memcpy(&ext, pwfx, sizeof ext);
        pFile->dwChannelMask = ext.dwChannelMask;
    }
    pFile->dwDataSize = pSource->GetSize();
    const WaveReader* pReader = pSource->GetWaveReader();
    pFile->strDecoded = pReader ? "" : pSource->GetDescription();
    pFile->dwDataPresent = pReader ? PlayerDataPresent(pFile->strAbsolutePath,
                                                       pReader->m_ckDataChunk.dwDataOffset, pFile->dwDataSize)
                                   : pFile->dwDataSize;
    delete pSource;
    return true;
}

int Run(const PlayerOptions& options, ProgressLine* pProgress) {
    PlayerFile file;
    file.strAbsolutePath = PlayerAbsolutePath(options.strFile, CurrentDirectory());
    if (!ReadFile(options, &file)) return PLAYER_EXIT_CANNOT_PLAY;
    if (options.bInfo) {
        std::fputs(PlayerInfoText(options.strFile, file.wfx, file.dwChannelMask, file.dwDataSize,
                                  file.dwDataPresent, PLAYER_OUTPUT_CHANNELS, file.strDecoded)
                       .c_str(),
                   stdout);
        return PLAYER_EXIT_PLAYED;
    }
    return PlayerPlay(options, file, pProgress);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");  // the report channel converts its texts to the locale's codeset
    PlayerOptions options;
    std::string strMessage;
    switch (ParsePlayerOptions(argc, argv, &options, &strMessage)) {
        case PLAYER_PARSE_PLAY:
            break;
        case PLAYER_PARSE_HELP:
            std::fputs(PlayerUsage(), stdout);
            return PLAYER_EXIT_PLAYED;
        case PLAYER_PARSE_VERSION:
            std::fputs("bexaro-play " BEXARO_PLAYER_VERSION "\n", stdout);
            return PLAYER_EXIT_PLAYED;
        case PLAYER_PARSE_UNKNOWN:
            std::fprintf(stderr, "%s\n%s", strMessage.c_str(), PlayerUsage());
            return PLAYER_EXIT_USAGE;
        case PLAYER_PARSE_BAD:
            std::fprintf(stderr, "%s\n", strMessage.c_str());
            return PLAYER_EXIT_USAGE;
    }

    // --verbose asks the report channel for the stream's trace lines as BEXARO_TRACE=1 does, before
    // the library's first report (and before any of its threads).
    if (options.bVerbose) putenv(const_cast<char*>("BEXARO_TRACE=1"));
    ProgressLine progress(STDERR_FILENO, PlayerSetUpConsole());
    PlayerReportFilter filter;
    filter.bVerbose = options.bVerbose;
    filter.pProgress = &progress;
    CrtSetReportHook(PlayerReportHook, &filter);
    const int nExit = Run(options, &progress);
    CrtSetReportHook(nullptr);
    PlayerRestoreConsole();
    PlayerStopRequestsServed();  // a console closed meanwhile may end the process now
    return nExit;
}
