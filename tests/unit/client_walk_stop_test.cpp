// The pull's stop rules on the walk over a segment, with scripted replies: a
// filler frame, and the silence of audio the plug-in had passed, each stop
// the pull before anything of that frame is handed on, unless filler is
// allowed, when they are passed on and counted; serving that ended while a
// silence was judged keeps nothing of it; a pull for the audio alone asks
// for no picture.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "client/base/exit_codes.h"
#include "client/pull/frame_writer.h"
#include "client/pull/pull_visitor.h"
#include "client/pull/segment_walk.h"

namespace {

constexpr int32_t width = 4, height = 2, frames = 6;
constexpr int32_t audioRate = 250, rate = 25;  // 10 samples a frame
constexpr size_t sectionPayload = 4096;        // a frame, or a frame's audio, in one reply

// A segment served from a section the test fills: frames of the value of
// their number (or filler), audio of non-zero samples (or silence).
class ScriptedSegment : public ReplySource {
public:
    ScriptedSegment(std::set<int32_t> fillerFrames, std::set<int32_t> silentFrames)
        : fillerFrames_(std::move(fillerFrames)), silentFrames_(std::move(silentFrames)) {
        info_.blockSize = info_.blockSizeAgain = static_cast<int32_t>(sharedHeaderBytes + sectionPayload);
        info_.width = width;
        info_.height = height;
        info_.rate = rate;
        info_.scale = 1;
        info_.frameCount = frames;
        info_.pixelType = pixelTypeBgra32;
        info_.audioRate = audioRate;
        info_.audioSampleCount = frames * audioRate / rate;
        info_.stereo = 1;
        info_.sixteenBit = 1;
    }

    const ChannelInfo& info() const override { return info_; }
    int exchange(int32_t requestType, int32_t param1, int32_t param2) override {
        SharedBlock& b = block_();
        if (requestType == requestVideoFrame) {
            videoAsked.push_back(param1);
            b.param2 = width * 4;
            b.param3 = width * 4 * height;
            const bool filler = fillerFrames_.count(param1) > 0;
            std::memset(payload_(), filler ? 0x0A : param1 + 1, static_cast<size_t>(b.param3));
        } else {
            audioAsked.push_back(param1);
            const int32_t frame = param1 * rate / audioRate;
            const size_t bytes = static_cast<size_t>(param2) * info_.blockAlign();
            std::memset(payload_(), silentFrames_.count(frame) > 0 ? 0 : 0x40, bytes);
        }
        return exitOk;
    }
    const SharedBlock& block() const override { return *reinterpret_cast<const SharedBlock*>(section_.data()); }
    const unsigned char* payload() const override { return section_.data() + sharedHeaderBytes; }
    size_t payloadBytes() const override { return sectionPayload; }
    void endExchange() override {}
    int badReply(const ReplyCheck&) override { return exitBadReply; }
    void onWaiting(std::function<void(int64_t, WaitFor)>, std::function<void()>) override {}

    std::vector<int32_t> videoAsked;
    std::vector<int32_t> audioAsked;

private:
    SharedBlock& block_() { return *reinterpret_cast<SharedBlock*>(section_.data()); }
    unsigned char* payload_() { return section_.data() + sharedHeaderBytes; }

    ChannelInfo info_;
    const std::set<int32_t> fillerFrames_;
    const std::set<int32_t> silentFrames_;
    std::vector<unsigned char> section_ = std::vector<unsigned char>(sharedHeaderBytes + sectionPayload, 0);
};

// The plug-in's window as the status window would show it: the frames
// whose audio lies behind it.
struct ScriptedWindow : AudioWindowJudge {
    explicit ScriptedWindow(std::set<int32_t> behindFrames) : behindFrames(std::move(behindFrames)) {}
    bool behind(int32_t n) override {
        judged.push_back(n);
        return behindFrames.count(n) > 0;
    }
    std::set<int32_t> behindFrames;
    std::vector<int32_t> judged;
};

struct KeptFrames : FrameSink {
    bool writeFrame(const PulledFrame& frame) override {
        numbers.push_back(frame.number);
        audioBytes += frame.audio.size();
        return true;
    }
    bool finishOutput() override { return true; }
    std::vector<int32_t> numbers;
    size_t audioBytes = 0;
};

struct StopCase {
    const char* what;
    std::set<int32_t> filler;  // frames served as filler (0x0A)
    std::set<int32_t> silent;  // frames whose audio comes back as silence
    std::set<int32_t> behind;  // of those, the frames the window has passed
    bool allowFiller;
    bool servingEnds;  // serving has ended by the time a silence is judged
    // What the pull does:
    bool stopped;  // the visitor stopped the walk
    Filler stoppedBy;
    bool silentStop;
    bool endedWhileJudging;
    int32_t stoppedAt;
    int32_t framesKept;
    int32_t fillersPassed;
    int32_t silentPassed;
};

TEST(ClientWalkStops, FillerAndPassedAudioStopThePullUnlessAllowed) {
    const StopCase cases[] = {
        {"every frame rendered", {}, {}, {}, false, false, false, Filler::none, false, false, 0, frames, 0, 0},
        {"a filler frame", {3}, {}, {}, false, false, true, Filler::alreadyRead, false, false, 3, 3, 0, 0},
        {"a filler frame first", {0}, {}, {}, false, false, true, Filler::alreadyRead, false, false, 0, 0, 0, 0},
        {"filler allowed", {1, 4}, {}, {}, true, false, false, Filler::none, false, false, 0, frames, 2, 0},
        {"audio behind the window", {}, {2}, {2}, false, false, true, Filler::none, true, false, 2, 2, 0, 0},
        {"the export's own silence", {}, {2, 3}, {}, false, false, false, Filler::none, false, false, 0, frames, 0, 0},
        {"audio behind the window, allowed",
         {},
         {2},
         {2},
         true,
         false,
         false,
         Filler::none,
         false,
         false,
         0,
         frames,
         0,
         1},
        {"serving ended while a silence was judged",
         {},
         {4},
         {},
         false,
         true,
         true,
         Filler::none,
         false,
         true,
         0,
         4,
         0,
         0},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSegment segment(c.filler, c.silent);
        ScriptedWindow window(c.behind);
        KeptFrames kept;
        FrameWriter writer({&kept});
        PullVisitor visitor(writer, true, true, frames, c.allowFiller, &window, [&c] { return c.servingEnds; });
        ProgressLine progress("pull", frames, false, 0);
        bool stopped = false;
        const int code = walkSegment(
            segment, visitor, progress, WalkRange{}, [](const std::string&) {}, stopped);
        EXPECT_TRUE(writer.finish());
        EXPECT_EQ(stopped, c.stopped);
        EXPECT_EQ(code, c.stopped ? exitCannotWrite : exitOk);
        EXPECT_EQ(visitor.stoppedBy(), c.stoppedBy);
        EXPECT_EQ(visitor.silentStop(), c.silentStop);
        EXPECT_EQ(visitor.endedWhileJudging(), c.endedWhileJudging);
        if (c.stopped && !c.endedWhileJudging) EXPECT_EQ(visitor.stoppedAt(), c.stoppedAt);
        EXPECT_EQ(visitor.fillers(), c.fillersPassed);
        EXPECT_EQ(visitor.silentFrames(), c.silentPassed);
        // Nothing of the frame that stopped the pull is handed on: the
        // frames before it, whole.
        std::vector<int32_t> expected;
        for (int32_t n = 0; n < c.framesKept; ++n) expected.push_back(n);
        EXPECT_EQ(kept.numbers, expected);
        EXPECT_EQ(kept.audioBytes, static_cast<size_t>(c.framesKept) * 10 * 4);
        // Each silence is judged once, and only a silence.
        for (int32_t n : window.judged) EXPECT_EQ(c.silent.count(n), 1u) << n;
    }
}

TEST(ClientWalkStops, AnAudioOnlyPullAsksForNoPictureAndARangeOnlyItsFrames) {
    struct RangeCase {
        const char* what;
        bool wantsVideo;
        WalkRange range;
        std::vector<int32_t> video;  // the frames asked for
        std::vector<int32_t> audio;  // the first samples asked for
    };
    const RangeCase cases[] = {
        {"both tracks, every frame", true, {}, {0, 1, 2, 3, 4, 5}, {0, 10, 20, 30, 40, 50}},
        {"audio alone", false, {}, {}, {0, 10, 20, 30, 40, 50}},
        {"frames 2 to 3", true, {2, 3}, {2, 3}, {20, 30}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSegment segment({}, {});
        KeptFrames kept;
        FrameWriter writer({&kept});
        PullVisitor visitor(writer, c.wantsVideo, true, frames, false, nullptr, nullptr);
        ProgressLine progress("pull", frames, false, 0);
        bool stopped = false;
        EXPECT_EQ(walkSegment(
                      segment, visitor, progress, c.range, [](const std::string&) {}, stopped),
                  exitOk);
        EXPECT_TRUE(writer.finish());
        EXPECT_EQ(segment.videoAsked, c.video);
        EXPECT_EQ(segment.audioAsked, c.audio);
    }
}

}  // namespace
