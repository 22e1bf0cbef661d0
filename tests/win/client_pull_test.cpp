// The pull's output: the frames reach a pipe and a file byte for byte while
// the client already asks for the next ones, whatever row stride the host
// renders with; a reader that goes away early ends the pull with a clean
// error; an output that cannot be written says the system's reason; and a
// binary stream onto a terminal is refused before the first request. The
// real client in a process of its own, its video on a pipe this test reads,
// on a console of its own (console-reader.exe) or on a Unix terminal (the
// pseudo-terminal of script(1)), against the stand-in host serving the real
// plug-in.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/piped_pull.h"
#include "support/serving_client.h"
#include "support/test_support.h"
#include "support/unix_script.h"
#include "common/synthetic_timeline.h"

namespace {

const char settings[] = "timeouton=1 timeout=600";

using wintest::expectedVideo;
using wintest::PipedPull;

TEST(ClientPull, FramesReachAPipeAndAFileByteForByteWhateverTheRowStride) {
    struct Case {
        const char* name;
        const char* hostOptions;
        int32_t width, height;
        bool toFile;
    };
    const Case cases[] = {
        {"PullPlain", "--width 64 --height 48", 64, 48, false},
        {"PullOddWidth", "--width 61 --height 35 --stride 250", 61, 35, false},
        {"PullOwnBuffer", "--width 64 --height 48 --stride 301 --own-buffer", 64, 48, true},
    };
    const int32_t frames = 30;
    for (const Case& c : cases) {
        wintest::ServingHost served(c.name, settings,
                                    std::string(c.hostOptions) + " --first 5 --last 34 --output " +
                                        wintest::quote("C:\\Exports\\" + std::string(c.name) + ".avi"));
        std::string channel = c.name;
        for (char& ch : channel) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        channel += ".avi0";
        const std::string file = served.dir() + "\\video.bgra";
        PipedPull pull("pull " + channel + " --video " + (c.toFile ? wintest::quote(file) : std::string("-")) +
                           " --wav " + wintest::quote(served.dir() + "\\audio.wav"),
                       served.dir());
        ASSERT_TRUE(pull.ended) << c.name;
        EXPECT_EQ(pull.exitCode, 0) << c.name << "\n" << pull.errors;
        const std::vector<unsigned char> video = c.toFile ? wintest::readBytes(file) : pull.video;
        EXPECT_TRUE(video == expectedVideo(5, frames, c.width, c.height)) << c.name << ": " << video.size() << " bytes";
        if (c.toFile) {
            EXPECT_TRUE(pull.video.empty()) << c.name;
        }
        EXPECT_NE(pull.errors.find("pull: done, 30 frames and 57600 samples in "), std::string::npos) << c.name << "\n"
                                                                                                      << pull.errors;
        // The audio goes through the writer too: the WAV file holds every sample once, in order.
        const std::vector<unsigned char> wav = wintest::readBytes(served.dir() + "\\audio.wav");
        ASSERT_EQ(wav.size(), 44u + 57600u * 4) << c.name;
        size_t wrong = 0;
        for (int32_t s = 0; s < 57600; ++s) {
            for (int32_t b = 0; b < 4; ++b) wrong += wav[44 + s * 4 + b] != synthetic::sampleByte(s, 16, 2, b);
        }
        EXPECT_EQ(wrong, 0u) << c.name;
        EXPECT_NE(served.finish().find("compile result 3"), std::string::npos) << c.name;
    }
}

TEST(ClientPull, AReaderThatGoesAwayEndsThePullWithAnErrorAndTheExportServesOn) {
    const int32_t w = 320, h = 240;
    const size_t frameBytes = static_cast<size_t>(w) * h * 4;
    // Random access: the frames the first client read are rendered again for the next.
    wintest::ServingHost served("PullClosed", std::string(settings) + " random=1",
                                "--width 320 --height 240 --first 0 --last 99 --output C:\\Exports\\PullClosed.avi");
    // Two frames are read, then the pipe is closed while the client still
    // has 98 frames (30 MB) to write: more than any pipe holds.
    PipedPull pull("pull pullclosed.avi0 --video -", served.dir(), 2 * frameBytes);
    ASSERT_TRUE(pull.ended) << "the client hangs after its reader went away\n" << pull.errors;
    EXPECT_EQ(pull.exitCode, 1) << pull.errors;
    EXPECT_NE(pull.errors.find("tarnello-client: cannot write the output (-): the program reading the pipe has closed "
                               "it\n"),
              std::string::npos)
        << pull.errors;
    EXPECT_NE(pull.errors.find("pull: stopped after "), std::string::npos) << pull.errors;
    EXPECT_TRUE(pull.video == expectedVideo(0, 2, w, h));
    // The client let go of the channel: the next one reads it all.
    int code = -1;
    std::string verified = wintest::run(wintest::quote(wintest::clientPath()) + " verify pullclosed.avi0", &code);
    EXPECT_EQ(code, 0) << verified;
    EXPECT_NE(verified.find("verify frames ok 100 mismatched 0\n"), std::string::npos) << verified;
    EXPECT_NE(served.finish().find("compile result 3"), std::string::npos);
}

// The line that an output cannot be written keeps its start and says the
// system's reason, whether the output fails as it is made or as it is written.
TEST(ClientPull, AnOutputThatCannotBeWrittenSaysWhy) {
    wintest::ServingHost served("PullCannotWrite", std::string(settings) + " random=1",
                                "--width 32 --height 24 --first 0 --last 9 --output C:\\Exports\\PullCannotWrite.avi");
    const std::string dir = served.dir();
    const std::string channel = "pullcannotwrite.avi0";
    const std::string missing = dir + "\\no such folder";
    const std::string denied = "access denied (a folder, a read-only file, or a file another program holds open)";
    struct Case {
        const char* name;
        std::string arguments;
        std::string said;
    };
    const Case cases[] = {
        {"a stream into a folder that does not exist",
         "pull " + channel + " --stream " + wintest::quote(missing + "\\x.nut"),
         "tarnello-client: cannot write " + missing + "\\x.nut: its folder does not exist\n"},
        {"a WAV file into a folder that does not exist",
         "pull " + channel + " --wav " + wintest::quote(missing + "\\x.wav"),
         "tarnello-client: cannot write " + missing + "\\x.wav: its folder does not exist\n"},
        {"raw video into a folder that does not exist",
         "frames " + channel + " --all --video " + wintest::quote(missing + "\\x.bgra"),
         "tarnello-client: cannot write " + missing + "\\x.bgra: its folder does not exist\n"},
        {"a folder as the stream", "pull " + channel + " -y --stream " + wintest::quote(dir),
         "tarnello-client: cannot write " + dir + ": " + denied + "\n"},
        // /dev/full fails every write as a full disk does: the stream's first
        // frame, the WAV file's header.
        {"a stream onto a full disk", "pull " + channel + " -y --stream Z:\\dev\\full",
         "tarnello-client: cannot write the output (Z:\\dev\\full): the disk is full\n"},
        {"a WAV file onto a full disk", "pull " + channel + " -y --wav Z:\\dev\\full",
         "tarnello-client: cannot write Z:\\dev\\full: the disk is full\n"},
    };
    for (const Case& c : cases) {
        wintest::ClientRun r = wintest::runClient(c.arguments);
        EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << c.name << "\n" << r.output;
    }
    EXPECT_FALSE(wintest::fileExists(missing));
    EXPECT_NE(served.finish().find("compile result 3"), std::string::npos);
}

// The client with its standard output on NUL and its standard error in a
// file; its exit code.
int runOntoNul(const std::string& arguments, const std::string& errorPath) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    HANDLE errors = CreateFileA(errorPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = errors;
    PROCESS_INFORMATION info{};
    std::string line = wintest::quote(wintest::clientPath()) + " " + arguments;
    DWORD code = 99;
    if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        if (WaitForSingleObject(info.hProcess, 120000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 98);
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
    }
    CloseHandle(nul);
    CloseHandle(errors);
    return static_cast<int>(code);
}

std::string withoutBlanks(const std::string& text) {
    std::string kept;
    for (char c : text) {
        if (c != ' ' && c != '\n') kept += c;
    }
    return kept;
}

// As compressors do: a binary stream is not written onto a screen. The
// refusal comes before the client asks the channel for anything: with
// random access off, a pull afterwards gets the whole export. NUL, a
// character device as a terminal is, takes the stream.
TEST(ClientPull, ABinaryStreamOntoATerminalIsRefusedBeforeTheFirstByte) {
    wintest::ServingHost served("PullOntoTerminal", settings,
                                "--width 32 --height 24 --first 0 --last 9 --output C:\\Exports\\PullOntoTerminal.avi");
    const std::string dir = served.dir();
    const std::string channel = "pullontoterminal.avi0";
    const std::string refusal =
        "tarnello-client: standard output is a terminal, and the stream is binary; pipe it into an encoder or give a "
        "file (";
    struct Case {
        const char* name;
        std::string arguments;
        std::string offered;  // the pipe and the file the refusal offers
    };
    const Case cases[] = {
        {"the stream", "pull " + channel + " --stream -",
         "pull " + channel + " --stream - | ffmpeg -i - ..., or --stream FILE)"},
        {"raw video", "pull " + channel + " --video - --wav " + wintest::quote(dir + "\\a.wav"),
         "pull " + channel + " --video - | ffmpeg -i - ..., or --video FILE)"},
        {"the frames' raw video", "frames " + channel + " --all --video -",
         "frames " + channel + " ... --video - | ffmpeg -i - ..., or --video FILE)"},
    };
    const std::string screen = dir + "\\screen.txt";
    for (const Case& c : cases) {
        int code = -1;
        const std::string said =
            wintest::run(wintest::quote(wintest::testProgramPath("console-reader")) + " " + wintest::quote(screen) +
                             " " + wintest::quote(wintest::clientPath()) + " " + c.arguments,
                         &code);
        EXPECT_EQ(code, 5) << c.name << "\n" << said;
        const std::vector<unsigned char> bytes = wintest::readBytes(screen);
        const std::wstring wide(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        std::string shown;
        for (wchar_t w : wide) shown += w < 128 ? static_cast<char>(w) : '?';
        // One line, wrapped into the console's rows (a blank at a row's end
        // is not kept): compared without its blanks.
        EXPECT_NE(withoutBlanks(shown).find(withoutBlanks(refusal + c.offered)), std::string::npos) << c.name << "\n"
                                                                                                    << shown;
        EXPECT_EQ(shown.find("nut/multimedia"), std::string::npos) << c.name << "\n" << shown;
        EXPECT_EQ(shown.find("pull: "), std::string::npos) << c.name << "\n" << shown;
    }
    // A Unix terminal under Wine, as a user's shell in tmux or xterm has it.
    const std::string clientUnix = wintest::shellWord(wintest::unixPath(wintest::clientPath()));
    wintest::UnixScript terminal(
        dir, "terminal",
        "script -qec " + wintest::shellWord("wine " + clientUnix + " pull " + channel + " --stream - 2> terminal.err") +
            " /dev/null > terminal.screen\necho $? > terminal.rc\n");
    ASSERT_TRUE(terminal.wait(120000)) << terminal.output();
    EXPECT_EQ(wintest::readText(dir + "\\terminal.rc"), "5\n") << terminal.output();
    EXPECT_NE(wintest::readText(dir + "\\terminal.err").find(refusal), std::string::npos)
        << wintest::readText(dir + "\\terminal.err");
    EXPECT_EQ(wintest::readText(dir + "\\terminal.screen").find("nut/multimedia"), std::string::npos);
    // Nothing was read: the whole export comes, to NUL.
    const std::string errors = dir + "\\pull-onto-nul.log";
    EXPECT_EQ(runOntoNul("pull " + channel + " --stream -", errors), 0) << wintest::readText(errors);
    EXPECT_NE(wintest::readText(errors).find("pull: done, 10 frames and 19200 samples"), std::string::npos)
        << wintest::readText(errors);
    EXPECT_NE(served.finish().find("compile result 3"), std::string::npos);
}

}  // namespace
