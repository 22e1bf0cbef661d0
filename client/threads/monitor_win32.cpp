/*
 * Builds Monitor on a slim reader/writer lock, taken only exclusively, and a condition variable.
 */
#include <windows.h>

#include "client/threads/monitor.h"

struct Monitor::State {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

Monitor::Monitor() : state_(new State) {}

Monitor::~Monitor() = default;

void Monitor::lock() { AcquireSRWLockExclusive(&state_->lock); }

void Monitor::unlock() { ReleaseSRWLockExclusive(&state_->lock); }

// The flags of 0 take the lock back in exclusive mode, as unlock() needs.
void Monitor::wait() { SleepConditionVariableSRW(&state_->condition, &state_->lock, INFINITE, 0); }

void Monitor::notifyAll() { WakeAllConditionVariable(&state_->condition); }
