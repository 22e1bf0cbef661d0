// Where the plug-in's audio window stands, as the client can tell it. With
// random access off the plug-in keeps the audio of the last 26 frames it has
// read, and answers a request from before them with silence that no reply
// tells from the export's own. Its status window shows the last audio frame
// read (control 1008) and the segment's last frame (control 1012), redrawn
// at most about every two seconds. A pull checks a reply only when it is
// silence: then the frame's audio may lie behind the window.
//
// The arithmetic is pure, for the native tests; AudioWindowWatch reads the
// status window (audio_window_watch.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A number as the status window shows it ("   105"); false for other text
// (a template's dashes, nothing).
bool statusNumber(const std::string& text, int32_t& value);

// True when every byte is 0: the silence of a reply from behind the window.
bool isSilence(const unsigned char* bytes, size_t count);

// The host's frame number of the segment's frame n, from the segment's
// last frame as shown and its frame count.
int64_t hostFrameOf(int32_t n, int32_t shownEndFrame, int32_t frameCount);

// True when the audio of host frame `frame` lies behind a window whose
// newest frame is lastRead: the window holds lastRead - 25 to lastRead.
bool behindWindow(int64_t frame, int32_t lastRead);

// The line a pull gives when it stops at such a frame.
std::string behindWindowText(int32_t n, int64_t hostFrame, int32_t lastRead, int32_t framesBefore);

// Tells, for frame n whose audio came back as silence, whether that audio
// lies behind the plug-in's window (AudioWindowWatch reads it).
class AudioWindowJudge {
public:
    virtual ~AudioWindowJudge() = default;
    virtual bool behind(int32_t n) = 0;
};
