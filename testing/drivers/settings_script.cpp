/*
 * Carries out a scripted list of actions on the settings dialog while another thread runs that
 * dialog. The constructor gives the watcher a handler for the dialog's caption, and the watcher
 * calls run on its own thread once the dialog is visible. run applies the actions in order, waits
 * after a press until the dialog has settled, and stops at the first failure, which it records in
 * ok_.
 */
#include "drivers/settings_script.h"

#include <cstdio>

SettingsScript::SettingsScript(std::vector<Action> actions)
    : actions_(std::move(actions)), watcher_(std::make_unique<WindowWatcher>(false, false)) {
    // Returning true even after a failed script marks the window done, so the actions are not run
    // on it again.
    watcher_->onDialog("Settings plugin", [this](HWND dialog) {
        run(dialog);
        return true;
    });
}

SettingsScript::~SettingsScript() { watcher_.reset(); }

void SettingsScript::run(HWND dialog) {
    SettingsDialogDriver driver(dialog, probe_);
    std::printf("DIALOG shown %s\n", driver.view().describe().c_str());
    bool open = true;
    for (const Action& action : actions_) {
        std::string error;
        if (!open) {
            std::printf("SCRIPT error the dialog closed before %s %s\n", action.first.c_str(), action.second.c_str());
            ok_ = false;
            break;
        }
        if (action.first == "press") {
            if (driver.press(action.second, &error)) {
                open = driver.settle();
                std::printf("PRESS %s -> %s\n", action.second.c_str(), open ? "open" : "closed");
            }
        } else {
            // The first = ends the key, so a text value may itself hold one.
            size_t eq = action.second.find('=');
            if (eq == std::string::npos) {
                error = "--set takes KEY=VALUE";
            } else if (driver.apply(action.second.substr(0, eq), action.second.substr(eq + 1), &error)) {
                std::printf("SET %s\n", action.second.c_str());
            }
        }
        if (!error.empty()) {
            // A script that went wrong must not leave the host waiting for
            // a person: Cancel ends the dialog.
            std::printf("SCRIPT error %s; pressing Cancel\n", error.c_str());
            ok_ = false;
            driver.press("Cancel", &error);
            open = driver.settle();
            break;
        }
        std::fflush(stdout);
    }
    if (open) std::printf("DIALOG left %s\n", driver.view().describe().c_str());
    std::fflush(stdout);
}
