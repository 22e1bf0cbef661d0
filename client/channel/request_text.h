// A request of the channel in words, for the messages about a reply that did
// not come: "the request for frame 120", "the request for the audio at
// sample 230400", "the request for the stream information"; a type the
// protocol does not know (the raw request command sends any) by its number.
#pragma once

#include <cstdint>
#include <string>

std::string requestText(int32_t requestType, int32_t param1);
