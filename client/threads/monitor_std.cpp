/*
 * Builds Monitor on the standard library's mutex and condition variable.
 */
#include <condition_variable>
#include <mutex>

#include "client/threads/monitor.h"

struct Monitor::State {
    std::mutex mutex;
    std::condition_variable condition;
};

Monitor::Monitor() : state_(new State) {}

Monitor::~Monitor() = default;

void Monitor::lock() { state_->mutex.lock(); }

void Monitor::unlock() { state_->mutex.unlock(); }

void Monitor::wait() {
    // The lock is the caller's before and after.
    std::unique_lock<std::mutex> held(state_->mutex, std::adopt_lock);
    state_->condition.wait(held);
    // Without this the destructor of held would unlock the mutex, which the caller still counts as
    // its own and unlocks later.
    held.release();
}

void Monitor::notifyAll() { state_->condition.notify_all(); }
