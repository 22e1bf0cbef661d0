// pull ... -- ENCODER: the client starts the encoder with its standard input
// on the stream and exits with a code that tells the truth about the whole
// encode, its last line saying whose code it is; an encoder that cannot be
// started (not found, or a program of the system that under Wine would not
// read the pipe) is refused before the channel is asked for anything; and
// an output file that exists is kept unless -y is given. The real client
// against the stand-in host serving the real plug-in, with a stand-in
// encoder (fake-encoder.exe) in a process of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/serving_client.h"
#include "support/test_support.h"

namespace {

const char settings[] = "timeouton=1 timeout=600";

std::string fakeEncoder() { return wintest::testProgramPath("fake-encoder"); }

using wintest::ClientRun;
using wintest::runClient;

// The last line of a run's output.
std::string lastLine(const std::string& output) {
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

// An export of 20 frames (small unless size says otherwise), served once it is there.
struct Served {
    Served(const std::string& name, const std::string& more, const std::string& size = "--width 32 --height 24")
        : host(name, std::string(settings) + " " + more,
               size + " --first 0 --last 19 --output C:\\Exports\\" + name + ".avi"),
          channel(lowered(name) + ".avi0") {
        wintest::ChannelClient ready;
        EXPECT_TRUE(ready.connect(channel)) << host.process().output();
    }
    static std::string lowered(std::string text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
        return text;
    }
    std::string path(const std::string& file) const { return host.dir() + "\\" + file; }
    wintest::ServingHost host;
    std::string channel;
};

TEST(ClientEncoder, TheExitCodeIsTheEncodersWhenThePullSucceeded) {
    Served served("EncoderRuns", "random=1");
    // The stream as a file, to compare what the encoder got with.
    ClientRun direct = runClient("pull " + served.channel + " --stream " + wintest::quote(served.path("direct.nut")));
    ASSERT_EQ(direct.exitCode, 0) << direct.output;
    const std::vector<unsigned char> stream = wintest::readBytes(served.path("direct.nut"));
    ASSERT_GT(stream.size(), 20u * 32 * 24 * 4);

    struct Case {
        const char* name;
        const char* encoderArgs;  // after OUT
        int exitCode;
        bool wholeStream;
    };
    const Case cases[] = {
        {"both fine", "0", 0, true},
        {"encoder fails at the end", "42", 42, true},
        {"encoder leaves after 1000 bytes", "5 1000", 5, false},
    };
    for (const Case& c : cases) {
        const std::string out = served.path(std::string("encoded ") + c.encoderArgs + ".nut");
        ClientRun r = runClient("pull " + served.channel + " --stream - --container nut -- " +
                                wintest::quote(fakeEncoder()) + " " + wintest::quote(out) + " " + c.encoderArgs);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.output;
        const std::vector<unsigned char> encoded = wintest::readBytes(out);
        if (c.wholeStream) {
            EXPECT_TRUE(encoded == stream) << c.name << ": " << encoded.size() << " bytes of " << stream.size();
            EXPECT_NE(r.output.find("pull: done, 20 frames"), std::string::npos) << c.name << "\n" << r.output;
        } else {
            EXPECT_EQ(encoded.size(), 1000u) << c.name;
        }
        if (c.exitCode != 0) {
            EXPECT_NE(r.output.find("exited with code " + std::to_string(c.exitCode)), std::string::npos)
                << c.name << "\n"
                << r.output;
            // The encoder's code: the last line says so.
            EXPECT_EQ(lastLine(r.output), "tarnello-client: the encoder " + fakeEncoder() + " exited with code " +
                                              std::to_string(c.exitCode))
                << c.name << "\n"
                << r.output;
        }
    }
    ClientRun missing = runClient("pull " + served.channel + " --stream - -- C:\\no\\such-encoder.exe -i -");
    EXPECT_EQ(missing.exitCode, 10) << missing.output;
    EXPECT_NE(missing.output.find("cannot start the encoder C:\\no\\such-encoder.exe: not found (error "),
              std::string::npos)
        << missing.output;
    // A file that says "MZ" but is no program: the system's own words.
    const std::string bad = served.path("bad encoder.exe");
    ASSERT_TRUE(wintest::writeBytes(bad, "MZ and nothing more", 19));
    ClientRun refused = runClient("pull " + served.channel + " --stream - -- " + wintest::quote(bad) + " -i -");
    EXPECT_EQ(refused.exitCode, 10) << refused.output;
    const std::string refusal = lastLine(refused.output);
    EXPECT_EQ(refusal.rfind("tarnello-client: cannot start the encoder " + bad + ": ", 0), 0u) << refusal;
    EXPECT_EQ(refusal.substr(refusal.size() - 12), " (error 193)") << refusal;
    EXPECT_EQ(refusal.find("not found"), std::string::npos) << refusal;
    ClientRun noStdout = runClient("pull " + served.channel + " --wav x.wav -- encoder");
    EXPECT_EQ(noStdout.exitCode, 5) << noStdout.output;
    EXPECT_NE(served.host.finish().find("compile result 3"), std::string::npos);
}

// With random access off a pull after another client's reads gets filler
// frames: the pull fails, and its own code wins over the encoder's 0.
TEST(ClientEncoder, TheExitCodeIsThePullsWhenThePullFailed) {
    Served served("EncoderFiller", "random=0");
    // Another client has read up to frame 5.
    ClientRun first = runClient("frames " + served.channel + " --list 5");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const std::string out = served.path("second.nut");
    ClientRun second = runClient("pull " + served.channel + " --stream - -- " + wintest::quote(fakeEncoder()) + " " +
                                 wintest::quote(out) + " 0");
    EXPECT_EQ(second.exitCode, 7) << second.output;
    EXPECT_NE(second.output.find("came back as a filler frame"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("fake-encoder: "), std::string::npos) << "the encoder ran to its end";
    // The client's code, not the encoder's: the last line says so.
    EXPECT_EQ(lastLine(second.output), "tarnello-client: exit code 7 (filler) is the client's own; the encoder " +
                                           fakeEncoder() + " exited with code 0")
        << second.output;
    EXPECT_NE(served.host.finish().find("compile result 3"), std::string::npos);
}

// An encoder that leaves before it has read the stream (ffmpeg with an
// option it does not know) while the client is still writing frames larger
// than the pipe holds: the client waits for its end, its words come before
// the client's last line, and the exit code is the encoder's.
TEST(ClientEncoder, AnEncoderThatLeavesEarlyIsWaitedForAndItsCodeReturned) {
    // 20 frames of 640x480, 1.2 MB each: more than the pipe's 1 MB.
    Served served("EncoderLeaves", "random=1", "--width 640 --height 480");
    const std::string out = served.path("left.nut");
    ClientRun r = runClient("pull " + served.channel + " --stream - -- " + wintest::quote(fakeEncoder()) + " " +
                            wintest::quote(out) + " 8 0");
    EXPECT_EQ(r.exitCode, 8) << r.output;
    const size_t encoderSaid = r.output.find("fake-encoder: 0 bytes");
    EXPECT_NE(encoderSaid, std::string::npos) << r.output;
    EXPECT_LT(encoderSaid, r.output.rfind("tarnello-client: ")) << r.output;
    EXPECT_EQ(lastLine(r.output), "tarnello-client: the encoder " + fakeEncoder() + " exited with code 8") << r.output;
    // Why the pull stopped, before that (at the stream's header or at a
    // frame, whichever the encoder's end came before).
    const size_t cannot = r.output.find("tarnello-client: cannot write ");
    ASSERT_NE(cannot, std::string::npos) << r.output;
    const std::string line = r.output.substr(cannot, r.output.find('\n', cannot) - cannot);
    const std::string why = ": the program reading the pipe has closed it";
    EXPECT_TRUE(line.size() > why.size() && line.compare(line.size() - why.size(), why.size(), why) == 0) << line;
    EXPECT_EQ(r.output.find("pull: done"), std::string::npos) << r.output;
    EXPECT_NE(served.host.finish().find("compile result 3"), std::string::npos);
}

// Refused before the channel is asked for anything: the channel named is not
// served and is looked for once, so a client that looked first would end
// with 2.
TEST(ClientEncoder, AnEncoderThatCannotStartIsRefusedBeforeThePullWithItsOwnCode) {
    const std::string dir = wintest::scratchDir("EncoderRefused");
    const std::string script = dir + "\\encode.sh";
    ASSERT_TRUE(wintest::writeBytes(script, "#!/bin/sh\ncat > /dev/null\n", 25));
    struct Case {
        const char* name;
        std::string encoder;  // after --, as the command line gives it
        std::string said;     // in the client's line
    };
    const Case cases[] = {
        {"a bare name not found", "no-such-encoder-34 -i -",
         "tarnello-client: cannot start the encoder no-such-encoder-34: not found (error 2); a name without a folder "
         "is looked for, with \".exe\" added, in the client's folder, the current folder, the system's folders and "
         "PATH\n"},
        {"a path not found", "C:\\no\\such\\encoder.exe -i -",
         "tarnello-client: cannot start the encoder C:\\no\\such\\encoder.exe: not found (error "},
        {"the shell", "/bin/sh -c \"exit 3\"",
         "tarnello-client: the encoder /bin/sh (Z:\\bin\\sh) is not a Windows program (its file does not begin with "
         "\"MZ\"): under Wine a program of the system started by the client reads its own standard input, not the "
         "client's pipe, so it would never see the stream. Give a Windows encoder after --, or pipe the stream into "
         "it through the shell: pull encoder_refused.avi0 --stream - | /bin/sh -c 'exit 3'\n"},
        {"the system's ffmpeg", "/usr/bin/ffmpeg -i - -c:v libx264 \"my clip.mp4\"",
         "through the shell: pull encoder_refused.avi0 --stream - | /usr/bin/ffmpeg -i - -c:v libx264 'my "
         "clip.mp4'\n"},
        {"a script", wintest::quote(script) + " x", "(" + script + ") is not a Windows program"},
    };
    for (const Case& c : cases) {
        ClientRun r = runClient("pull encoder_refused.avi0 --connect-timeout 0 --stream - -- " + c.encoder);
        EXPECT_EQ(r.exitCode, 10) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << c.name << "\n" << r.output;
        EXPECT_EQ(r.output.find("no channel"), std::string::npos) << c.name << "\n" << r.output;
    }
}

TEST(ClientEncoder, AnOutputFileThatExistsIsKeptWithoutMinusY) {
    Served served("EncoderKeep", "random=1");
    const std::string wav = served.path("kept audio.wav");
    ASSERT_TRUE(wintest::writeBytes(wav, "earlier", 7));
    ClientRun kept = runClient("pull " + served.channel + " --wav " + wintest::quote(wav));
    EXPECT_EQ(kept.exitCode, 1) << kept.output;
    EXPECT_NE(kept.output.find(wav + " exists; give -y (or --overwrite) to write over it"), std::string::npos)
        << kept.output;
    EXPECT_EQ(wintest::readText(wav), "earlier");
    for (const char* option : {"-y", "--overwrite"}) {
        ClientRun written = runClient("pull " + served.channel + " " + option + " --wav " + wintest::quote(wav));
        EXPECT_EQ(written.exitCode, 0) << option << "\n" << written.output;
        EXPECT_EQ(wintest::readBytes(wav).size(), 44u + 20 * 1920 * 4) << option;
        // The hint for ffmpeg quotes a path with a space, as cmd.exe needs.
        EXPECT_NE(written.output.find("-i \"" + wav + "\""), std::string::npos) << written.output;
    }
    EXPECT_NE(served.host.finish().find("compile result 3"), std::string::npos);
}

}  // namespace
