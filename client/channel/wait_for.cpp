/*
 * Picks the words for a wait; reply comes back uncopied.
 */
#include "client/channel/wait_for.h"

const char* waitText(WaitFor what, const char* reply) {
    return what == WaitFor::channel ? "another client of this channel" : reply;
}
