// The exports of one soak cycle: a day in an editor in miniature. Each
// scenario is one call of the plug-in (an export, selector 8, or the
// settings dialog, selector 5) with its settings, and for an export the
// user and client that the soak's driver plays while the export runs.
// Between them they serve with and without the log, with WAV saving, with
// random access and split, run the benchmark, open the settings dialog,
// have clients that stop early or are killed, and end sessions by every
// way there is: "Stop serving", the close box, Enter, the idle time-out
// and the end of a split export's first half. Some show message boxes: an
// export and a settings dialog with no settings kept yet, and WAV saving
// to a file that cannot be created.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "settings/compile_settings.h"
#include "host/soak_driver.h"

struct SoakScenario {
    const char* name;  // the export's output is C:\Exports\Soak-<name>.avi
    // The settings the host keeps for it, changed from the soak's base
    // (no script, no time-out, WAV path wavPath). Null: the host keeps no
    // settings for it yet (a new project's first settings dialog), and the
    // plug-in says "Default settings loaded".
    void (*configure)(CompileSettings& settings);
    // An export: plays user and client on the channel named channelBase plus
    // the segment digit. Null for the settings dialog.
    bool (*drive)(SoakDriver& driver, const std::string& channelBase);
    // The settings dialog's actions, as the host's --set and --press take them.
    std::vector<std::pair<std::string, std::string>> dialog;
    // With WAV saving: the file's expected length, or -1 when only its sizes
    // are checked against its length.
    int64_t wavBytes;
    // The texts of the message boxes the call shows, in order.
    std::vector<std::string> messages;
};

// The soak's export: 40 frames of 32x24 at 25 fps, 48 kHz stereo 16-bit.
struct SoakTimeline {
    static constexpr int32_t width = 32, height = 24, rate = 25, lastFrame = 39, audioRate = 48000;
    static constexpr int32_t splitFrame = 25;  // split=1 second
    static constexpr int64_t wholeWavBytes = 44 + int64_t{lastFrame + 1} * (audioRate / rate) * 4;
};

const std::vector<SoakScenario>& soakCycle();
// How many of the cycle's calls are exports.
int soakExportsPerCycle();
