#include "serving/ipc_channel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "log/format_text.h"

namespace {

const char openFailedText[] = "Unable to create IPC objects.  Try using a different file name.";
const char messageCaption[] = "Tarnello Premiere plugin";

void closeIfHeld(platform::Handle& handle) {
    if (handle != nullptr) platform::closeHandle(handle);
    handle = nullptr;
}

}  // namespace

int32_t channelBlockSize(const CompileRecord& record, int32_t largestAudioBlock) {
    // Formed in 64 bits so that a huge frame cannot wrap into a small
    // section that every later frame would overrun; a negative record value
    // counts as an empty payload, so the header always fits.
    int64_t frameBytes = int64_t{record.width} * record.height * 4;
    int64_t payload = std::max<int64_t>({frameBytes, largestAudioBlock, 0});
    int64_t total = payload + sharedHeaderBytes;
    if (total > std::numeric_limits<int32_t>::max()) return -1;
    return static_cast<int32_t>(total);
}

IpcChannel::~IpcChannel() {
    if (isOpen == 1) close();
}

int32_t IpcChannel::open(const char* channelName, const CompileRecord& record, const HostCallbacks& host) {
    // A longer name is cut to the field; the planner's names are far shorter.
    std::strncpy(name, channelName, channelNameCapacity - 1);
    name[channelNameCapacity - 1] = '\0';
    size = channelBlockSize(record, audioServices(host).getMaxAudioBlockSize(record.hostCookie));
    isOpen = 1;
    if (size > 0) {
        mutex = platform::createMutex(formatText(channelMutexPattern, name));
        requestEvent = platform::createEvent(formatText(channelRequestPattern, name));
        replyEvent = platform::createEvent(formatText(channelReplyPattern, name));
        mapping = platform::createSection(formatText(channelDataPattern, name), size);
    }
    if (mutex != nullptr && requestEvent != nullptr && replyEvent != nullptr && mapping != nullptr) {
        std::size_t mapped = 0;
        void* memory = platform::mapSection(mapping, &mapped);
        // A section that already existed under this name keeps its own size.
        // One smaller than this export's block cannot hold its frames, and
        // one that reads "TRNL" is being served by another export of the
        // same output name, whose block and client must not be taken over.
        // Either is refused like a channel that could not be created:
        // nothing is written into it, and the message tells the user what to
        // change. A section left "GONE" (a client still holds it) is reused.
        const bool inUse =
            memory != nullptr && mapped >= sizeof(int32_t) &&
            loadShared(*static_cast<const SharedBlock*>(memory), offsetof(SharedBlock, magic)) == sharedMagicOpen;
        if (memory != nullptr && mapped >= static_cast<std::size_t>(size) && !inUse) {
            view = static_cast<SharedBlock*>(memory);
            std::memset(view, 0, static_cast<std::size_t>(size));
            view->magic = sharedMagicOpen;
            view->version = sharedVersion;
            return 0;
        }
        if (memory != nullptr) platform::unmapSection(memory);
    }
    platform::showMessage(openFailedText, messageCaption);
    return -1;
}

uint32_t IpcChannel::waitForRequest() { return platform::waitForRequest(requestEvent); }

void IpcChannel::reply() {
    if (replyEvent != nullptr) platform::signalEvent(replyEvent);
}

void IpcChannel::close() {
    isOpen = 0;
    if (view != nullptr) view->magic = sharedMagicGone;
    closeIfHeld(mutex);
    closeIfHeld(requestEvent);
    closeIfHeld(replyEvent);
    if (view != nullptr) platform::unmapSection(view);
    view = nullptr;
    closeIfHeld(mapping);
}
