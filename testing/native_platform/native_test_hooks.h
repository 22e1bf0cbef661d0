// Controls of the native platform implementation, for the unit tests only.
// Message boxes are recorded instead of shown, c:\ paths land in a directory
// of the test's choosing, the clocks can be set, and the channel's kernel
// objects live in this process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::test {

struct Message {
    std::string text;
    std::string caption;
};

// Every message box shown since the last clearMessages().
std::vector<Message>& messages();
void clearMessages();

// Paths that start with "c:\" or "C:\" are mapped to root + the rest, with
// backslashes turned into slashes. Default: the current directory.
void setFileRoot(const std::string& root);
std::string mapPath(const char* path);

// File faults for the next file opened in raw write mode ("wb"): its nth
// write or nth seek fails (1-based; 0 never), or its close does. The stream
// is unbuffered, so a failing write shows at that fwrite, unless `buffered`
// is set, in which case the writes collect and the fault shows at the flush
// (or the seek or close) that hands them to the file.
struct FileFaults {
    int failWrite = 0;
    int failSeek = 0;
    bool failClose = false;
    bool buffered = false;
};
void setFileFaults(const FileFaults& faults);
void clearFileFaults();

// A fixed clock: when set, secondsNow() and wallClock() return it.
void setClock(int32_t seconds, int32_t milliseconds);
void advanceClock(int32_t milliseconds);
void useRealClock();

// How long waitForRequest() waits before it reports a time-out, in ms
// (1000 as on Windows unless a test shortens it), and input to report:
// each call of postInput() makes one later wait return 1.
void setWaitMilliseconds(int milliseconds);
void postInput();
// Called by every waitForRequest on the waiting thread before it waits, so
// that a test can play the client in the serving thread itself: when the
// hook returns true (it has written the next request into the block), the
// wait returns 0 at once, as for a signalled request event; otherwise it
// waits as usual. Null turns it off.
void setWaitHook(bool (*hook)(void* context), void* context);

// Section objects still alive (for leak checks) and a client's view of a
// named section: null when no section of that name exists.
int liveObjects();
void* openSectionView(const char* name, std::size_t* bytes);
// The event with that name, or null; signal it as a client would.
void* findEvent(const char* name);
// Waits up to timeoutMs for the named event; true when it was signalled.
bool waitEvent(const char* name, int timeoutMs);

}  // namespace platform::test
