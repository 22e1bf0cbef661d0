// The encoder's command line: the words come back as they were when the
// Microsoft C run-time splits it (or a Unix shell, for the pipe offered in
// place of a program of the system); the program told by its first bytes;
// and the code and last line of an encode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/base/exit_codes.h"
#include "client/cli/command_line.h"
#include "client/outputs/encoder_command.h"

namespace {

TEST(EncoderCommand, WordsAreQuotedSoThatTheyComeBackAsTheyWere) {
    struct Case {
        std::vector<std::string> words;
        const char* line;
    };
    const Case cases[] = {
        {{"ffmpeg", "-i", "-", "out.mp4"}, "ffmpeg -i - out.mp4"},
        {{"C:\\Program Files\\ffmpeg.exe", "-y"}, "\"C:\\Program Files\\ffmpeg.exe\" -y"},
        {{"a b\\"}, "\"a b\\\\\""},                    // a trailing backslash doubled before the closing quote
        {{"say \"hi\""}, "\"say \\\"hi\\\"\""},        // quotes escaped
        {{"x\\\\\"y"}, "\"x\\\\\\\\\\\"y\""},          // backslashes before a quote doubled, then the quote escaped
        {{"C:\\dir\\file.wav"}, "C:\\dir\\file.wav"},  // backslashes elsewhere as they are
        {{""}, "\"\""},
        {{"tab\there"}, "\"tab\there\""},
    };
    for (const Case& c : cases) EXPECT_EQ(commandLineOf(c.words), c.line) << c.line;
}

TEST(EncoderCommand, PullTakesTheEncoderAfterTwoDashesAndMinusY) {
    ParsedCommandLine p =
        parseCommandLine({"pull", "c", "-y", "--stream", "-", "--", "ffmpeg", "-i", "-", "--", "o.mp4"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.overwrite);
    EXPECT_EQ(p.options.encoder, (std::vector<std::string>{"ffmpeg", "-i", "-", "--", "o.mp4"}));
    EXPECT_FALSE(parseCommandLine({"pull", "c", "--stream", "-"}).options.overwrite);
    EXPECT_TRUE(parseCommandLine({"pull", "c", "--stream", "-"}).options.encoder.empty());
    struct Refused {
        std::vector<std::string> args;
        const char* error;
    };
    const Refused refused[] = {
        {{"pull", "c", "--stream", "x.nut", "--", "ffmpeg"}, "the encoder after -- reads standard input"},
        {{"info", "c", "--", "ffmpeg"}, "only pull starts an encoder"},
    };
    for (const Refused& r : refused) {
        ParsedCommandLine q = parseCommandLine(r.args);
        EXPECT_FALSE(q.ok);
        EXPECT_NE(q.error.find(r.error), std::string::npos) << q.error;
    }
    EXPECT_EQ(outputFiles(parseCommandLine({"pull", "c", "--stream", "-", "--wav", "a.wav"}).options),
              std::vector<std::string>{"a.wav"});
}

TEST(EncoderCommand, TheShellPipeQuotesWhatTheShellWouldTake) {
    EXPECT_EQ(shellLineOf({"/usr/bin/ffmpeg", "-i", "-", "-c:v", "libx264", "out.mp4"}),
              "/usr/bin/ffmpeg -i - -c:v libx264 out.mp4");
    EXPECT_EQ(shellLineOf({"ffmpeg", "-vf", "scale=640:-2,fps=25", "my clip.mp4"}),
              "ffmpeg -vf scale=640:-2,fps=25 'my clip.mp4'");
    EXPECT_EQ(shellLineOf({"it's", "$HOME", "a;b", ""}), "'it'\\''s' '$HOME' 'a;b' ''");
}

TEST(EncoderCommand, AWindowsProgramIsToldByItsFirstBytesOrAsABatchFile) {
    struct Case {
        const char* path;
        const char* head;  // the file's first bytes
        size_t bytes;
        bool windows;
    };
    const Case cases[] = {
        {"C:\\ffmpeg\\bin\\ffmpeg.exe", "MZ\x90\0", 4, true},
        {"Z:\\usr\\bin\\ffmpeg",
         "\x7f"
         "ELF",
         4, false},
        {"Z:\\bin\\sh",
         "\x7f"
         "ELF",
         4, false},
        {"Z:\\home\\me\\encode", "#!/bin/sh\n", 10, false},
        {"C:\\tools\\encode.bat", "@echo off", 9, true},
        {"C:\\tools\\ENCODE.CMD", "ffmpeg %*", 9, true},
        {"C:\\tools\\empty.exe", "", 0, false},
        {"C:\\tools\\one.exe", "M", 1, false},
        {"C:\\tools\\mz.exe", "ZM", 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWindowsProgram(c.path, reinterpret_cast<const unsigned char*>(c.head), c.bytes), c.windows)
            << c.path;
    }
}

TEST(EncoderCommand, AProgramThatCannotReadThePipeIsNamedWithThePipeThatWorks) {
    const std::string text = notWindowsProgramText({"/usr/bin/ffmpeg", "-i", "-", "my clip.mp4"},
                                                   "Z:\\usr\\bin\\ffmpeg", "pull clip.avi0 --stream -");
    EXPECT_EQ(text.rfind("the encoder /usr/bin/ffmpeg (Z:\\usr\\bin\\ffmpeg) is not a Windows program", 0), 0u) << text;
    EXPECT_NE(text.find("not the client's pipe"), std::string::npos) << text;
    const std::string pipe = "pull clip.avi0 --stream - | /usr/bin/ffmpeg -i - 'my clip.mp4'";
    EXPECT_EQ(text.substr(text.size() - pipe.size()), pipe) << text;
}

TEST(EncoderCommand, AnEncoderThatCannotStartIsSaidInWords) {
    struct Case {
        const char* program;
        unsigned long error;
        const char* systemWords;
        const char* text;  // the start of the line
        bool searchHint;   // the line says where a bare name is looked for
    };
    const Case cases[] = {
        {"ffmpegx", 2, "File not found", "cannot start the encoder ffmpegx: not found (error 2)", true},
        {"C:\\no\\such-encoder.exe", 3, "Path not found",
         "cannot start the encoder C:\\no\\such-encoder.exe: not found (error 3)", false},
        {"tool.exe", 193, "Bad EXE format for tool.exe",
         "cannot start the encoder tool.exe: Bad EXE format for tool.exe (error 193)", false},
        {"tool.exe", 5, "", "cannot start the encoder tool.exe: the system refused it (error 5)", false},
    };
    for (const Case& c : cases) {
        const std::string text = cannotStartText(c.program, c.error, c.systemWords);
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        EXPECT_EQ(text.find("PATH") != std::string::npos, c.searchHint) << text;
    }
}

// The encoder's code when the pull went to its end, or when the pull could
// not write because the encoder left; the pull's own otherwise. The last
// line says whose code it is.
TEST(EncoderCommand, TheLastLineSaysWhoseExitCodeItIs) {
    struct Case {
        int pull;
        int encoder;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {exitOk, 0, 0, ""},
        {exitOk, 8, 8, "the encoder ffmpeg exited with code 8"},
        {exitMismatch, 8, 8, "the encoder ffmpeg exited with code 8"},
        {exitMismatch, 0, 1, "exit code 1 (mismatch) is the client's own; the encoder ffmpeg exited with code 0"},
        {exitFiller, 0, 7, "exit code 7 (filler) is the client's own; the encoder ffmpeg exited with code 0"},
        {exitStopped, 255, 8, "exit code 8 (stopped) is the client's own; the encoder ffmpeg exited with code 255"},
        {exitServerEnded, 1, 9,
         "exit code 9 (server ended) is the client's own; the encoder ffmpeg exited with code 1"},
    };
    for (const Case& c : cases) {
        const EncodeEnd end = encodeEnd(c.pull, c.encoder, "ffmpeg");
        EXPECT_EQ(end.code, c.code) << c.pull << " " << c.encoder;
        EXPECT_EQ(end.line, c.line) << c.pull << " " << c.encoder;
    }
}

}  // namespace
