#include "serving/serve_loop.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "log/diag_log.h"
#include "log/format_text.h"
#include "resources/resource_ids.h"
#include "serving/audio_server.h"
#include "serving/idle_watchdog.h"
#include "serving/status_window.h"
#include "serving/video_server.h"
#include "settings/compile_settings.h"
#include "host_api/selectors.h"
#include "host_api/export_format.h"

namespace {

const char illegalRequestText[] = "Illegal request\n";

// "Video frame" of a frame number in 64 bits: past the top of the 32-bit
// numbering (a client asking beyond an export that ends there) the number
// still fits 32 bits unsigned and is shown as it is.
const char* frameText(int64_t frame) {
    if (frame > std::numeric_limits<int32_t>::max() && frame <= std::numeric_limits<uint32_t>::max()) {
        return formatText("%6u", static_cast<uint32_t>(frame));
    }
    return formatText("%6d", saturateToInt32(frame));
}

}  // namespace

void dispatchRequest(RequestServers& s, IpcChannel& channel, int32_t firstFrame, int32_t lastFrame,
                     int64_t firstSample) {
    // The client may go on writing the block while this request is served:
    // everything below works on this one reading of its fields.
    const ClientRequest request = readClientRequest(*channel.view);
    const CompileSettings& settings = compileSettings();
    switch (request.type) {
        case requestVideoFrame: {
            // Counted in 64 bits: a frame past the top of the host's numbering
            // is past the export's end, not at the bottom of the timeline.
            const int64_t frame = int64_t{request.param1} + firstFrame;
            s.video.serveFrame(frame, channel);  // signals the reply itself
            s.status.setText(frameText(frame), IDC_STATUS_VIDEO);
            if (settings.saveWav == 1) {
                // The file ends with the export's last block, which a 32-bit
                // number always names.
                s.audio.catchUpWav(saturateToInt32(frame));
                s.status.setText(formatText("%6d", s.audio.lastBlockRead()), IDC_STATUS_AUDIO);
            }
            break;
        }
        case requestAudioSamples:
            s.audio.serveSamples(request.param1 + firstSample, request.param2, channel.payload(),
                                 channel.payloadBytes());
            s.status.setText(formatText("%6d", s.audio.lastBlockRead()), IDC_STATUS_AUDIO);
            channel.reply();
            break;
        case requestStreamInfo:
            writeInfoReply(channel, s.record, firstFrame, lastFrame, settings.saveWav == 1);
            channel.reply();
            break;
        default:
            writeIllegalReply(channel);
            channel.reply();
            break;
    }
}

namespace {

void serveSegment(RequestServers& s, IdleWatchdog& watchdog, SegmentPlan& plan, int32_t i) {
    const CompileSettings& settings = compileSettings();
    IpcChannel& channel = plan.channel[i];
    s.status.setText(settings.splitSource == 1 ? formatText("%6d", settings.splitSeconds) : "--------------",
                     IDC_STATUS_SPLIT);
    s.status.setText(formatText("IPCSource(\"%s\")", channel.name), IDC_STATUS_COMMAND);
    s.status.setText(formatText("%6d", plan.lastFrame[i]), IDC_STATUS_END);
    stopRequested = 0;
    for (;;) {
        uint32_t wait = channel.waitForRequest();
        s.status.tick();
        if (!watchdog.step(wait)) continue;
        if (wait != platform::waitRequest) {
            s.status.pumpMessages();
            if (stopRequested == 1) break;
        } else {
            dispatchRequest(s, channel, plan.firstFrame[i], plan.lastFrame[i], plan.firstSample[i]);
        }
        if (watchdog.expired()) break;
    }
}

}  // namespace

void writeInfoReply(IpcChannel& channel, const CompileRecord& record, int32_t firstFrame, int32_t lastFrame,
                    bool saveWav) {
    SharedBlock& block = *channel.view;
    storeShared(block, offsetof(SharedBlock, param1), channel.size);
    storeShared(block, offsetof(SharedBlock, param2), channel.size);
    // Counts that do not fit their 32-bit fields are held at the largest
    // value (a wrapped count would tell the client of a short or negative
    // stream): the client can then reach every frame and sample that the
    // fields can number.
    const int64_t frameCount = int64_t{lastFrame} - firstFrame + 1;
    block.frameCount = saturateToInt32(frameCount);
    block.rate = record.timebaseRate;
    block.scale = record.timebaseScale;
    if (record.videoEnabled != 0) {
        block.param3 = record.width;
        block.height = record.height;
        block.pixelType = pixelTypeBgra32;
    }
    if (record.audioEnabled != 0 && !saveWav) {
        block.audioRate = record.audioRate;
        block.stereo = record.stereo != 0 ? 1 : 0;
        block.sixteenBit = record.bitsPerSample == 16 ? 1 : 0;
        block.audioSampleCount = saturateToInt32(
            samplesInFramesWide(frameCount, record.audioRate, record.timebaseRate, record.timebaseScale));
    } else {
        block.audioRate = 0;
        block.audioSampleCount = 0;
        block.stereo = 0;
        block.sixteenBit = 0;
    }
}

void writeIllegalReply(IpcChannel& channel) {
    channel.view->errorFlag = 1;
    const auto room = static_cast<size_t>(std::max(channel.payloadBytes(), 0));
    const size_t bytes = std::min(sizeof illegalRequestText, room);
    std::memcpy(channel.payload(), illegalRequestText, bytes);
    if (bytes > 0) channel.payload()[bytes - 1] = '\0';
}

int32_t serveSegments(const HostCallbacks& host, const CompileRecord& record, SegmentPlan& plan) {
    DiagLog log;
    StatusWindow status;
    AudioServer audio(host, record, log);
    VideoServer video(host, record, log);
    IdleWatchdog watchdog(status);
    for (int32_t i = 0; i < plan.segmentCount; ++i) video.registerFrame(plan.firstFrame[i]);
    status.show();
    RequestServers servers{record, status, audio, video};
    for (int32_t i = 0; i < plan.segmentCount; ++i) {
        // A channel without a view (its open failed and told the user so)
        // has nothing a client could reach; its segment is skipped rather
        // than shown as served until the user stops it.
        if (plan.channel[i].view != nullptr) serveSegment(servers, watchdog, plan, i);
        plan.channel[i].close();
    }
    return resultCompileDone;
}
