// pull ... -- ENCODER: the client starts the encoder with its standard input
// on the stream and exits with a code that tells the truth about the whole
// encode; and an output file that exists is kept unless -y is given. The
// real client against the stand-in host serving the real plug-in, with a
// stand-in encoder (fake-encoder.exe) in a process of its own.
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

// An export of 20 small frames, served once it is there.
struct Served {
    Served(const std::string& name, const std::string& more)
        : host(name, std::string(settings) + " " + more,
               "--width 32 --height 24 --first 0 --last 19 --output C:\\Exports\\" + name + ".avi"),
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
        }
    }
    ClientRun missing = runClient("pull " + served.channel + " --stream - -- C:\\no\\such-encoder.exe -i -");
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_NE(missing.output.find("cannot start the encoder C:\\no\\such-encoder.exe"), std::string::npos)
        << missing.output;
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
    EXPECT_NE(served.host.finish().find("compile result 3"), std::string::npos);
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
