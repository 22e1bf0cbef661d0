// The status window's window side for native tests: no dialog, every text
// written into a control is recorded, and the message pump can run a test's
// action (a user pressing "Stop serving", for instance).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace statusdouble {

// (control id, text) of every control write since the last reset(), in order.
std::vector<std::pair<int, std::string>>& writes();
// The text each control shows now ("" for one never written).
std::string shown(int controlId);
int shows();
int pumps();
// Runs at every pumpMessages().
void onPump(std::function<void()> action);
void reset();

}  // namespace statusdouble
