// The serving phase of a compile call: builds the log, the status window,
// the audio and video servers and the idle watchdog, serves the planned
// segments one after the other, each on its own channel, until the user
// stops it or it stays idle too long, and tears everything down. Runs on
// the host's thread inside the compile call and keeps the host's windows
// alive by pumping the thread's messages while it waits.
#pragma once

#include <cstdint>

#include "serving/ipc_channel.h"
#include "serving/segment_plan.h"
#include "host_api/host_records.h"

class AudioServer;
class StatusWindow;
class VideoServer;

// Serves every segment of the plan and closes each channel when its segment
// ends. Returns 3.
int32_t serveSegments(const HostCallbacks& host, const CompileRecord& record, SegmentPlan& plan);

// What one request is answered with; the parts serveSegments builds.
struct RequestServers {
    const CompileRecord& record;
    StatusWindow& status;
    AudioServer& audio;
    VideoServer& video;
};

// Answers the request waiting in the channel's block, by its type, with the
// segment's first frame and first sample added to the client's numbers, and
// signals the reply.
void dispatchRequest(RequestServers& servers, IpcChannel& channel, int32_t firstFrame, int32_t lastFrame,
                     int64_t firstSample);

// The stream-information reply of one segment (request type 2). The audio
// fields are zero when no audio is exported or while it is being saved to
// the WAV file.
void writeInfoReply(IpcChannel& channel, const CompileRecord& record, int32_t firstFrame, int32_t lastFrame,
                    bool saveWav);
// The reply to a request of an unknown type: errorFlag 1 and the text
// "Illegal request\n" at the start of the payload.
void writeIllegalReply(IpcChannel& channel);
