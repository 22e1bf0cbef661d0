// The plug-in's options: one process-wide record, and the 123-byte block in
// which the host keeps a copy of it for each export.
//
// The record lives from module load to unload and is reloaded from the
// host's block at the start of every settings dialog and every compile. Used
// on the host's thread only; not locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_api/host_records.h"

constexpr int wavPathCapacity = 100;  // 99 characters and the terminator

struct CompileSettings {
    int32_t audioMode;       // 0 Auto Safe, 1 Safe, 2 Auto Smart (3 shown as Auto Safe)
    int32_t timeoutSeconds;  // idle time-out of a served segment
    int32_t splitSeconds;    // start of the second segment, from the export's start
    uint8_t timeoutEnabled;
    uint8_t createLog;
    uint8_t saveWav;
    uint8_t createScript;
    uint8_t splitSource;
    uint8_t randomAccess;
    uint8_t benchmark;
    char wavPath[wavPathCapacity];
    int32_t checksum;  // checksum of the record as last loaded or reset

    // Every field to its default; checksum to settingsChecksum() (30621).
    void setDefaults();
    // The checksum of the current values, in the block's field order.
    int32_t settingsChecksum() const;
};

// The block as the host stores it: no gaps, little-endian. Three flags stand
// in another order than in the record.
#pragma pack(push, 1)
struct StoredSettings {
    int32_t audioMode;
    int32_t timeoutSeconds;
    int32_t splitSeconds;
    uint8_t timeoutEnabled;
    uint8_t createLog;
    uint8_t createScript;
    uint8_t splitSource;
    uint8_t saveWav;
    uint8_t randomAccess;
    uint8_t benchmark;
    char wavPath[wavPathCapacity];
    int32_t checksum;
};
#pragma pack(pop)

static_assert(sizeof(StoredSettings) == 123, "StoredSettings is 123 bytes");
static_assert(offsetof(StoredSettings, timeoutEnabled) == 12, "StoredSettings layout");
static_assert(offsetof(StoredSettings, createScript) == 14, "StoredSettings layout");
static_assert(offsetof(StoredSettings, saveWav) == 16, "StoredSettings layout");
static_assert(offsetof(StoredSettings, benchmark) == 18, "StoredSettings layout");
static_assert(offsetof(StoredSettings, wavPath) == 19, "StoredSettings layout");
static_assert(offsetof(StoredSettings, checksum) == 119, "StoredSettings layout");

constexpr int32_t storedSettingsSize = static_cast<int32_t>(sizeof(StoredSettings));

// The one record of the process, holding its defaults from module load on.
CompileSettings& compileSettings();

// Reads the record from the host's block. A null block brings "Default
// settings loaded", a block whose checksum does not match (or whose path has
// no terminator within its field) "CRC error default loaded"; both then set
// the defaults.
void loadSettings(const void* settingsBlock);

// Writes the record into the setup record's block, first obtaining a block
// from the host's allocateMemory when there is none.
void saveSettings(const HostCallbacks& host, SetupRecord& setup);
