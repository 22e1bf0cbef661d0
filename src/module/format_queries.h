// The values the plug-in writes for the host's start-up and format queries.
// Each function writes exactly the fields of its record named in its table
// and leaves every other byte as the host gave it.
#pragma once

#include <cstdint>

#include "host_api/host_records.h"
#include "host_api/selectors.h"

void fillModuleInfo(ModuleInfo& info);
// Index 0 is the one format of each kind; any other index leaves the record
// untouched and returns resultNoSuchFormat.
int32_t fillVideoFormat(VideoFormatInfo& info, int32_t formatIndex);
int32_t fillAudioFormat(AudioFormatInfo& info, int32_t formatIndex);
int32_t querySettings(const SetupRecord& setup);
