// The encoder's command line: the words come back as they were when the
// Microsoft C run-time splits it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/cli/client_options.h"
#include "client/cli/encoder_command.h"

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

}  // namespace
