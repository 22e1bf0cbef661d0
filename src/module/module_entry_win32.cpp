// The module's entry points: the attach handler and xCompileEntry, which
// dispatches every selector of the host on the host's thread.
#include <windows.h>

#include "platform/module_instance.h"
#include "module/format_queries.h"
#include "serving/run_compile.h"
#include "settings/settings_selector.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD, LPVOID) {
    // Stored again for every reason (process and thread attach and detach).
    platform::setModuleInstance(module);
    return TRUE;
}

extern "C" int32_t TARNELLO_CALL xCompileEntry(uint32_t selector, HostCallbacks* host, void* record,
                                               int32_t formatIndex) {
    switch (selector) {
        case SelectorStartup:
            fillModuleInfo(*static_cast<ModuleInfo*>(record));
            return resultOk;
        case SelectorVideoFormat:
            return fillVideoFormat(*static_cast<VideoFormatInfo*>(record), formatIndex);
        case SelectorAudioFormat:
            return fillAudioFormat(*static_cast<AudioFormatInfo*>(record), formatIndex);
        case SelectorSettingsQuery:
            return querySettings(*static_cast<SetupRecord*>(record));
        case SelectorSettingsDialog:
            runSettingsSelector(*host, *static_cast<SetupRecord*>(record));
            return resultOk;
        case SelectorCompile:
            return runCompile(*host, *static_cast<CompileRecord*>(record));
        default:
            return resultOk;
    }
}
