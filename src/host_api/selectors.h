// The host's selector numbers and the results the plug-in answers with; the
// meaning of the results is the host's. Every layer may name them.
#pragma once

#include <cstdint>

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
