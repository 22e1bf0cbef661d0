// The fault tests' export: the stand-in host serving the real plug-in in a
// process of its own, with its settings block, its call log and its output
// (message boxes are answered by the host and printed as "MESSAGE [caption]
// text"), and the reference client run against its channel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/serving_client.h"
#include "support/test_support.h"

namespace fault {

class Export {
public:
    // name: the output file's base name (the channel is it, lowered, with
    // ".avi" and the segment digit); settings: make-block pairs; options:
    // more host options. With pipeInput the host reads Enter from
    // continueHost() (for --pause-at).
    Export(const std::string& name, const std::string& settings, const std::string& options, bool pipeInput = false)
        : name_(name),
          served_("fault_" + name, settings,
                  "--output " + wintest::quote("C:\\Exports\\" + name + ".avi") + " " + options, pipeInput) {}

    std::string channel(int segment = 0) const {
        std::string lowered = name_;
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
        }
        return lowered + ".avi" + std::to_string(segment);
    }
    const std::string& dir() const { return served_.dir(); }
    wintest::ChildProcess& host() { return served_.process(); }
    std::string output() { return host().output(); }

    // Waits until the host printed the text.
    bool waitForOutput(const std::string& text, int timeoutMs = 60000) {
        for (int waited = 0; waited <= timeoutMs; waited += 20) {
            if (output().find(text) != std::string::npos) return true;
            Sleep(20);
        }
        return false;
    }
    void continueHost() { host().writeInput("\n"); }

    // The compile call returned 3 within the time.
    bool endsWithResult3(int timeoutMs) {
        return host().wait(timeoutMs) && output().find("compile result 3 ") != std::string::npos;
    }
    HWND statusWindow(int timeoutMs = 60000) { return wintest::findStatusWindow(host(), timeoutMs); }
    bool clickStop() { return served_.clickStop(); }

    // How often the host printed a message box with this text.
    size_t messages(const std::string& text) {
        std::string all = output();
        std::string line = "] " + text;
        size_t n = 0;
        for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) {
            size_t end = at + line.size();
            n += end == all.size() || all[end] == '\r' || all[end] == '\n' ? 1 : 0;
        }
        return n;
    }
    bool anyMessage() { return output().find("MESSAGE [") != std::string::npos; }

    // The frames or blocks the plug-in asked the host for, in order.
    std::vector<int32_t> calls(const std::string& kind) const { return served_.calls(kind); }

private:
    std::string name_;
    wintest::ServingHost served_;
};

using wintest::ClientRun;

inline std::string clientCommand(const std::string& arguments) {
    return wintest::quote(wintest::clientPath()) + " " + arguments;
}

using wintest::runClient;

}  // namespace fault
