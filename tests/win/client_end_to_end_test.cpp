// End to end: the stand-in host loads the real plug-in and serves a small
// synthetic export; the reference client, in a process of its own, connects
// by the channel's name and reads it. Serving ends as a user ends it: by the
// idle time-out, or with the status window's "Stop serving" button.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "support/serving_client.h"
#include "support/test_support.h"
#include "common/synthetic_timeline.h"

namespace {

// Settings that keep drive C out of it (no client script) and end an idle
// segment about six seconds after its last request: a client that a loaded
// machine keeps waiting between two requests is not taken for gone.
const char idleTimeOut[] = "script=0 timeouton=1 timeout=5";

// One export, served by a host process for the length of a test.
class ServedExport {
public:
    // name: the output file's base name without extension; hostOptions and
    // settings (make-block key=value pairs) as the host takes them.
    ServedExport(const std::string& name, const std::string& hostOptions, const std::string& settings = idleTimeOut)
        : dir_(wintest::scratchDir(name)), name_(name) {
        const std::string block = dir_ + "\\settings.block";
        int code = -1;
        std::string made = wintest::run(
            wintest::quote(wintest::hostPath()) + " make-block " + wintest::quote(block) + " " + settings, &code);
        EXPECT_EQ(code, 0) << made;
        host_.reset(new wintest::ChildProcess(wintest::quote(wintest::hostPath()) + " compile " +
                                              wintest::quote(wintest::pluginPath()) + " --block " +
                                              wintest::quote(block) + " --output " +
                                              wintest::quote("C:\\Exports\\" + name + ".AVI") + " " + hostOptions));
        EXPECT_TRUE(host_->started());
    }

    // The plug-in names the channel after the lowered file name and the segment.
    std::string channel(int segment = 0) const {
        std::string lowered = name_;
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
        return lowered + ".avi" + std::to_string(segment);
    }
    const std::string& dir() const { return dir_; }

    // Waits for the compile call to return, as it does once serving has ended.
    void expectEnd(int timeoutMs = 60000) {
        ASSERT_TRUE(host_->wait(timeoutMs)) << host_->output();
        EXPECT_NE(host_->output().find("compile result 3"), std::string::npos) << host_->output();
    }

    // Waits for the host's status window: the plug-in shows it once the
    // channel is open, so a client started afterwards finds the channel at once.
    bool waitForServing() const {
        for (int waited = 0; waited < 60000; waited += 50) {
            if (statusWindow() != nullptr) return true;
            Sleep(50);
        }
        return false;
    }

    // Clicks "Stop serving" in the host's status window.
    bool pressStopServing() {
        for (int waited = 0; waited < 20000; waited += 50) {
            HWND status = statusWindow();
            if (status != nullptr) return PostMessageA(GetDlgItem(status, IDOK), BM_CLICK, 0, 0) != 0;
            Sleep(50);
        }
        return false;
    }

private:
    struct Search {
        DWORD processId;
        HWND found;
    };

    static BOOL CALLBACK match(HWND window, LPARAM context) {
        auto* search = reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        char caption[64] = {};
        GetWindowTextA(window, caption, sizeof caption);
        if (owner == search->processId && IsWindowVisible(window) && std::strcmp(caption, "Premiere Plugin") == 0) {
            search->found = window;
            return FALSE;
        }
        return TRUE;
    }

    // The status window of this host process (other tests' hosts have their own).
    HWND statusWindow() const {
        Search search{host_->processId(), nullptr};
        EnumWindows(match, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    std::string dir_;
    std::string name_;
    std::unique_ptr<wintest::ChildProcess> host_;
};

using wintest::ClientRun;
using wintest::runClient;

TEST(ClientEndToEnd, InfoOfAServedExport) {
    ServedExport served("E2E Info", "--width 64 --height 48 --first 0 --last 9");
    // Started before the channel is there, the client would say first that it waits for it.
    ASSERT_TRUE(served.waitForServing());
    ClientRun r = runClient("info " + wintest::quote(served.channel()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The payload holds the larger of a frame (64 x 48 x 4) and an audio block (1920 x 4).
    EXPECT_EQ(r.output,
              "blockSize 12348\nwidth 64\nheight 48\nrate 25\nscale 1\nframeCount 10\npixelType 19\n"
              "audioRate 48000\naudioSampleCount 19200\nstereo 1\nsixteenBit 1\nerrorFlag 0\n");
    served.expectEnd();
}

TEST(ClientEndToEnd, VerifyFindsEveryFrameAndAllAudioAsTheHostRenderedThem) {
    struct Case {
        const char* name;
        const char* hostOptions;
        const char* clientOptions;
        const char* samples;
    };
    const Case cases[] = {
        {"e2e_verify_pal", "--width 64 --height 48 --first 0 --last 9", "", "19200"},
        {"e2e_verify_ntsc",
         "--width 30 --height 20 --first 100 --last 109 --rate 30000 --scale 1001 --audio-rate 44100 "
         "--channels 1 --own-buffer",
         "--first-frame 100", "14714"},
    };
    for (const Case& c : cases) {
        ServedExport served(c.name, c.hostOptions);
        ClientRun r = runClient("verify " + served.channel() + " " + c.clientOptions);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find("verify frames ok 10 mismatched 0\n"), std::string::npos) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(std::string("verify samples ok ") + c.samples + " mismatched 0\n"), std::string::npos)
            << c.name << "\n"
            << r.output;
        served.expectEnd();
    }
}

TEST(ClientEndToEnd, PullWritesTheFramesAndTheAudioByteForByte) {
    const int32_t w = 64, h = 48, frames = 10, samples = 19200;
    ServedExport served("e2e_pull", "--width 64 --height 48 --first 0 --last 9");
    const std::string video = served.dir() + "\\video.bgra";
    const std::string wav = served.dir() + "\\audio.wav";
    ClientRun r =
        runClient("pull " + served.channel() + " --video " + wintest::quote(video) + " --wav " + wintest::quote(wav));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("-f rawvideo -pix_fmt bgra -s 64x48 -r 25/1"), std::string::npos) << r.output;

    std::vector<unsigned char> expectedVideo;
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                uint32_t p = synthetic::pixel(f, x, y);
                const auto* bytes = reinterpret_cast<const unsigned char*>(&p);
                expectedVideo.insert(expectedVideo.end(), bytes, bytes + 4);
            }
        }
    }
    EXPECT_TRUE(wintest::readBytes(video) == expectedVideo);

    std::vector<unsigned char> file = wintest::readBytes(wav);
    ASSERT_EQ(file.size(), 44u + samples * 4u);
    auto field = [&](size_t at, size_t width) {
        uint32_t v = 0;
        for (size_t i = 0; i < width; ++i) v |= uint32_t{file[at + i]} << (8 * i);
        return v;
    };
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(field(4, 4), 36u + samples * 4u);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(field(20, 2), 1u);      // PCM
    EXPECT_EQ(field(22, 2), 2u);      // channels
    EXPECT_EQ(field(24, 4), 48000u);  // rate
    EXPECT_EQ(field(28, 4), 192000u);
    EXPECT_EQ(field(32, 2), 4u);
    EXPECT_EQ(field(34, 2), 16u);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(field(40, 4), samples * 4u);
    size_t wrong = 0;
    for (int32_t s = 0; s < samples; ++s) {
        for (int32_t b = 0; b < 4; ++b) {
            if (file[44 + s * 4 + b] != synthetic::sampleByte(s, 16, 2, b)) wrong++;
        }
    }
    EXPECT_EQ(wrong, 0u);
    served.expectEnd();
}

// The second segment of a split export numbers its frames and samples from
// its own start; sample 0 of the export lies 5 frames (48000 samples) before.
// Both channels exist from the start. The second segment's client is started
// first, and its info request is pending on its channel before the first
// segment's client starts: the first segment ends by its time-out, and the
// second one, which inherits the idle count, finds that request at once.
TEST(ClientEndToEnd, BothSegmentsOfASplitExport) {
    ServedExport served("e2e_split", "--width 64 --height 48 --first 0 --last 9 --rate 5 --scale 1",
                        std::string(idleTimeOut) + " splitsource=1 split=1");
    wintest::ChildProcess second(wintest::quote(wintest::clientPath()) + " verify " + served.channel(1) +
                                 " --first-frame 5 --export-first 0 --connect-timeout 60000 --reply-timeout 120000");
    ASSERT_TRUE(second.started());
    wintest::ChannelClient secondChannel;
    ASSERT_TRUE(secondChannel.connect(served.channel(1), 60000));
    ASSERT_TRUE(secondChannel.waitPendingRequest(requestStreamInfo, 60000)) << second.output();

    ClientRun first = runClient("verify " + served.channel(0));
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("verify frames ok 5 mismatched 0\nverify samples ok 48000 mismatched 0\n"),
              std::string::npos)
        << first.output;
    ASSERT_TRUE(second.wait(120000));
    EXPECT_EQ(second.exitCode(), 0) << second.output();
    EXPECT_NE(second.output().find("verify frames ok 5 mismatched 0\nverify samples ok 48000 mismatched 0\n"),
              std::string::npos)
        << second.output();
    served.expectEnd();
}

// A client that keeps reading while the user stops serving: the plug-in
// closes the channel, and the client reports "GONE" with its exit code.
TEST(ClientEndToEnd, StopServingWhileAClientReadsEndsItWithGone) {
    ServedExport served("e2e_stop", "--width 64 --height 48 --first 0 --last 9", "script=0 timeouton=0");
    wintest::ChildProcess reader(wintest::quote(wintest::clientPath()) + " audio " + served.channel() +
                                 " --first 0 --count 1000 --step 0 --times 100000000");
    ASSERT_TRUE(reader.started());
    for (int waited = 0; waited < 30000 && reader.output().find("payload OK") == std::string::npos; waited += 50) {
        Sleep(50);
    }
    ASSERT_NE(reader.output().find("audio first 0 count 1000 bytes 4000 payload OK"), std::string::npos)
        << reader.output();
    ASSERT_TRUE(served.pressStopServing());
    ASSERT_TRUE(reader.wait(30000));
    const std::string output = reader.output();
    EXPECT_EQ(reader.exitCode(), 3) << output.substr(output.size() > 300 ? output.size() - 300 : 0);
    EXPECT_NE(reader.output().find("is GONE"), std::string::npos);
    served.expectEnd();
}

}  // namespace
