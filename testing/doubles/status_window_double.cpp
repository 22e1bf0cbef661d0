/*
 * Records what the serving code does to a StatusWindow instead of showing one. The StatusWindow
 * members at the end write into a single function-static State, which the statusdouble functions
 * read back. All windows of the process share it, so counts and texts run on until reset().
 */
#include "doubles/status_window_double.h"

#include "serving/status_window.h"

namespace statusdouble {
namespace {
struct State {
    std::vector<std::pair<int, std::string>> writes;
    int shows = 0;
    int pumps = 0;
    std::function<void()> onPump;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

std::vector<std::pair<int, std::string>>& writes() { return state().writes; }

std::string shown(int controlId) {
    std::string text;
    // No early exit: the last write to the control wins.
    for (const auto& w : state().writes) {
        if (w.first == controlId) text = w.second;
    }
    return text;
}

int shows() { return state().shows; }
int pumps() { return state().pumps; }
void onPump(std::function<void()> action) { state().onPump = std::move(action); }
// Drops the pump action as well.
void reset() { state() = State{}; }

}  // namespace statusdouble

StatusWindow::StatusWindow() {}
StatusWindow::~StatusWindow() {}
void StatusWindow::show() {
    ++statusdouble::state().shows;
    refresh();
}
void StatusWindow::writeControl(int32_t controlId, const char* text) {
    statusdouble::state().writes.emplace_back(controlId, text);
}
bool StatusWindow::needsDispatch(tagMSG&) { return true; }
void StatusWindow::pumpMessages() {
    ++statusdouble::state().pumps;
    if (statusdouble::state().onPump) statusdouble::state().onPump();
}
