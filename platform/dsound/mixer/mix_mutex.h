// The mixer's lock: a mutex with priority inheritance. A program's thread holds it only for a few
// fields; should the real-time audio thread wait for it meanwhile, the holder runs at the audio
// thread's priority until it lets go, instead of being preempted with the lock held. Lockable, for
// std::lock_guard and std::unique_lock.
#pragma once

#include <pthread.h>

namespace dsound {

class MixMutex {
public:
    MixMutex() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&m_mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~MixMutex() { pthread_mutex_destroy(&m_mutex); }
    MixMutex(const MixMutex&) = delete;
    MixMutex& operator=(const MixMutex&) = delete;

    void lock() { pthread_mutex_lock(&m_mutex); }
    bool try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }
    void unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};

}  // namespace dsound
