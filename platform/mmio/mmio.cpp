// The multimedia file functions over a POSIX file descriptor. The I/O buffer is memory of our own
// filled with pread(), so whatever happens to the file meanwhile (truncated, grown, rewritten by
// another program) a read gets the bytes that are there or fails: it never faults, as a read through
// a mapping of a file that shrank would (SIGBUS, which a library may not catch). A window that slides
// over a read-only mapping is kept only for tests that ask for it, on files nothing changes.
#include "platform/mmio/mmio.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/mmio/mmio_hook.h"

// The test hook (mmio_hook.h): null unless a test program's testing target sets it.
constinit std::atomic<mmio_internal::TestHook*> mmio_internal::g_pTestHook{nullptr};

namespace {

// Positions are 32 bits, as in a RIFF file; 0xFFFFFFFF is kept for mmioSeek's failure result.
constexpr uint64_t MMIO_MAX_POSITION = 0xFFFFFFFEull;
constexpr size_t MMIO_DEFAULT_MAP_WINDOW = 1u << 20;
constexpr size_t MMIO_DEFAULT_READ_BUFFER = 1u << 18;

struct MmioFile {
    int fd = -1;
    uint64_t size = 0;  // readable length: the file's length at open, at most MMIO_MAX_POSITION
    char* pMap = nullptr;
    size_t cbMap = 0;
    char* pOwnBuffer = nullptr;  // the read() buffer when not mapped
    size_t cbWindow = 0;         // capacity of the window
    // The window: file bytes winOffset .. winOffset + (pchEndRead - pchBuffer). An empty window may
    // stand anywhere, also past the end of the file.
    uint64_t winOffset = 0;
    char* pchBuffer = nullptr;
    char* pchNext = nullptr;
    char* pchEndRead = nullptr;
};

MmioFile* FromHandle(HMMIO h) { return reinterpret_cast<MmioFile*>(h); }

uint64_t Position(const MmioFile* f) {
    return f->winOffset + static_cast<uint64_t>(f->pchNext - f->pchBuffer);
}

char* WindowBase(MmioFile* f) { return f->pMap != nullptr ? f->pMap : f->pOwnBuffer; }

void EmptyWindowAt(MmioFile* f, uint64_t pos) {
    f->winOffset = pos;
    f->pchBuffer = f->pchNext = f->pchEndRead = WindowBase(f);
}

// Makes the window start at `pos` with at most `limit` bytes. False on a read error (the window is
// then empty at `pos`). A mapped window costs no system call: the pages come in by the kernel's
// fault-around as the caller copies (measured faster than populating each window ahead).
bool FillWindowAt(MmioFile* f, uint64_t pos, size_t limit) {
    EmptyWindowAt(f, pos);
    if (pos >= f->size) return true;
    const size_t len = static_cast<size_t>(std::min<uint64_t>({f->cbWindow, f->size - pos, limit}));
    if (f->pMap != nullptr) {
        f->pchBuffer = f->pchNext = f->pMap + pos;
        f->pchEndRead = f->pchBuffer + len;
        return true;
    }
    size_t got = 0;
    while (got < len) {
        const ssize_t n = pread(f->fd, f->pOwnBuffer + got, len - got, static_cast<off_t>(pos + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    f->pchEndRead = f->pOwnBuffer + got;
    return true;
}

// Moves to `pos`, keeping the window when `pos` lies within it.
void MoveTo(MmioFile* f, uint64_t pos) {
    const uint64_t winLen = static_cast<uint64_t>(f->pchEndRead - f->pchBuffer);
    if (pos >= f->winOffset && pos <= f->winOffset + winLen) {
        f->pchNext = f->pchBuffer + (pos - f->winOffset);
    } else {
        EmptyWindowAt(f, pos);
    }
}

// Copies up to `cb` bytes from the position on, refilling as needed. Returns the count, or -1 on a
// read error.
int64_t ReadThrough(MmioFile* f, char* pDest, size_t cb) {
    size_t done = 0;
    while (done < cb) {
        size_t avail = static_cast<size_t>(f->pchEndRead - f->pchNext);
        if (avail == 0) {
            if (!FillWindowAt(f, Position(f), SIZE_MAX)) return -1;
            avail = static_cast<size_t>(f->pchEndRead - f->pchNext);
            if (avail == 0) break;
        }
        const size_t k = std::min(avail, cb - done);
        std::memcpy(pDest + done, f->pchNext, k);
        f->pchNext += k;
        done += k;
    }
    return static_cast<int64_t>(done);
}

bool PointerInWindow(const MmioFile* f, const char* p) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return v >= reinterpret_cast<uintptr_t>(f->pchBuffer) && v <= reinterpret_cast<uintptr_t>(f->pchEndRead);
}

void ExposeState(MmioFile* f, LPMMIOINFO info) {
    info->dwFlags = MMIO_ALLOCBUF | MMIO_READ;
    info->wErrorRet = 0;
    info->cchBuffer = static_cast<LONG>(f->cbWindow);
    info->pchBuffer = f->pchBuffer;
    info->pchNext = f->pchNext;
    info->pchEndRead = f->pchEndRead;
    info->pchEndWrite = f->pchBuffer;
    info->lBufOffset = static_cast<LONG>(static_cast<DWORD>(f->winOffset));
    info->lDiskOffset = static_cast<LONG>(
        static_cast<DWORD>(f->winOffset + static_cast<uint64_t>(f->pchEndRead - f->pchBuffer)));
    info->hmmio = reinterpret_cast<HMMIO>(f);
}

uint32_t LoadU32(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

size_t LimitOf(const mmio_internal::CallPlan& plan) {
    return plan.maxBytes < 0 ? SIZE_MAX : static_cast<size_t>(plan.maxBytes);
}

}  // namespace

// ---- The multimedia file functions -----------------------------------------------------------------

HMMIO mmioOpenA(LPCSTR pszFileName, LPMMIOINFO pmmioinfo, DWORD fdwOpen) {
    const mmio_internal::CallPlan plan = mmio_internal::EnterOp(mmio_internal::Op::Open);
    auto fail = [&](UINT err) -> HMMIO {
        if (pmmioinfo != nullptr) pmmioinfo->wErrorRet = err;
        return nullptr;
    };
    if (plan.fail) return fail(MMIOERR_CANNOTOPEN);
    if (pszFileName == nullptr) return fail(MMSYSERR_INVALPARAM);
    // Reading is all there is: the file is never written.
    if ((fdwOpen & ~static_cast<DWORD>(MMIO_ALLOCBUF | MMIO_DENYNONE)) != MMIO_READ)
        return fail(MMSYSERR_INVALFLAG);

    std::string path(pszFileName);
    std::replace(path.begin(), path.end(), '\\', '/');
    // Without O_NONBLOCK, opening a FIFO would wait for a writer, for ever; only regular files are
    // taken, and theirs is cleared.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(errno == ENOENT ? MMIOERR_FILENOTFOUND : MMIOERR_ACCESSDENIED);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return fail(MMIOERR_CANNOTOPEN);
    }

    size_t cbWindow = 0;
    bool useMapping = false;
    mmio_internal::BufferChoice(&cbWindow, &useMapping);

    MmioFile* f = new (std::nothrow) MmioFile;
    if (f == nullptr) {
        close(fd);
        return fail(MMIOERR_OUTOFMEMORY);
    }
    f->fd = fd;
    f->size = std::min<uint64_t>(static_cast<uint64_t>(st.st_size), MMIO_MAX_POSITION);
    if (useMapping && f->size > 0) {
        void* p = mmap(nullptr, static_cast<size_t>(f->size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            f->pMap = static_cast<char*>(p);
            f->cbMap = static_cast<size_t>(f->size);
            madvise(p, f->cbMap, MADV_SEQUENTIAL);
        }
    }
    f->cbWindow =
        cbWindow != 0 ? cbWindow : (f->pMap != nullptr ? MMIO_DEFAULT_MAP_WINDOW : MMIO_DEFAULT_READ_BUFFER);
    if (f->pMap == nullptr) {
        f->pOwnBuffer = new (std::nothrow) char[f->cbWindow];
        if (f->pOwnBuffer == nullptr) {
            close(fd);
            delete f;
            return fail(MMIOERR_OUTOFMEMORY);
        }
    }
    EmptyWindowAt(f, 0);
    if (pmmioinfo != nullptr) pmmioinfo->wErrorRet = 0;
    return reinterpret_cast<HMMIO>(f);
}

MMRESULT mmioClose(HMMIO hmmio, UINT fuClose) {
    MmioFile* f = FromHandle(hmmio);
    if (f == nullptr) return MMSYSERR_INVALHANDLE;
    if (f->pMap != nullptr) munmap(f->pMap, f->cbMap);
    delete[] f->pOwnBuffer;
    close(f->fd);
    delete f;
    return MMSYSERR_NOERROR;
}

LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch) {
    const mmio_internal::CallPlan plan = mmio_internal::EnterOp(mmio_internal::Op::Read);
    MmioFile* f = FromHandle(hmmio);
    if (f == nullptr || cch < 0 || (pch == nullptr && cch > 0) || plan.fail) return -1;
    const size_t cb = std::min(static_cast<size_t>(cch), LimitOf(plan));
    return static_cast<LONG>(ReadThrough(f, pch, cb));
}

LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin) {
    const mmio_internal::CallPlan plan = mmio_internal::EnterOp(mmio_internal::Op::Seek);
    MmioFile* f = FromHandle(hmmio);
    if (f == nullptr || plan.fail) return -1;
    // Offsets of SEEK_SET and SEEK_CUR are unsigned 32-bit values; 64-bit sums cannot overflow.
    const uint64_t unsignedOffset = static_cast<DWORD>(lOffset);
    int64_t target;
    switch (iOrigin) {
        case SEEK_SET:
            target = static_cast<int64_t>(unsignedOffset);
            break;
        case SEEK_CUR:
            target = static_cast<int64_t>(Position(f) + unsignedOffset);
            break;
        case SEEK_END:
            target = static_cast<int64_t>(f->size) + lOffset;
            break;
        default:
            return -1;
    }
    if (target < 0 || static_cast<uint64_t>(target) > MMIO_MAX_POSITION) return -1;
    MoveTo(f, static_cast<uint64_t>(target));
    return static_cast<LONG>(static_cast<DWORD>(target));
}

MMRESULT mmioGetInfo(HMMIO hmmio, LPMMIOINFO pmmioinfo, UINT fuInfo) {
    const mmio_internal::CallPlan plan = mmio_internal::EnterOp(mmio_internal::Op::GetInfo);
    MmioFile* f = FromHandle(hmmio);
    if (f == nullptr) return MMSYSERR_INVALHANDLE;
    if (pmmioinfo == nullptr) return MMSYSERR_INVALPARAM;
    if (plan.fail) return MMIOERR_CANNOTREAD;
    ExposeState(f, pmmioinfo);
    return MMSYSERR_NOERROR;
}

MMRESULT mmioSetInfo(HMMIO hmmio, LPCMMIOINFO pmmioinfo, UINT fuInfo) {
    const mmio_internal::CallPlan plan = mmio_internal::EnterOp(mmio_internal::Op::SetInfo);
    MmioFile* f = FromHandle(hmmio);
    if (f == nullptr) return MMSYSERR_INVALHANDLE;
    if (pmmioinfo == nullptr || !PointerInWindow(f, pmmioinfo->pchNext)) return MMSYSERR_INVALPARAM;
    if (plan.fail) return MMIOERR_CANNOTREAD;
    f->pchNext = pmmioinfo->pchNext;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioAdvance(HMMIO hmmio, LPMMIOINFO pmmioinfo, UINT fuAdvance) {
    const mmio_internal::CallPlan plan = mmio_internal::EnterOp(mmio_internal::Op::Advance);
    MmioFile* f = FromHandle(hmmio);
    if (f == nullptr) return MMSYSERR_INVALHANDLE;
    if (fuAdvance != MMIO_READ) return MMIOERR_CANNOTWRITE;
    if (pmmioinfo != nullptr && !PointerInWindow(f, pmmioinfo->pchNext)) return MMSYSERR_INVALPARAM;
    if (plan.fail) return MMIOERR_CANNOTREAD;
    if (pmmioinfo != nullptr) f->pchNext = pmmioinfo->pchNext;
    const bool ok = FillWindowAt(f, Position(f), LimitOf(plan));
    if (pmmioinfo != nullptr) ExposeState(f, pmmioinfo);
    return ok ? MMSYSERR_NOERROR : MMIOERR_CANNOTREAD;
}

MMRESULT mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, LPCMMCKINFO pckParent, UINT fuDescend) {
    const mmio_internal::CallPlan plan = mmio_internal::EnterOp(mmio_internal::Op::Descend);
    MmioFile* f = FromHandle(hmmio);
    if (f == nullptr) return MMSYSERR_INVALHANDLE;
    if (pmmcki == nullptr) return MMSYSERR_INVALPARAM;
    const UINT findFlags = fuDescend & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST);
    if ((fuDescend & ~findFlags) != 0 || (findFlags & (findFlags - 1)) != 0) return MMSYSERR_INVALFLAG;
    if (plan.fail) return MMIOERR_CHUNKNOTFOUND;

    // No header is read past this end. 64-bit: offset plus size cannot overflow.
    uint64_t end = f->size;
    if (pckParent != nullptr)
        end = std::min<uint64_t>(end, static_cast<uint64_t>(pckParent->dwDataOffset) + pckParent->cksize);

    const uint64_t start = Position(f);
    uint64_t pos = start;
    for (;;) {
        if (pos + 8 > end) break;
        MoveTo(f, pos);
        BYTE header[8];
        if (ReadThrough(f, reinterpret_cast<char*>(header), 8) != 8) break;
        const FOURCC ckid = LoadU32(header);
        const DWORD cksize = LoadU32(header + 4);
        const bool isForm = ckid == FOURCC_RIFF || ckid == FOURCC_LIST;
        FOURCC fccType = 0;
        bool formRead = false;
        if (isForm && pos + 12 <= end) {
            BYTE form[4];
            formRead = ReadThrough(f, reinterpret_cast<char*>(form), 4) == 4;
            if (formRead) fccType = LoadU32(form);
        }
        bool match;
        switch (findFlags) {
            case MMIO_FINDCHUNK:
                match = ckid == pmmcki->ckid;
                break;
            case MMIO_FINDRIFF:
                match = ckid == FOURCC_RIFF && formRead && fccType == pmmcki->fccType;
                break;
            case MMIO_FINDLIST:
                match = ckid == FOURCC_LIST && formRead && fccType == pmmcki->fccType;
                break;
            default:
                match = true;  // the chunk at the current position, whatever it is
                break;
        }
        if (match && isForm && !formRead) break;  // a RIFF or LIST header cut off before its form type
        if (match) {
            pmmcki->ckid = ckid;
            pmmcki->cksize = cksize;
            pmmcki->fccType = fccType;
            pmmcki->dwDataOffset = static_cast<DWORD>(pos + 8);  // pos + 8 <= end <= MMIO_MAX_POSITION
            pmmcki->dwFlags = 0;
            return MMSYSERR_NOERROR;  // the position stands at the data (past the form type)
        }
        if (findFlags == 0) break;
        pos += 8 + static_cast<uint64_t>(cksize) + (cksize & 1);
    }
    MoveTo(f, start);
    return MMIOERR_CHUNKNOTFOUND;
}

MMRESULT mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuAscend) {
    const mmio_internal::CallPlan plan = mmio_internal::EnterOp(mmio_internal::Op::Ascend);
    MmioFile* f = FromHandle(hmmio);
    if (f == nullptr) return MMSYSERR_INVALHANDLE;
    if (pmmcki == nullptr) return MMSYSERR_INVALPARAM;
    if (plan.fail) return MMIOERR_CANNOTSEEK;
    const uint64_t target =
        static_cast<uint64_t>(pmmcki->dwDataOffset) + pmmcki->cksize + (pmmcki->cksize & 1);
    if (target > MMIO_MAX_POSITION) return MMIOERR_CANNOTSEEK;
    MoveTo(f, target);
    return MMSYSERR_NOERROR;
}
