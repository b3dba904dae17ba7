// Stop requests from SIGINT and SIGTERM, and the monotonic clock, on a POSIX system.
#include "player_stop.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cmath>

namespace {

std::atomic<int> g_nStopSignals{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch lock-free atomics");

void OnStopSignal(int) { g_nStopSignals.fetch_add(1); }

}  // namespace

// Without SA_RESTART, so a signal cuts the loop's sleep short.
void PlayerInstallStopRequests() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int PlayerStopRequests() { return g_nStopSignals.load(); }

void PlayerStopRequestsServed() {}  // a signal handled here ends nothing by itself

double PlayerMonotonicSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void PlayerWaitUntil(double dDeadline) {
    double dWhole = 0.0;
    const double dFraction = std::modf(dDeadline, &dWhole);
    timespec deadline;
    deadline.tv_sec = static_cast<time_t>(dWhole);
    deadline.tv_nsec = static_cast<long>(dFraction * 1e9);
    if (deadline.tv_nsec >= 1000000000L) deadline.tv_nsec = 999999999L;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);  // a signal ends it early
}
