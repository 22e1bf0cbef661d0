// The values the plug-in writes for the host's start-up and format queries.
// Each function writes exactly the fields of its record named in its table
// and leaves every other byte as the host gave it.
#pragma once

#include <cstdint>

#include "host_api/host_records.h"

// Selector results and numbers; the meaning of the results is the host's.
enum Selector : uint32_t {
    SelectorStartup = 0,
    SelectorVideoFormat = 2,
    SelectorAudioFormat = 3,
    SelectorSettingsQuery = 4,
    SelectorSettingsDialog = 5,
    SelectorCompile = 8,
};
constexpr int32_t resultOk = 0;
constexpr int32_t resultNoSuchFormat = 1;
constexpr int32_t resultCompileDone = 3;
constexpr int32_t resultHasSettings = 5;
constexpr int32_t resultNoSettings = 6;

void fillModuleInfo(ModuleInfo& info);
// Index 0 is the one format of each kind; any other index leaves the record
// untouched and returns resultNoSuchFormat.
int32_t fillVideoFormat(VideoFormatInfo& info, int32_t formatIndex);
int32_t fillAudioFormat(AudioFormatInfo& info, int32_t formatIndex);
int32_t querySettings(const SetupRecord& setup);
