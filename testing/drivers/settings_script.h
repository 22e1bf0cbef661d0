// The stand-in host's scripted settings dialog: a list of --set KEY=VALUE and
// --press BUTTON actions carried out, in order, on the "Settings plugin"
// dialog when it appears, by a watcher thread acting as the user. Prints
//   DIALOG shown <view>           what the dialog showed when it appeared
//   SET key=value                 (or SCRIPT error ...)
//   PRESS OK -> open|closed       whether the dialog stayed open
//   DIALOG left <view>            when the actions end with the dialog open
// A dialog still open at the end stays for a person to finish.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drivers/settings_dialog_driver.h"
#include "drivers/window_watcher.h"

class SettingsScript {
public:
    // An action: {"set", "key=value"} or {"press", "OK"|"Cancel"|"Close"}.
    using Action = std::pair<std::string, std::string>;

    // Call on the thread that then runs the settings selector.
    explicit SettingsScript(std::vector<Action> actions);
    ~SettingsScript();
    SettingsScript(const SettingsScript&) = delete;
    SettingsScript& operator=(const SettingsScript&) = delete;

    bool ok() const { return ok_; }  // false after an action failed

private:
    void run(HWND dialog);

    std::vector<Action> actions_;
    LoopProbe probe_;
    bool ok_ = true;
    std::unique_ptr<WindowWatcher> watcher_;  // last: stops before the rest goes
};
