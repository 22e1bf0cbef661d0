// Selector 5: load the settings from the setup record's block, run the
// settings dialog in a message loop of its own until it is done, save the
// settings back (however the dialog ended) and destroy the dialog.
#pragma once

#include "host_api/host_records.h"

void runSettingsSelector(const HostCallbacks& host, SetupRecord& setup);
