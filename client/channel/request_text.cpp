/*
 * Words a request for messages, choosing by its type whether param1 appears as a frame, as a
 * sample position or not at all.
 */
#include "client/channel/request_text.h"

#include "common/shared_block.h"

std::string requestText(int32_t requestType, int32_t param1) {
    switch (requestType) {
        case requestVideoFrame:
            return "the request for frame " + std::to_string(param1);
        case requestAudioSamples:
            return "the request for the audio at sample " + std::to_string(param1);
        case requestStreamInfo:
            return "the request for the stream information";
        default:
            // param1 is left out, since its meaning depends on the type.
            return "request type " + std::to_string(requestType);
    }
}
