// The settings dialog's read-back on any control contents: the time-out
// always lands in 5 ... 999, the split time is the text's decimal value
// (saturated, never overflowed), the WAV path keeps at most 99 characters and
// its terminator, and no control buffer is overrun.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "resources/resource_ids.h"
#include "settings/compile_settings.h"
#include "settings/settings_dialog_logic.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Controls whose texts and check states come from the fuzzer's bytes.
class FuzzedControls : public SettingsControls {
public:
    std::map<int, std::string> texts;
    uint32_t checkedBits = 0;
    bool isChecked(int id) override { return (checkedBits >> (id % 32)) & 1u; }
    void setChecked(int, bool) override {}
    void text(int id, char* out, int capacity) override {
        const std::string& t = texts[id];
        size_t n = std::min(t.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(out, t.data(), n);
        out[n] = '\0';
    }
    void setText(int, const char*) override {}
};

// Blanks, a sign, digits up to the first other character; saturates at the
// 32-bit ends.
int64_t referenceDecimal(const char* s) {
    while (*s != '\0' && std::isspace(static_cast<unsigned char>(*s))) ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    int64_t value = 0;
    while (*s >= '0' && *s <= '9') {
        value = value * 10 + (*s - '0');
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
        ++s;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX) value = INT32_MAX;
    return value;
}

std::string cut(const std::string& text, int capacity) {
    std::string t = text.substr(0, static_cast<size_t>(capacity - 1));
    return t.substr(0, std::strlen(t.c_str()));  // a NUL inside ends the text
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return -1;
    FuzzedControls controls;
    std::memcpy(&controls.checkedBits, data, 4);
    // The rest: time-out text, path text and split text, separated by 0xFF.
    std::string fields[3];
    int field = 0;
    for (size_t i = 4; i < size; ++i) {
        if (data[i] == 0xFF && field < 2) {
            ++field;
            continue;
        }
        fields[field].push_back(static_cast<char>(data[i]));
    }
    controls.texts[IDC_SET_TIMEOUT] = fields[0];
    controls.texts[IDC_SET_WAV_PATH] = fields[1];
    controls.texts[IDC_SET_SPLIT_TIME] = fields[2];

    CompileSettings settings;
    settings.setDefaults();
    settings.audioMode = 7;
    readBackControls(controls, settings);

    check(settings.timeoutSeconds >= 5 && settings.timeoutSeconds <= 999);
    const int64_t timeout = referenceDecimal(cut(fields[0], timeoutTextCapacity).c_str());
    check(settings.timeoutSeconds == (timeout < 5 ? 5 : timeout > 999 ? 999 : timeout));
    check(settings.splitSeconds == referenceDecimal(cut(fields[2], splitTextCapacity).c_str()));
    check(std::memchr(settings.wavPath, 0, sizeof settings.wavPath) != nullptr);
    check(settings.wavPath == cut(fields[1], wavPathCapacity));
    check(settings.timeoutEnabled <= 1 && settings.createLog <= 1 && settings.saveWav <= 1 &&
          settings.createScript <= 1 && settings.splitSource <= 1 && settings.randomAccess <= 1 &&
          settings.benchmark <= 1);
    // OK may end the dialog exactly when the split is off or its time is sensible.
    check(okEndsDialog(settings) ==
          (settings.splitSource != 1 || (settings.splitSeconds >= 1 && settings.splitSeconds <= 999998)));
    return 0;
}
