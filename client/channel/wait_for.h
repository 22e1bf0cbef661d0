// What a long wait of the channel's client is for.
#pragma once

enum class WaitFor {
    channel,  // the mutex: another client's exchange is under way
    reply,
};

// What a progress line says a wait is for: "another client of this channel"
// for the mutex, `reply` otherwise.
const char* waitText(WaitFor what, const char* reply);
