#include "client_options.h"

#include <cerrno>
#include <cstdlib>

const char clientUsage[] =
    "usage: tarnello-client.exe COMMAND NAME [options]\n"
    "\n"
    "Connects to the frameserving channel NAME (the output file's name followed by the\n"
    "segment number, e.g. clip.avi0) the way a client does: it opens the channel's named\n"
    "objects, takes its mutex around each request and waits for each reply.\n"
    "\n"
    "commands:\n"
    "  info NAME                    stream information, one \"key value\" line per field\n"
    "  frames NAME (--all | --list 0,5,3 | --random N [--seed S]) [--verify] [--video FILE|-]\n"
    "                               one line per frame: frame N rowBytes R frameBytes B payload OK|MISMATCH\n"
    "  audio NAME --first F --count C|frame [--step S --times K] [--verify] [--wav FILE]\n"
    "                               K requests of C samples (\"frame\": one frame's worth), the\n"
    "                               first at F, each next one S further on (default S = C);\n"
    "                               one line per request: audio first F count C bytes N payload OK|MISMATCH\n"
    "  request NAME --type T [--p1 V] [--p2 V] [--clear-error]\n"
    "                               one raw request; prints the reply header (and the payload\n"
    "                               text when errorFlag is 1)\n"
    "  pull NAME [--video FILE|-] [--wav FILE]\n"
    "                               the whole segment in order, frame by frame with its audio:\n"
    "                               raw BGRA video (rows of width*4 bytes, top row first as\n"
    "                               served) and a WAV file; progress and the matching ffmpeg\n"
    "                               input options on stderr\n"
    "  verify NAME                  every frame and all audio, checked against the stand-in\n"
    "                               host's synthetic timeline; progress on stderr\n"
    "\n"
    "options:\n"
    "  --connect-timeout MS   wait this long for the channel to appear (10000)\n"
    "  --reply-timeout MS     wait this long for each reply and for the mutex (10000)\n"
    "  --first-frame F        the host's frame number of the segment's frame 0 (0), for checking\n"
    "  --export-first F       the export's first frame, where audio sample 0 lies (--first-frame);\n"
    "                         give it for the second segment of a split export\n"
    "  --verify               frames, audio: a mismatch makes the exit code 1 (the lines always\n"
    "                         say OK or MISMATCH); past the segment's last sample silence is\n"
    "                         expected\n"
    "\n"
    "tarnello-client.exe --version prints the release's version.\n"
    "\n"
    "exit codes: 0 ok, 1 data mismatch (or an output file that cannot be written), 2 no such\n"
    "channel, 3 channel \"GONE\", 4 reply timed out, 5 usage error\n"
    "\n"
    "examples (under Wine, put \"wine\" in front):\n"
    "  tarnello-client.exe info clip.avi0\n"
    "  tarnello-client.exe frames clip.avi0 --random 20 --seed 7 --verify\n"
    "  tarnello-client.exe audio clip.avi0 --first 0 --count 1000 --step 1000 --times 50 --verify\n"
    "  tarnello-client.exe verify clip.avi0 --first-frame 100\n"
    "  an H.264 file, video piped into ffmpeg, audio through the WAV file:\n"
    "  tarnello-client.exe pull clip.avi0 --video - --wav clip.wav |\n"
    "      ffmpeg -f rawvideo -pix_fmt bgra -s 720x576 -r 25/1 -i - -c:v libx264 -pix_fmt yuv420p video.mp4\n"
    "  ffmpeg -i video.mp4 -i clip.wav -map 0:v -map 1:a -c:v copy -c:a aac clip.mp4\n"
    "  (pull prints the -f/-pix_fmt/-s/-r options that match the channel)\n";

namespace {

// Bits of the commands an option belongs to.
constexpr unsigned bit(Command c) { return 1u << static_cast<unsigned>(c); }
constexpr unsigned anyCommand = bit(Command::info) | bit(Command::frames) | bit(Command::audio) |
                                bit(Command::request) | bit(Command::pull) | bit(Command::verify);
constexpr unsigned checking = bit(Command::frames) | bit(Command::audio) | bit(Command::verify);

struct CommandName {
    const char* name;
    Command command;
};
const CommandName commands[] = {
    {"info", Command::info},   {"frames", Command::frames}, {"audio", Command::audio},
    {"request", Command::request}, {"pull", Command::pull}, {"verify", Command::verify},
};

bool parseInt(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || n < low || n > high) return false;
    value = n;
    return true;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    ParsedCommandLine run() {
        if (args_.empty()) return fail("no command");
        const std::string& word = args_[0];
        if (word == "help" || word == "--help" || word == "-h" || word == "/?") {
            result_.options.command = Command::help;
            return result_;
        }
        if (word == "--version") {
            result_.options.command = Command::version;
            return result_;
        }
        bool known = false;
        for (const CommandName& c : commands) {
            if (word == c.name) {
                result_.options.command = c.command;
                known = true;
            }
        }
        if (!known) return fail("unknown command " + word);
        if (args_.size() < 2 || args_[1].rfind("--", 0) == 0) return fail(word + " needs a channel NAME");
        result_.options.channel = args_[1];
        for (index_ = 2; index_ < args_.size() && result_.ok; ++index_) option(args_[index_]);
        if (result_.ok) checkRequired();
        return result_;
    }

private:
    ParsedCommandLine fail(const std::string& error) {
        if (result_.ok) {
            result_.ok = false;
            result_.error = error;
        }
        return result_;
    }

    bool allowed(const std::string& name, unsigned commandsMask) {
        if ((commandsMask & bit(result_.options.command)) != 0) return true;
        fail(name + " does not belong to " + args_[0]);
        return false;
    }

    bool value(const std::string& name, std::string& out) {
        if (index_ + 1 >= args_.size()) {
            fail(name + " needs a value");
            return false;
        }
        out = args_[++index_];
        return true;
    }

    bool number(const std::string& name, int64_t low, int64_t high, int64_t& out) {
        std::string text;
        if (!value(name, text)) return false;
        if (parseInt(text, low, high, out)) return true;
        fail(name + " needs a number from " + std::to_string(low) + " to " + std::to_string(high) +
             ", not " + text);
        return false;
    }

    bool int32(const std::string& name, int32_t low, int32_t& out) {
        int64_t n = 0;
        if (!number(name, low, INT32_MAX, n)) return false;
        out = static_cast<int32_t>(n);
        return true;
    }

    void frameList(const std::string& name) {
        std::string text;
        if (!value(name, text)) return;
        size_t start = 0;
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            int64_t n = 0;
            if (!parseInt(item, INT32_MIN, INT32_MAX, n)) {
                fail(name + " needs frame numbers separated by commas, not " + text);
                return;
            }
            result_.options.frameList.push_back(static_cast<int32_t>(n));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }

    void select(FrameSelection selection) {
        if (result_.options.selection != FrameSelection::none) {
            fail("give only one of --all, --list and --random");
            return;
        }
        result_.options.selection = selection;
    }

    void option(const std::string& name) {
        ClientOptions& o = result_.options;
        int64_t n = 0;
        if (name == "--connect-timeout") {
            if (allowed(name, anyCommand)) int32(name, 0, o.connectTimeoutMs);
        } else if (name == "--reply-timeout") {
            if (allowed(name, anyCommand)) int32(name, 0, o.replyTimeoutMs);
        } else if (name == "--first-frame") {
            if (allowed(name, checking)) int32(name, INT32_MIN, o.firstFrame);
        } else if (name == "--export-first") {
            if (allowed(name, checking) && int32(name, INT32_MIN, o.exportFirst)) o.exportFirstGiven = true;
        } else if (name == "--all") {
            if (allowed(name, bit(Command::frames))) select(FrameSelection::all);
        } else if (name == "--list") {
            if (allowed(name, bit(Command::frames))) {
                select(FrameSelection::list);
                frameList(name);
            }
        } else if (name == "--random") {
            if (allowed(name, bit(Command::frames))) {
                select(FrameSelection::random);
                int32(name, 1, o.randomCount);
            }
        } else if (name == "--seed") {
            if (allowed(name, bit(Command::frames)) && number(name, 0, UINT32_MAX, n)) o.seed = static_cast<uint32_t>(n);
        } else if (name == "--verify") {
            if (allowed(name, bit(Command::frames) | bit(Command::audio))) o.verify = true;
        } else if (name == "--video") {
            if (allowed(name, bit(Command::frames) | bit(Command::pull))) value(name, o.videoPath);
        } else if (name == "--wav") {
            if (allowed(name, bit(Command::audio) | bit(Command::pull))) value(name, o.wavPath);
        } else if (name == "--first") {
            if (allowed(name, bit(Command::audio)) && int32(name, INT32_MIN, o.audioFirst)) firstGiven_ = true;
        } else if (name == "--count") {
            if (!allowed(name, bit(Command::audio))) return;
            if (index_ + 1 < args_.size() && args_[index_ + 1] == "frame") {
                ++index_;
                o.countIsFrame = true;
            } else {
                int32(name, INT32_MIN, o.audioCount);
            }
            countGiven_ = true;
        } else if (name == "--step") {
            if (allowed(name, bit(Command::audio)) && int32(name, INT32_MIN, o.step)) o.stepGiven = true;
        } else if (name == "--times") {
            if (allowed(name, bit(Command::audio))) int32(name, 1, o.times);
        } else if (name == "--type") {
            if (allowed(name, bit(Command::request)) && int32(name, INT32_MIN, o.requestType)) typeGiven_ = true;
        } else if (name == "--p1") {
            if (allowed(name, bit(Command::request))) int32(name, INT32_MIN, o.param1);
        } else if (name == "--p2") {
            if (allowed(name, bit(Command::request))) int32(name, INT32_MIN, o.param2);
        } else if (name == "--clear-error") {
            if (allowed(name, bit(Command::request))) o.clearError = true;
        } else {
            fail("unknown option " + name);
        }
    }

    void checkRequired() {
        ClientOptions& o = result_.options;
        if (!o.exportFirstGiven) o.exportFirst = o.firstFrame;
        switch (o.command) {
            case Command::frames:
                if (o.selection == FrameSelection::none) fail("frames needs --all, --list or --random");
                break;
            case Command::audio:
                if (!firstGiven_ || !countGiven_) fail("audio needs --first and --count");
                break;
            case Command::request:
                if (!typeGiven_) fail("request needs --type");
                break;
            case Command::pull:
                if (o.videoPath.empty() && o.wavPath.empty()) fail("pull needs --video or --wav");
                break;
            default:
                break;
        }
    }

    const std::vector<std::string>& args_;
    ParsedCommandLine result_;
    size_t index_ = 0;
    bool firstGiven_ = false;
    bool countGiven_ = false;
    bool typeGiven_ = false;
};

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) { return Parser(args).run(); }
