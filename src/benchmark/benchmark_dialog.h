// The benchmark dialog as the runs see it: a few texts to set, the message
// pump and the wait for input. benchmark_run_win32.cpp implements it on
// dialog resource 105; the unit tests put a recording stand-in in its place.
// Owned by the caller of runBenchmarkIn; used on the host's thread only.
#pragma once

#include <cstdint>

// Set to 1 by the dialog's procedure when button 1 is pressed or the window
// is asked to close; read and cleared by the runs and the final wait.
extern uint8_t benchmarkStop;

// Control ids of the dialog (resource 105) that the runs write.
constexpr int benchmarkButton = 1;  // "OK", "Stop Video", "Exit", "Stop Audio"

class BenchmarkDialog {
public:
    virtual ~BenchmarkDialog() = default;
    // False when the window could not be created: nobody can press "Exit" then.
    virtual bool isOpen() const = 0;
    virtual void show() = 0;
    virtual void setItemText(int id, const char* text) = 0;
    // Removes and dispatches every message waiting in the thread's queue; never waits.
    virtual void pumpMessages() = 0;
    // Sleeps until new input arrives in the thread's queue.
    virtual void waitForInput() = 0;
};
