// The reference client's pull: the writer thread that writes frames while
// the next ones are asked for, and the progress line on stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "client/pull/frame_writer.h"
#include "client/pull/progress_line.h"
#include "client/pull/timeline_check.h"

namespace {

// Keeps what it is given; fails from frame failAt on.
struct RecordingSink : FrameSink {
    // The default of -1 matches no frame number used in these tests, so a sink built without an
    // argument accepts every frame.
    explicit RecordingSink(int32_t failAt = -1) : failAt(failAt) {}
    // Each call is recorded before the result is given, so the refused frame is in the lists too:
    // with failAt 2, numbers ends up as 0, 1, 2. The vectors have no lock of their own. The tests
    // therefore read them after finish() has returned or the writer is gone, and not while frames
    // are still being written.
    bool writeFrame(const PulledFrame& frame) override {
        threads.push_back(std::this_thread::get_id());
        numbers.push_back(frame.number);
        // hasPicture decides, not the size of the picture buffer: a frame without a picture may
        // still carry bytes there, and they must not be taken for output.
        pictures.push_back(frame.hasPicture ? frame.outputPicture() : std::vector<unsigned char>());
        audio.push_back(frame.audio);
        return frame.number != failAt;
    }
    // Counts the calls rather than setting a flag, so a test can tell one finish from two, for
    // example when finish() is called again or after a failed write.
    bool finishOutput() override {
        finished++;
        return true;
    }
    int32_t failAt;
    int finished = 0;
    std::vector<std::thread::id> threads;
    std::vector<int32_t> numbers;
    std::vector<std::vector<unsigned char>> pictures;
    std::vector<std::vector<unsigned char>> audio;
};

// Checks order, content and thread in one run. The sinks are declared outside the block that holds
// the writer, so they outlive it and can be read once its thread has no more use for them.
TEST(ClientFrameWriter, EveryFrameReachesEverySinkInOrderOnTheWriterThread) {
    RecordingSink video, wav;
    const int32_t frames = 50;  // many rounds of the three buffers
    {
        FrameWriter writer({&video, &wav});
        for (int32_t n = 0; n < frames; ++n) {
            PulledFrame* f = writer.frameToFill();
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(f->audio.empty()) << "a buffer comes back cleared";
            f->number = n;
            // Frames without a picture (no video) and of differing audio lengths.
            f->hasPicture = n % 7 != 3;
            // The picture bytes are set for every frame, also for 3, 10, 17 and so on where
            // hasPicture is false, so a writer that ignored the flag would show up in the
            // comparison below.
            f->picture.assign(6, static_cast<unsigned char>(n));
            // Lengths run 0, 1, 2, 3 and start again, so a recycled buffer meets a different
            // length. The values go from 100 to 149 while the picture bytes go from 0 to 49, so
            // the two cannot be mistaken for each other.
            f->audio.assign(static_cast<size_t>(n % 4), static_cast<unsigned char>(n + 100));
            writer.submit();
        }
        EXPECT_TRUE(writer.finish());
        EXPECT_EQ(writer.framesWritten(), frames);
        EXPECT_TRUE(writer.finish()) << "a second finish gives the same result";
    }
    for (const RecordingSink* sink : {&video, &wav}) {
        ASSERT_EQ(sink->numbers.size(), static_cast<size_t>(frames));
        EXPECT_EQ(sink->finished, 1);
        for (int32_t n = 0; n < frames; ++n) {
            EXPECT_EQ(sink->numbers[n], n);
            EXPECT_EQ(sink->pictures[n], n % 7 == 3 ? std::vector<unsigned char>()
                                                    : std::vector<unsigned char>(6, static_cast<unsigned char>(n)));
            EXPECT_EQ(sink->audio[n], std::vector<unsigned char>(n % 4, static_cast<unsigned char>(n + 100)));
            EXPECT_NE(sink->threads[n], std::this_thread::get_id());
        }
    }
}

// The first sink refuses frame 2. How far the filling loop gets depends on thread timing, so the
// count has an upper bound and no exact value: 2 + 1 + 3 = 6 frames out of the 100 it would
// otherwise fill.
TEST(ClientFrameWriter, AFailedWriteStopsThePullerWithinTheBuffersAndStillFinishesEverySink) {
    const int32_t failAt = 2;
    const size_t buffers = 3;
    RecordingSink failing(failAt), good;
    FrameWriter writer({&failing, &good}, buffers);
    int32_t filled = 0;
    for (int32_t n = 0; n < 100; ++n) {
        PulledFrame* f = writer.frameToFill();
        // A null buffer is how the puller learns that a write has failed; it must stop there and
        // neither fill nor submit anything.
        if (f == nullptr) break;
        f->number = n;
        writer.submit();
        filled++;
    }
    // The puller is never more than the buffers ahead of the writer.
    EXPECT_LE(filled, failAt + 1 + static_cast<int32_t>(buffers));
    EXPECT_FALSE(writer.finish());
    EXPECT_TRUE(writer.failed());
    // The count covers frames that every sink accepted: 0 and 1, but not the refused frame 2.
    EXPECT_EQ(writer.framesWritten(), failAt);
    // The good sink stands after the failing one and still gets frame 2, so a refusal ends the run
    // after the current frame has gone to every sink, not in the middle of it.
    EXPECT_EQ(good.numbers, (std::vector<int32_t>{0, 1, 2})) << "no frame after the failed one is written";
    EXPECT_EQ(failing.finished, 1);
    EXPECT_EQ(good.finished, 1);
}

// With a converter, every sink gets each picture converted, in order, by the
// puller straight from the served pixels, whatever their row length; a
// failed write still stops the puller within the buffers.
TEST(ClientFrameWriter, AConverterHandsOnEveryPictureConvertedInOrder) {
    // Width and height are odd, so the half-size chroma planes of 4:2:0 cannot divide them evenly.
    const PictureLayout layout(PixelFormat::yuv420p, 5, 3);
    const ColourCoefficients c = coefficientsFor(ColourMatrix::bt601, ColourRange::limited);
    // The reference differs from the converter under test in its last argument alone, 1 against 2,
    // and both must give the same bytes.
    PictureConverter reference(layout, c, 1, 1);
    for (int32_t failAt : {-1, 4}) {
        // Declared before the writer, which is handed a pointer to it, so it is destroyed after
        // the writer.
        PictureConverter converter(layout, c, 1, 2);
        RecordingSink sink(failAt);
        FrameWriter writer({&sink}, 3, &converter);
        std::vector<std::vector<unsigned char>> expected;
        int32_t filled = 0;
        for (int32_t n = 0; n < 40; ++n) {
            PulledFrame* f = writer.frameToFill();
            if (f == nullptr) break;
            f->number = n;
            // Rows as served: of 5 * 4 bytes and a gap that differs from frame to frame.
            const FrameShape shape{5, 3, 5 * 4 + 4 * (n % 3), 3 * (5 * 4 + 4 * (n % 3))};
            // The row length cycles through 20, 24 and 28 bytes. The gaps keep 0xEE, so a
            // converter that read them as pixels would differ from the reference, which sees the
            // gapless rows.
            std::vector<unsigned char> served(static_cast<size_t>(shape.frameBytes), 0xEE);
            std::vector<unsigned char> packed(5 * 3 * 4);
            for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<unsigned char>(n * 13 + i % 7);
            for (int32_t y = 0; y < 3; ++y) {
                std::copy_n(packed.begin() + y * 5 * 4, 5 * 4, served.begin() + y * shape.rowBytes);
            }
            // Frames 5, 14, 23 and 32 are submitted without takePicture and must reach the sink
            // with no picture. The test does not set hasPicture itself, so takePicture has to mark
            // the frame.
            const bool picture = n % 9 != 5;
            if (picture) writer.takePicture(served.data(), served.size(), shape);
            std::vector<unsigned char> converted;
            reference.convert(packed.data(), converted);
            expected.push_back(picture ? converted : std::vector<unsigned char>());
            writer.submit();
            filled++;
        }
        EXPECT_EQ(writer.finish(), failAt < 0);
        // The sink also records the frame it refuses, so a failure at frame 4 leaves five entries,
        // 0 to 4.
        const size_t written = failAt < 0 ? 40 : static_cast<size_t>(failAt + 1);
        ASSERT_EQ(sink.pictures.size(), written) << failAt;
        for (size_t n = 0; n < written; ++n) {
            EXPECT_EQ(sink.numbers[n], static_cast<int32_t>(n));
            EXPECT_EQ(sink.pictures[n], expected[n]) << "frame " << n;
        }
        if (failAt >= 0) {
            EXPECT_LE(filled, failAt + 1 + 3);
        }
        EXPECT_EQ(sink.finished, 1);
    }
}

// The picture of a reply as the writer's sinks get it: BGRA packed to
// gapless rows, or converted; rows that the payload does not hold come out
// as the packed frame has them, zeros, in either form.
TEST(ClientFrameWriter, APictureTakenFromAShortPayloadHasZerosForWhatIsMissing) {
    // Rows of 23 bytes hold 20 bytes of pixels and a gap of 3, 92 bytes in all. The three payloads
    // are the whole frame, 55 bytes (two rows and 9 bytes of the third) and nothing.
    const FrameShape shape{5, 4, 5 * 4 + 3, 4 * (5 * 4 + 3)};
    std::vector<unsigned char> served(static_cast<size_t>(shape.frameBytes));
    for (size_t i = 0; i < served.size(); ++i) served[i] = static_cast<unsigned char>(i * 7 + 1);
    const PictureLayout layout(PixelFormat::nv12, 5, 4);
    PictureConverter reference(layout, coefficientsFor(ColourMatrix::bt709, ColourRange::full), 1, 1);
    for (size_t available : {served.size(), size_t{2 * 23 + 9}, size_t{0}}) {
        std::vector<unsigned char> packed(5 * 4 * 4);
        packFrame(served.data(), available, shape, packed.data());
        std::vector<unsigned char> converted;
        // The reference converts the packed frame with its zeros in place, so missing pixels are
        // expected as converted black pixels and not as zero bytes in the output planes.
        reference.convert(packed.data(), converted);
        for (bool convert : {false, true}) {
            PictureConverter converter(layout, coefficientsFor(ColourMatrix::bt709, ColourRange::full), 1, 2);
            RecordingSink sink;
            FrameWriter writer({&sink}, 2, convert ? &converter : nullptr);
            // takePicture works on the buffer last handed out, so frameToFill has to come first
            // and submit last.
            writer.frameToFill()->number = 0;
            writer.takePicture(served.data(), available, shape);
            writer.submit();
            EXPECT_TRUE(writer.finish());
            ASSERT_EQ(sink.pictures.size(), 1u);
            EXPECT_EQ(sink.pictures[0], convert ? converted : packed) << available << (convert ? " converted" : "");
        }
    }
}

TEST(ClientFrameWriter, AFrameLeftUnsubmittedIsNotWritten) {
    RecordingSink sink;
    FrameWriter writer({&sink});
    writer.frameToFill()->number = 0;
    writer.submit();
    // The buffer of frame 1 is still out when finish() is called. That must neither block nor
    // count as a failure, and the half-filled frame must not reach the sink.
    writer.frameToFill()->number = 1;
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(sink.numbers, std::vector<int32_t>{0});
}

// The copy out of the section: gapless rows in one piece, a payload cut
// short (or a frame that does not fit) row by row with zeros for what is missing.
TEST(ClientFramePacking, GaplessRowsAndAShortPayload) {
    const FrameShape shape{3, 2, 12, 24};
    std::vector<unsigned char> served(24);
    for (size_t i = 0; i < served.size(); ++i) served[i] = static_cast<unsigned char>(i + 1);
    std::vector<unsigned char> packed(24, 0xEE);
    packFrame(served.data(), served.size(), shape, packed.data());
    EXPECT_EQ(packed, served);
    // The buffer still holds the whole frame from the call before. 17 bytes are the first row of
    // 12 and 5 bytes of the second; the last 7 must be overwritten with zeros, or the old values
    // 18 to 24 would remain.
    packFrame(served.data(), 17, shape, packed.data());
    std::vector<unsigned char> cut(served.begin(), served.begin() + 17);
    cut.resize(24, 0);
    EXPECT_EQ(packed, cut);
}

// The clock starts at 10000 ms, and a line is due once 1000 ms have passed since the start or the
// last line. At 11000 the rate is 25 frames in 1 s, and the 225 frames left take 225 / 25 = 9 s.
TEST(ClientProgress, PlainLinesOncePerSecond) {
    ProgressLine progress("pull", 250, false, 10000);
    EXPECT_EQ(progress.update(0, 10000), "");
    EXPECT_EQ(progress.update(10, 10999), "");
    EXPECT_EQ(progress.update(25, 11000), "pull: frame 25 of 250, 25.0 fps, 0:09 left\n");
    EXPECT_EQ(progress.update(30, 11500), "");
    EXPECT_EQ(progress.update(50, 12000), "pull: frame 50 of 250, 25.0 fps, 0:08 left\n");
    EXPECT_EQ(progress.finish("done, 250 frames and 480000 samples", 250, 20000),
              "pull: done, 250 frames and 480000 samples in 10.0 s, 25.0 fps\n");
}

// A terminal line is due sooner than a plain one: nothing at 100 ms, a line at 200 ms. The time
// left is rounded up, so one frame at 4995 fps still reads 0:01.
TEST(ClientProgress, OnATerminalOneLineRewritesItself) {
    ProgressLine progress("pull", 1000, true, 0);
    EXPECT_EQ(progress.update(1, 100), "");
    EXPECT_EQ(progress.update(999, 200), "\rpull: frame 999 of 1000, 4995.0 fps, 0:01 left");
    // A shorter line covers the rest of the longer one.
    EXPECT_EQ(progress.update(1000, 400), "\rpull: frame 1000 of 1000, 2500.0 fps, 0:00 left");
    // The line on screen has 47 characters and the final one 31, so 16 spaces wipe out the rest.
    EXPECT_EQ(progress.finish("done", 1000, 500), "\rpull: done in 0.5 s, 2000.0 fps" + std::string(16, ' ') + "\n");
    ProgressLine quick("verify", 3, true, 0);
    EXPECT_EQ(quick.finish("done", 3, 100), "verify: done in 0.1 s, 30.0 fps\n") << "nothing to cover";
}

// waiting takes the frame, how long the wait has lasted, what it is for and the current time. The
// length of the wait decides whether there is anything to say; the current time decides whether a
// line is due. Seconds are cut, not rounded: 35400 ms reads 35 s.
TEST(ClientProgress, ALongWaitSaysWhatItWaitsForAndHowLong) {
    const std::string render = "the editor to render it";
    ProgressLine plain("pull", 250, false, 0);
    EXPECT_EQ(plain.waiting(120, 999, render, 5000), "") << "not in the first second of a wait";
    EXPECT_EQ(plain.waiting(120, 35400, render, 40000),
              "pull: frame 120 of 250, waiting 35 s for the editor to render it\n");
    EXPECT_EQ(plain.waiting(120, 36000, render, 40600), "") << "once a second";
    EXPECT_EQ(plain.waiting(120, 36500, render, 41000),
              "pull: frame 120 of 250, waiting 36 s for the editor to render it\n");
    EXPECT_EQ(plain.update(121, 41500), "") << "the same clock as the frames' lines";
    EXPECT_EQ(plain.breakLine(), "") << "plain lines end themselves";

    ProgressLine terminal("verify", 3, true, 0);
    EXPECT_EQ(terminal.update(1, 300), "\rverify: frame 1 of 3, 3.3 fps, 0:01 left");
    EXPECT_EQ(terminal.waiting(1, 12000, render, 12300),
              "\rverify: frame 1 of 3, waiting 12 s for the editor to render it");
    EXPECT_EQ(terminal.waiting(1, 12100, render, 12400), "");
    EXPECT_EQ(terminal.waiting(1, 12300, "the editor to give its audio", 12600),
              "\rverify: frame 1 of 3, waiting 12 s for the editor to give its audio");
    // A message then starts on a line of its own, and the totals after it
    // cover nothing.
    EXPECT_EQ(terminal.breakLine(), "\n");
    // The first call left the cursor on a fresh line, so a second one has nothing to end.
    EXPECT_EQ(terminal.breakLine(), "");
    EXPECT_EQ(terminal.finish("stopped by the user after 1 frames", 1, 13000),
              "verify: stopped by the user after 1 frames in 13.0 s, 0.1 fps\n");
}

TEST(ClientProgress, StatesAndClockTexts) {
    ProgressLine progress("pull", 90000, false, 0);
    // With no time passed or no frame done there is no rate to divide by, so the text stops after
    // the frame count.
    EXPECT_EQ(progress.state(0, 0), "frame 0 of 90000");
    EXPECT_EQ(progress.state(0, 5000), "frame 0 of 90000");
    EXPECT_EQ(progress.state(25, 1000), "frame 25 of 90000, 25.0 fps, 59:59 left");
    // The 89976 frames left take 3749 s at 24 fps, which is 1:02:29. One frame more per second
    // brings it to 3599 s and keeps the hours out of the text.
    EXPECT_EQ(progress.state(24, 1000), "frame 24 of 90000, 24.0 fps, 1:02:29 left");
    // Hours appear from 3600 s on, and then the minutes get two digits. A negative time reads as
    // 0:00.
    const std::pair<int64_t, const char*> clocks[] = {{0, "0:00"},    {7, "0:07"},     {59, "0:59"},      {60, "1:00"},
                                                      {750, "12:30"}, {3599, "59:59"}, {3723, "1:02:03"}, {-5, "0:00"}};
    for (const auto& c : clocks) EXPECT_EQ(clockText(c.first), c.second) << c.first;
}

}  // namespace
