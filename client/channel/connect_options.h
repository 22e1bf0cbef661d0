// Which channel a command talks to, and how long it waits for it and for
// its replies.
#pragma once

#include <cstdint>
#include <string>

struct ConnectOptions {
    std::string channel;
    // Below 0 (the default): until the user stops the client; 0: one look.
    int32_t connectTimeoutMs = -1;
    // Below 0 (the default): as long as the serving process lives (a minute
    // where it cannot be found); 0: no limit; else at most this long.
    int32_t replyTimeoutMs = -1;
};
