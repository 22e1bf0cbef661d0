// Any 123 bytes handed over as the host's settings block either load exactly
// (their checksum matches) or bring the defaults with the damage message, and
// nothing is read outside the block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "native_platform/native_test_hooks.h"
#include "settings/compile_settings.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool equalsDefaults(const CompileSettings& s) {
    CompileSettings defaults;
    defaults.setDefaults();
    return s.audioMode == defaults.audioMode && s.timeoutSeconds == defaults.timeoutSeconds &&
           s.splitSeconds == defaults.splitSeconds && s.timeoutEnabled == defaults.timeoutEnabled &&
           s.createLog == defaults.createLog && s.saveWav == defaults.saveWav &&
           s.createScript == defaults.createScript && s.splitSource == defaults.splitSource &&
           s.randomAccess == defaults.randomAccess && s.benchmark == defaults.benchmark &&
           std::strcmp(s.wavPath, defaults.wavPath) == 0 && s.checksum == defaults.checksum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size != sizeof(StoredSettings)) return -1;
    // Exactly the block's size on the heap, so a read past it is caught.
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    std::memcpy(block.get(), data, size);
    const StoredSettings& stored = *reinterpret_cast<const StoredSettings*>(block.get());

    platform::test::clearMessages();
    compileSettings().setDefaults();
    compileSettings().timeoutSeconds = -12345;  // any leftover shows up below
    loadSettings(block.get());

    const CompileSettings& s = compileSettings();
    const auto& shown = platform::test::messages();
    if (shown.empty()) {
        check(s.checksum == stored.checksum && s.settingsChecksum() == s.checksum);
        check(s.audioMode == stored.audioMode && s.timeoutSeconds == stored.timeoutSeconds &&
              s.splitSeconds == stored.splitSeconds);
        check(s.timeoutEnabled == stored.timeoutEnabled && s.createLog == stored.createLog &&
              s.createScript == stored.createScript && s.splitSource == stored.splitSource &&
              s.saveWav == stored.saveWav && s.randomAccess == stored.randomAccess && s.benchmark == stored.benchmark);
        check(std::memchr(stored.wavPath, 0, sizeof stored.wavPath) != nullptr);
        check(std::strcmp(s.wavPath, stored.wavPath) == 0);
    } else {
        check(shown.size() == 1 && shown[0].text == "CRC error default loaded");
        check(equalsDefaults(s));
    }
    return 0;
}
