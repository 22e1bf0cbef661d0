/*
 * Moves the options between the record and the dialog's controls and decides whether OK may close
 * the dialog. Filling and reading back walk the same check box table, so a flag added there is
 * covered both ways. On OK the values are first read back, with the time-out clamped, and
 * okEndsDialog then judges the split time in the record.
 */
#include "settings/settings_dialog_logic.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "resources/resource_ids.h"

namespace {

struct CheckBox {
    int id;
    uint8_t CompileSettings::*flag;
};

// The order in which the dialog fills and reads its check boxes.
const CheckBox checkBoxes[] = {
    {IDC_SET_LOG, &CompileSettings::createLog},       {IDC_SET_TIMEOUT_ON, &CompileSettings::timeoutEnabled},
    {IDC_SET_SCRIPT, &CompileSettings::createScript}, {IDC_SET_SPLIT, &CompileSettings::splitSource},
    {IDC_SET_WAV, &CompileSettings::saveWav},         {IDC_SET_RANDOM, &CompileSettings::randomAccess},
    {IDC_SET_BENCHMARK, &CompileSettings::benchmark},
};

const int radioButtons[] = {IDC_SET_SAFE, IDC_SET_AUTOSMART, IDC_SET_AUTOSAFE};

constexpr int32_t maxSplitSeconds = 999998;

// The longest value, -2147483648, takes 11 characters and a terminator, so 16 bytes are enough.
void setNumber(SettingsControls& controls, int id, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    controls.setText(id, text);
}

}  // namespace

int32_t parseDecimal(const char* text) {
    // strtoll reads exactly this form (blanks, sign, digits) and saturates
    // instead of overflowing; the 32-bit ends are applied here.
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t clampTimeout(int32_t seconds) {
    if (seconds < minTimeoutSeconds) return minTimeoutSeconds;
    if (seconds > maxTimeoutSeconds) return maxTimeoutSeconds;
    return seconds;
}

// Called after readBackControls, so a refused OK leaves the typed values in the record and the
// dialog open.
bool okEndsDialog(const CompileSettings& settings) {
    if (settings.splitSource != 1) return true;
    return settings.splitSeconds > 0 && settings.splitSeconds <= maxSplitSeconds;
}

int radioForAudioMode(int32_t audioMode) {
    switch (audioMode) {
        case 0:
        case 3:
            return IDC_SET_AUTOSAFE;
        case 1:
            return IDC_SET_SAFE;
        case 2:
            return IDC_SET_AUTOSMART;
        default:
            return 0;
    }
}

void fillControls(const CompileSettings& settings, SettingsControls& controls) {
    // Only a flag of exactly 1 shows as checked; another nonzero value is shown clear and read
    // back as 0.
    for (const CheckBox& box : checkBoxes) controls.setChecked(box.id, settings.*box.flag == 1);
    // setChecked changes one control and leaves its group alone, so the three are cleared before
    // one is set; an unknown mode leaves them clear.
    for (int id : radioButtons) controls.setChecked(id, false);
    if (int radio = radioForAudioMode(settings.audioMode)) controls.setChecked(radio, true);
    setNumber(controls, IDC_SET_TIMEOUT, settings.timeoutSeconds);
    setNumber(controls, IDC_SET_SPLIT_TIME, settings.splitSeconds);
    controls.setText(IDC_SET_WAV_PATH, settings.wavPath);
}

void readBackControls(SettingsControls& controls, CompileSettings& settings) {
    for (const CheckBox& box : checkBoxes) settings.*box.flag = controls.isChecked(box.id) ? 1 : 0;
    // Later buttons win; with none checked the mode stays as it was.
    if (controls.isChecked(IDC_SET_SAFE)) settings.audioMode = 1;
    if (controls.isChecked(IDC_SET_AUTOSMART)) settings.audioMode = 2;
    // Mode 3 is shown by this button too, so it comes back as 0.
    if (controls.isChecked(IDC_SET_AUTOSAFE)) settings.audioMode = 0;

    char timeoutText[timeoutTextCapacity];
    controls.text(IDC_SET_TIMEOUT, timeoutText, timeoutTextCapacity);
    // Empty text parses to 0 and becomes 5; 1000 becomes 999.
    settings.timeoutSeconds = clampTimeout(parseDecimal(timeoutText));

    controls.text(IDC_SET_WAV_PATH, settings.wavPath, wavPathCapacity);

    char splitText[splitTextCapacity];
    controls.text(IDC_SET_SPLIT_TIME, splitText, splitTextCapacity);
    // Not clamped, so that okEndsDialog can see and refuse a 0 or a 999999.
    settings.splitSeconds = parseDecimal(splitText);
}
