// What handing work from one thread to another costs, as the client's
// threads hand over frames and parts of pictures: a round trip (one thread
// wakes the other, which wakes it back), in microseconds of wall time and
// of the process's processor time (user + system), per way of waiting:
// the threads library's mutex and condition variable (behind std::mutex and
// std::condition_variable with this toolchain), the pull's Monitor (a slim
// reader/writer lock and condition variable), WaitOnAddress (Windows 8 and
// later), two auto-reset events, and spinning on an atomic. Under Wine the
// first and the events go through the Wine server. Prints one table row per
// way; the median over the rounds.
//   bench-handoff.exe [--quick]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "client/threads/monitor.h"

namespace {

double processSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>(uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One way of handing over: start() runs the other thread, which answers
// each go(i) with done(i); roundTrip(i) hands round i over and waits for
// the answer; stop() ends the other thread.
struct Way {
    const char* name;
    std::function<void()> start;
    std::function<void(int)> roundTrip;
    std::function<void()> stop;
};

// The wall time per round trip is the median over the rounds; the
// processor time is taken over all of them together, since the process's
// counters move in ticks of several milliseconds.
void measure(const Way& way, int rounds, int trips) {
    way.start();
    way.roundTrip(1);  // the thread is up
    std::vector<double> wall;
    int i = 2;
    const double c0 = processSeconds();
    for (int r = 0; r < rounds; ++r) {
        const double w0 = wallSeconds();
        for (int t = 0; t < trips; ++t) way.roundTrip(i++);
        wall.push_back((wallSeconds() - w0) / trips * 1e6);
    }
    const double cpu = std::max(0.0, processSeconds() - c0) / (double(rounds) * trips) * 1e6;
    way.stop();
    std::printf("| %s | %.1f | %.1f |\n", way.name, medianOf(wall), cpu);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int rounds = quick ? 3 : 9;
    const int trips = quick ? 1000 : 4000;
    std::printf("| hand-off between two threads | round trip, us | processor time per round trip, us |\n");
    std::printf("|---|---|---|\n");

    {
        std::mutex m;
        std::condition_variable cv;
        int go = 0, done = 0;
        bool ending = false;
        std::thread other;
        measure({"std::mutex and std::condition_variable (the threads library)",
                 [&] {
                     other = std::thread([&] {
                         std::unique_lock<std::mutex> lock(m);
                         for (int seen = 0;;) {
                             cv.wait(lock, [&] { return ending || go != seen; });
                             if (ending) return;
                             seen = done = go;
                             cv.notify_all();
                         }
                     });
                 },
                 [&](int i) {
                     std::unique_lock<std::mutex> lock(m);
                     go = i;
                     cv.notify_all();
                     cv.wait(lock, [&] { return done == i; });
                 },
                 [&] {
                     {
                         std::lock_guard<std::mutex> lock(m);
                         ending = true;
                     }
                     cv.notify_all();
                     other.join();
                 }},
                rounds, trips);
    }
    {
        Monitor monitor;
        int go = 0, done = 0;
        bool ending = false;
        std::thread other;
        measure({"Monitor (slim reader/writer lock and condition variable)",
                 [&] {
                     other = std::thread([&] {
                         Monitor::Hold hold(monitor);
                         for (int seen = 0;;) {
                             monitor.waitUntil([&] { return ending || go != seen; });
                             if (ending) return;
                             seen = done = go;
                             monitor.notifyAll();
                         }
                     });
                 },
                 [&](int i) {
                     Monitor::Hold hold(monitor);
                     go = i;
                     monitor.notifyAll();
                     monitor.waitUntil([&] { return done == i; });
                 },
                 [&] {
                     {
                         Monitor::Hold hold(monitor);
                         ending = true;
                     }
                     monitor.notifyAll();
                     other.join();
                 }},
                rounds, trips);
    }
    {
        volatile LONG go = 0, done = 0;
        std::thread other;
        measure({"WaitOnAddress and WakeByAddressAll",
                 [&] {
                     other = std::thread([&] {
                         for (LONG seen = 0;;) {
                             LONG now;
                             while ((now = go) == seen) WaitOnAddress(&go, &seen, sizeof(LONG), INFINITE);
                             if (now < 0) return;
                             seen = done = now;
                             WakeByAddressAll(const_cast<LONG*>(&done));
                         }
                     });
                 },
                 [&](int i) {
                     go = i;
                     WakeByAddressAll(const_cast<LONG*>(&go));
                     for (LONG now; (now = done) != i;) WaitOnAddress(&done, &now, sizeof(LONG), INFINITE);
                 },
                 [&] {
                     go = -1;
                     WakeByAddressAll(const_cast<LONG*>(&go));
                     other.join();
                 }},
                rounds, trips);
    }
    {
        HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE back = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        std::atomic<bool> ending{false};
        std::thread other;
        measure({"two auto-reset events",
                 [&] {
                     other = std::thread([&] {
                         while (WaitForSingleObject(go, INFINITE) == WAIT_OBJECT_0 && !ending) SetEvent(back);
                     });
                 },
                 [&](int) {
                     SetEvent(go);
                     WaitForSingleObject(back, INFINITE);
                 },
                 [&] {
                     ending = true;
                     SetEvent(go);
                     other.join();
                 }},
                rounds, trips);
        CloseHandle(go);
        CloseHandle(back);
    }
    {
        std::atomic<int> go{0}, done{0};
        std::thread other;
        measure({"spinning on an atomic (each thread keeps a processor busy)",
                 [&] {
                     other = std::thread([&] {
                         for (int seen = 0;;) {
                             int now;
                             while ((now = go.load()) == seen) __builtin_ia32_pause();
                             if (now < 0) return;
                             seen = now;
                             done = now;
                         }
                     });
                 },
                 [&](int i) {
                     go = i;
                     while (done.load() != i) __builtin_ia32_pause();
                 },
                 [&] {
                     go = -1;
                     other.join();
                 }},
                rounds, trips);
    }
    return 0;
}
