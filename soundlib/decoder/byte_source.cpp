// ByteSource over a file descriptor and over memory.
#include "soundlib/decoder/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace decoder {

namespace {

// Reads ahead: the decoders ask for a few hundred bytes at a time (an MP3 frame), and one system
// call for each cost more than the copy.
class FileBytes final : public ByteSource {
public:
    FileBytes(int fd, int64_t qwSize) : m_fd(fd), m_qwSize(qwSize) {}
    ~FileBytes() override { close(m_fd); }
    int64_t Size() override { return m_qwSize; }
    bool SeekTo(int64_t qwOffset) override {
        if (qwOffset < 0) return false;
        m_qwAt = qwOffset;
        return true;
    }
    int64_t Read(void* p, int64_t cb) override {
        uint8_t* pb = static_cast<uint8_t*>(p);
        int64_t cbGot = 0;
        while (cbGot < cb) {
            if (m_qwAt >= m_qwAheadAt && m_qwAt < m_qwAheadAt + m_cbAhead) {
                const int64_t n = std::min(cb - cbGot, m_qwAheadAt + m_cbAhead - m_qwAt);
                std::memcpy(pb + cbGot, m_abAhead + (m_qwAt - m_qwAheadAt), static_cast<size_t>(n));
                cbGot += n;
                m_qwAt += n;
                continue;
            }
            // A large read goes straight to the caller; a small one through the read-ahead.
            const bool bDirect = cb - cbGot >= static_cast<int64_t>(sizeof m_abAhead);
            const int64_t n = bDirect ? ReadAt(pb + cbGot, cb - cbGot) : ReadAt(m_abAhead, sizeof m_abAhead);
            if (n < 0) return cbGot > 0 ? cbGot : -1;
            if (n == 0) break;
            if (bDirect) {
                cbGot += n;
                m_qwAt += n;
            } else {
                m_qwAheadAt = m_qwAt;
                m_cbAhead = n;
            }
        }
        return cbGot;
    }
    int64_t Tell() override { return m_qwAt; }

private:
    int64_t ReadAt(void* p, int64_t cb) {
        for (;;) {
            const ssize_t n = pread(m_fd, p, static_cast<size_t>(cb), m_qwAt);
            if (n >= 0) return n;
            if (errno != EINTR) return -1;
        }
    }

    int m_fd;
    int64_t m_qwSize;
    int64_t m_qwAt = 0;
    int64_t m_qwAheadAt = 0;  // file offset of m_abAhead's first byte
    int64_t m_cbAhead = 0;    // bytes held there
    uint8_t m_abAhead[64 * 1024];
};

class MemoryBytesSource final : public ByteSource {
public:
    MemoryBytesSource(const void* p, size_t cb) : m_pb(static_cast<const unsigned char*>(p)), m_cb(cb) {}
    int64_t Size() override { return static_cast<int64_t>(m_cb); }
    bool SeekTo(int64_t qwOffset) override {
        if (qwOffset < 0) return false;
        m_qwAt = qwOffset;
        return true;
    }
    int64_t Read(void* p, int64_t cb) override {
        if (cb <= 0 || m_qwAt >= static_cast<int64_t>(m_cb)) return 0;
        const int64_t n = std::min<int64_t>(cb, static_cast<int64_t>(m_cb) - m_qwAt);
        std::memcpy(p, m_pb + m_qwAt, static_cast<size_t>(n));
        m_qwAt += n;
        return n;
    }
    int64_t Tell() override { return m_qwAt; }

private:
    const unsigned char* m_pb;
    size_t m_cb;
    int64_t m_qwAt = 0;
};

// The position is kept here, so that Tell needs no callback.
class CallbackBytesSource final : public ByteSource {
public:
    explicit CallbackBytesSource(const SoundFileCallbacks& callbacks) : m_callbacks(callbacks) {}
    int64_t Size() override { return m_callbacks.pfnSize(m_callbacks.pUser); }
    bool SeekTo(int64_t qwOffset) override {
        if (qwOffset < 0 || m_callbacks.pfnSeek(m_callbacks.pUser, qwOffset) != 0) return false;
        m_qwAt = qwOffset;
        return true;
    }
    int64_t Read(void* p, int64_t cb) override {
        if (cb <= 0) return 0;
        const int64_t n = m_callbacks.pfnRead(m_callbacks.pUser, p, cb);
        if (n < 0) return -1;
        // A reader that claims more than was asked is taken at its word only as far as asked.
        m_qwAt += std::min(n, cb);
        return std::min(n, cb);
    }
    int64_t Tell() override { return m_qwAt; }

private:
    SoundFileCallbacks m_callbacks;
    int64_t m_qwAt = 0;
};

}  // namespace

std::unique_ptr<ByteSource> CallbackBytes(const SoundFileCallbacks& callbacks) {
    return std::unique_ptr<ByteSource>(new (std::nothrow) CallbackBytesSource(callbacks));
}

std::unique_ptr<ByteSource> OpenFileBytes(const std::string& strPath) {
    std::string path(strPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    // Regular files only: opening a FIFO would wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::unique_ptr<ByteSource> p(new (std::nothrow) FileBytes(fd, st.st_size));
    if (!p) close(fd);
    return p;
}

std::unique_ptr<ByteSource> MemoryBytes(const void* p, size_t cb) {
    return std::unique_ptr<ByteSource>(new (std::nothrow) MemoryBytesSource(p, cb));
}

}  // namespace decoder
