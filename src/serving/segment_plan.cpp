#include "serving/segment_plan.h"

#include <cstdio>
#include <cstring>

#include "log/format_text.h"
#include "platform/platform.h"
#include "settings/compile_settings.h"

namespace {

// A script that cannot be created is skipped without a word: serving does
// not need it, and the status window shows the same command.
void writeClientScript(int32_t segment, const char* channelName, int32_t audioRate) {
    char path[24];
    std::snprintf(path, sizeof path, "c:\\part%d.trn", static_cast<int>(segment));
    std::FILE* file = platform::openFile(path, "w");
    if (file == nullptr) return;
    std::fprintf(file, "%s\n", formatText("IPCSource(\"%s\")", channelName));
    if (compileSettings().saveWav == 1) std::fputs(formatText("resampleaudio(%d)\n", audioRate), file);
    std::fclose(file);
}

}  // namespace

char* lowerBaseName(char* path, int capacity) {
    std::size_t length = strnlen(path, static_cast<std::size_t>(capacity));
    char* base = path;
    for (std::size_t i = 0; i < length; ++i) {
        if (path[i] == '\\') base = path + i + 1;
    }
    for (char* c = base; c < path + length; ++c) {
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c + 0x20);
    }
    return base;
}

void planSegments(const HostCallbacks& host, CompileRecord& record, const ExportFormat& format, SegmentPlan& plan) {
    const CompileSettings& settings = compileSettings();
    const char* lowered = lowerBaseName(record.outputPath, sizeof record.outputPath);
    // A longer file name is cut, so that the channel name and the script's
    // line both hold the same, whole name.
    char baseName[baseNameLimit + 1];
    std::size_t length = strnlen(lowered, baseNameLimit);
    std::memcpy(baseName, lowered, length);
    baseName[length] = '\0';

    int32_t splitStart[planSlots] = {0, 0, 0};
    plan.segmentCount = 1;
    if (settings.splitSource == 1) {
        plan.segmentCount = 2;
        splitStart[1] = settings.splitSeconds;
    }
    const int32_t first = record.firstFrame;
    const int32_t last = record.lastFrame;
    for (int32_t i = 0; i < plan.segmentCount; ++i) {
        char channelName[channelNameLimit + 1];
        std::snprintf(channelName, sizeof channelName, "%s%d", baseName, static_cast<int>(i));
        if (settings.createScript == 1) writeClientScript(i, channelName, record.audioRate);
        plan.channel[i].open(channelName, record, host);
        // A split point past the top of the frame numbers is held there (it
        // lies past the export's end) instead of wrapping to the bottom.
        plan.firstFrame[i] = saturateToInt32(int64_t{first} + format.secondsToFrames(splitStart[i]));
        plan.lastFrame[i] = i == plan.segmentCount - 1
                                ? last
                                : saturateToInt32(int64_t{first} + format.secondsToFrames(splitStart[i + 1]) - 1);
        plan.firstSample[i] = samplesInFramesWide(int64_t{plan.firstFrame[i]} - first, format.audioRate,
                                                  format.timebaseRate, format.timebaseScale);
    }
}
