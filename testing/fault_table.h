// The failures a test injects into a subsystem's operations, and the count of their calls: after
// `skip` calls that work, the next `count` calls fail (count < 0: every call from then on), each
// with the failure's code. An operation outside [0, N) is ignored by every call here.
// A call takes the table's lock only while a failure is pending for its operation, so counting alone
// adds no synchronisation between threads that ThreadSanitizer would then miss.
#pragma once

#include <array>
#include <atomic>
#include <mutex>

namespace bexaro_testing {

template <typename Op, int N, typename Code = int>
class FaultTable {
public:
    // Counts one call of `op`; true, with the code in `*pCode` if given, when the call must fail.
    bool Enter(Op op, Code* pCode = nullptr) {
        const int i = static_cast<int>(op);
        if (i < 0 || i >= N) return false;
        m_aCalls[i].fetch_add(1, std::memory_order_relaxed);
        if (!m_abArmed[i].load(std::memory_order_acquire)) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        Failure& f = m_aFailures[i];
        if (f.count == 0) return false;
        if (f.skip > 0) {
            --f.skip;
            return false;
        }
        if (f.count > 0 && --f.count == 0) m_abArmed[i].store(false, std::memory_order_release);
        if (pCode) *pCode = f.code;
        return true;
    }

    void Inject(Op op, int skip, int count, Code code = Code{}) {
        const int i = static_cast<int>(op);
        if (i < 0 || i >= N) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aFailures[i] = Failure{skip < 0 ? 0 : skip, count, code};
        m_abArmed[i].store(count != 0, std::memory_order_release);
    }

    int Calls(Op op) const {
        const int i = static_cast<int>(op);
        return i < 0 || i >= N ? 0 : m_aCalls[i].load(std::memory_order_relaxed);
    }

    // Forgets every failure and count.
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < N; ++i) {
            m_aFailures[i] = Failure{};
            m_abArmed[i].store(false, std::memory_order_release);
            m_aCalls[i].store(0, std::memory_order_relaxed);
        }
    }

private:
    struct Failure {
        int skip = 0;
        int count = 0;
        Code code{};
    };

    std::mutex m_mutex;
    std::array<Failure, N> m_aFailures{};
    std::array<std::atomic<bool>, N> m_abArmed{};
    std::array<std::atomic<int>, N> m_aCalls{};
};

}  // namespace bexaro_testing
