// A lock with one condition to wait on, for the pull's threads: the puller,
// the writer and the conversion's helpers. On Windows a slim reader/writer
// lock and a condition variable, which under Wine wait and wake inside the
// process; the threads library's mutex and condition variable (behind
// std::mutex and std::condition_variable with this toolchain) go through
// the Wine server at every hand-off, at about six times the processor time.
// Natively the standard library's. Any thread may call; wait() only with
// the lock held.
#pragma once

#include <memory>

class Monitor {
public:
    Monitor();
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void lock();
    void unlock();
    // With the lock held: lets it go while waiting for a notify and holds it
    // again on return; may also return without one.
    void wait();
    void notifyAll();

    // With the lock held: waits until done() (called with the lock held).
    template <typename Done>
    void waitUntil(Done done) {
        while (!done()) wait();
    }

    // Holds the lock for its scope.
    class Hold {
    public:
        explicit Hold(Monitor& monitor) : monitor_(monitor) { monitor_.lock(); }
        ~Hold() { monitor_.unlock(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        Monitor& monitor_;
    };

private:
    struct State;
    std::unique_ptr<State> state_;
};
