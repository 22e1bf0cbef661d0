// The served segments of one compile call: one, or two when the export is
// split in time, each with its frame range, the audio sample at its start
// and its own channel named after the output file.
//
// Owned by runCompile on its stack frame; planSegments fills it before
// serving, serveSegments reads it, and its channels are destroyed last one
// first when the call returns. Host thread only.
#pragma once

#include <cstdint>

#include "serving/ipc_channel.h"
#include "host_api/host_records.h"
#include "host_api/export_format.h"

constexpr int planSlots = 3;
// A channel name and the client script's first line hold at most 99
// characters; "IPCSource(\"\")" takes 13 of the script line and the segment
// digit one more, so at most 85 characters of the base name are used.
constexpr int channelNameLimit = 99;
constexpr int baseNameLimit = 85;

struct SegmentPlan {
    int32_t segmentCount = 0;
    int32_t firstFrame[planSlots] = {};
    int32_t lastFrame[planSlots] = {};
    // Counted in 64 bits: a segment may start past sample 2^31 - 1 (a split
    // of a long export), and its client numbers its samples from there.
    int64_t firstSample[planSlots] = {};
    IpcChannel channel[planSlots];  // all constructed closed
};

// Lowers the letters A to Z of the file-name part of path (after the last
// backslash) in place and returns where that part starts.
char* lowerBaseName(char* path, int capacity);

// Plans the export in record with the loaded settings: lowers the base name
// in the record, writes a client script per segment when asked, opens one
// channel per segment and fills the frame ranges and first samples.
void planSegments(const HostCallbacks& host, CompileRecord& record, const ExportFormat& format, SegmentPlan& plan);
