/*
 * Holds the plug-in's options in one static record and carries them to and from the host's
 * 123-byte block. Loading copies the block into the record, recomputes the checksum over that copy
 * and falls back to the defaults when it differs from the stored one. Saving goes the other way
 * with a fresh checksum. The dialog changes the same record in between, so a load must come before
 * it and a save after.
 */
#include "settings/compile_settings.h"

#include <cstring>
#include <initializer_list>

#include "platform/platform.h"
#include "settings/weighted_checksum.h"

namespace {

const char messageCaption[] = "Tarnello Premiere plugin";
// The trailing blank belongs to the value and counts in the checksum: as the 27th number added it
// brings 32 * 27 = 864 of the default 30621.
const char defaultWavPath[] = "C:\\audio_out.wav ";

// Constructed with its defaults by the module's static initialiser, before
// any selector runs.
struct SettingsHolder {
    CompileSettings record;
    SettingsHolder() { record.setDefaults(); }
    ~SettingsHolder() {}
};

SettingsHolder holder;

}  // namespace

CompileSettings& compileSettings() { return holder.record; }

void CompileSettings::setDefaults() {
    audioMode = 1;
    timeoutSeconds = 90;
    splitSeconds = 0;
    timeoutEnabled = 1;
    createLog = 0;
    saveWav = 0;
    createScript = 1;
    splitSource = 0;
    randomAccess = 0;
    benchmark = 0;
    std::memset(wavPath, 0, sizeof wavPath);
    std::memcpy(wavPath, defaultWavPath, sizeof defaultWavPath);
    // Last, since the sum covers the fields set above; checksum itself is not part of it.
    checksum = settingsChecksum();
}

int32_t CompileSettings::settingsChecksum() const {
    WeightedChecksum sum;
    sum.add(audioMode);
    sum.add(timeoutSeconds);
    sum.add(splitSeconds);
    // The order decides the weights, here 4 to 10, and follows StoredSettings, not the record;
    // another order would change the sums of blocks already saved.
    for (uint8_t flag : {timeoutEnabled, createLog, createScript, splitSource, saveWav, randomAccess, benchmark}) {
        sum.add(flag);
    }
    for (int i = 0; i < wavPathCapacity && wavPath[i] != '\0'; ++i) {
        // Signed whatever the compiler's plain char is, so a byte of 0xE9 adds -23 times its
        // weight.
        sum.add(static_cast<signed char>(wavPath[i]));
    }
    return sum.value();
}

void loadSettings(const void* settingsBlock) {
    CompileSettings& settings = compileSettings();
    if (settingsBlock == nullptr) {
        platform::showMessage("Default settings loaded", messageCaption);
        settings.setDefaults();
        return;
    }
    StoredSettings block;
    std::memcpy(&block, settingsBlock, sizeof block);
    settings.audioMode = block.audioMode;
    settings.timeoutSeconds = block.timeoutSeconds;
    settings.splitSeconds = block.splitSeconds;
    settings.timeoutEnabled = block.timeoutEnabled;
    settings.createLog = block.createLog;
    settings.createScript = block.createScript;
    settings.splitSource = block.splitSource;
    settings.saveWav = block.saveWav;
    settings.randomAccess = block.randomAccess;
    settings.benchmark = block.benchmark;
    // A path without a terminator inside its field is damage, not a path.
    const void* terminator = std::memchr(block.wavPath, '\0', sizeof block.wavPath);
    std::memset(settings.wavPath, 0, sizeof settings.wavPath);
    if (terminator != nullptr) std::strcpy(settings.wavPath, block.wavPath);
    settings.checksum = block.checksum;
    // The terminator is tested too because a path without one was left empty above, and the
    // checksum of that emptied record could still match.
    if (terminator != nullptr && settings.settingsChecksum() == settings.checksum) return;
    platform::showMessage("CRC error default loaded", messageCaption);
    settings.setDefaults();
}

void saveSettings(const HostCallbacks& host, SetupRecord& setup) {
    if (setup.settingsBlock == nullptr) {
        setup.settingsBlock = memoryServices(host).allocateMemory(storedSettingsSize);
        // A host that gives no memory keeps no settings; nothing to write.
        if (setup.settingsBlock == nullptr) return;
    }
    const CompileSettings& settings = compileSettings();
    StoredSettings block;
    // Start from the block's own bytes: those behind the path's terminator are
    // not ours to change.
    std::memcpy(&block, setup.settingsBlock, sizeof block);
    block.audioMode = settings.audioMode;
    block.timeoutSeconds = settings.timeoutSeconds;
    block.splitSeconds = settings.splitSeconds;
    block.timeoutEnabled = settings.timeoutEnabled;
    block.createLog = settings.createLog;
    block.createScript = settings.createScript;
    block.splitSource = settings.splitSource;
    block.saveWav = settings.saveWav;
    block.randomAccess = settings.randomAccess;
    block.benchmark = settings.benchmark;
    // At most 99, so the terminator written below stays within the field.
    std::size_t length = strnlen(settings.wavPath, sizeof settings.wavPath - 1);
    std::memcpy(block.wavPath, settings.wavPath, length);
    block.wavPath[length] = '\0';
    // Computed anew: the record's own checksum dates from the last load or reset and misses what
    // the dialog changed.
    block.checksum = settings.settingsChecksum();
    std::memcpy(setup.settingsBlock, &block, sizeof block);
}
