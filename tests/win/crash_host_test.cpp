// locks: drive_c desktop
// The editor killed in the middle of an export: the stand-in host ends
// itself (--die-at, TerminateProcess) at chosen calls of the plug-in, with
// WAV saving and the diagnostic log on. What it leaves is read by sox,
// ffmpeg and Python's wave module: each finds a valid file whose header
// counts every whole second of the audio served (the size updates), and
// decodes the synthetic timeline's samples; the file holds the rest of what
// was served after them; the log holds every line written before the kill.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "crash_readers.h"
#include "fault_export.h"
#include "support/serving_client.h"

namespace {

// 48 kHz stereo 16-bit at 25 fps: 1920 samples (7680 bytes) a frame, and a
// size update after every 25 blocks.
constexpr int64_t samplesPerBlock = 1920;
constexpr int64_t samplesPerSecond = 48000;

std::string logName(int n) { return "c:\\LogFile" + std::to_string(n) + ".log"; }

void removeLogs() {
    for (int n = 0; n < 16; ++n) std::remove(logName(n).c_str());
}

size_t countOf(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
    return n;
}

bool waitForFileText(const std::string& path, const std::string& text, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        if (wintest::readText(path).find(text) != std::string::npos) return true;
        Sleep(50);
    }
    return false;
}

// The client reads until the host dies under it: it notices within its
// reply time-out and says so.
void expectClientTimedOut(const fault::ClientRun& run) {
    EXPECT_EQ(run.exitCode, 4) << run.output;
    EXPECT_NE(run.output.find("no reply from channel"), std::string::npos) << run.output;
}

struct Moment {
    const char* name;
    const char* settings;                        // beyond WAV saving and the log
    const char* dieAt;                           // the host's option that kills it
    std::function<void(fault::Export&)> client;  // what happens until the host dies
    int64_t blocksServed;                        // audio blocks in the file at the kill
};

TEST(CrashHost, EveryMomentLeavesAValidWavFileAndAWholeLog) {
    const std::string quick = " --reply-timeout 5000";
    const Moment moments[] = {
        // As segment 0 starts serving (its end frame shown), with the WAV
        // file and the log created, and no request yet.
        {"BeforeTheFirstRequest", "timeouton=0", "--die-at-text \"1012=   149\"", [](fault::Export&) {}, 0},
        {"WhileServing", "timeouton=0", "--die-at video:20",
         [&](fault::Export& e) { expectClientTimedOut(fault::runClient("frames " + e.channel() + " --all" + quick)); },
         20},
        {"AfterSizeUpdates", "timeouton=0", "--die-at video:60",
         [&](fault::Export& e) { expectClientTimedOut(fault::runClient("frames " + e.channel() + " --all" + quick)); },
         60},
        {"InTheSecondSegment", "timeouton=0 splitsource=1 split=2", "--die-at video:80",
         [&](fault::Export& e) {
             fault::ClientRun first = fault::runClient("frames " + e.channel(0) + " --all");
             EXPECT_EQ(first.exitCode, 0) << first.output;
             ASSERT_TRUE(e.clickStop());
             ASSERT_TRUE(waitForFileText(e.dir() + "\\texts.log", e.channel(1), 60000)) << "segment 1 serves";
             expectClientTimedOut(fault::runClient("frames " + e.channel(1) + " --all" + quick));
         },
         80},
        // Frame 0, then frame 100: once frame 100 is answered the file
        // catches up with blocks 1 to 100, and the host dies as it renders
        // block 70.
        {"InTheCatchUpAfterAForwardJump", "timeouton=0", "--die-at audio:70",
         [&](fault::Export& e) {
             fault::ClientRun run = fault::runClient("frames " + e.channel() + " --list 0,100 --verify" + quick);
             EXPECT_EQ(run.exitCode, 0) << run.output;
         },
         70},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.name);
        removeLogs();
        const std::string dir = wintest::scratchDir(std::string("crash_host_") + m.name);
        const std::string wavPath = dir + "\\saved.wav";
        DeleteFileA(wavPath.c_str());
        fault::Export served(std::string("Crash") + m.name,
                             std::string("log=1 wav=1 wavpath=") + wintest::quote(wavPath) + " " + m.settings,
                             std::string("--width 32 --height 24 --first 0 --last 149 ") + m.dieAt);
        if (m.blocksServed > 0) {
            ASSERT_NE(served.statusWindow(), nullptr) << served.output();
        }
        m.client(served);
        ASSERT_TRUE(served.host().wait(60000)) << served.output();
        EXPECT_EQ(served.host().exitCode(), 99) << served.output();
        EXPECT_NE(served.output().find("host dies at"), std::string::npos) << served.output();
        EXPECT_EQ(served.output().find("compile result"), std::string::npos) << "the compile never returned";

        // The header counts the whole seconds served; the file holds them
        // and at most the rest of what was served (what the plug-in's
        // run-time library still held in its buffer is gone with it).
        const int64_t servedSamples = m.blocksServed * samplesPerBlock;
        const int64_t counted = servedSamples / samplesPerSecond * samplesPerSecond;
        std::vector<unsigned char> bytes = wintest::readBytes(wavPath);
        ASSERT_GE(bytes.size(), 44u + static_cast<size_t>(counted) * 4);
        EXPECT_LE(bytes.size(), 44u + static_cast<size_t>(servedSamples) * 4);
        const size_t held = (bytes.size() - 44) / 4 * 4;
        EXPECT_EQ(crash::wrongSampleBytes(bytes.data() + 44, held, 0, 16, 2), 0)
            << "what the file holds is served audio";

        crash::Reading reading = crash::readWav(dir, "saved.wav");
        ASSERT_EQ(reading.readers.size(), 3u) << reading.output;
        for (const crash::Reader& r : reading.readers) {
            SCOPED_TRACE(r.name);
            // ffmpeg takes a data size of 0 for "unknown" and reads to the
            // end of the file: in the first second it finds what is there.
            const int64_t expected = counted == 0 && r.name == "ffmpeg" ? static_cast<int64_t>(held / 4) : counted;
            EXPECT_EQ(r.samples, expected) << reading.output;
            EXPECT_EQ(r.bytes.size(), static_cast<size_t>(expected) * 4) << reading.output;
            EXPECT_EQ(crash::wrongSampleBytes(r.bytes.data(), r.bytes.size(), 0, 16, 2), 0) << reading.output;
        }

        // Every line written before the kill: one per block read, the last
        // the block before the one the host died in; no closing block.
        const std::string log = wintest::readText(logName(0));
        EXPECT_NE(log.find("Time Started :"), std::string::npos) << log;
        EXPECT_EQ(countOf(log, "AudioFrame read (Readframe="), static_cast<size_t>(m.blocksServed)) << log;
        if (m.blocksServed > 0) {
            EXPECT_NE(log.find("AudioFrame read (Readframe=" + std::to_string(m.blocksServed - 1) + ")\r\n"),
                      std::string::npos)
                << log;
        }
        EXPECT_EQ(log.find("Time Closed"), std::string::npos) << log;
        EXPECT_FALSE(wintest::fileExists(logName(1)));
    }
    removeLogs();
}

}  // namespace
