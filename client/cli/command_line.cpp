/*
 * Turns the words after the program name into a ParsedCommandLine. The constructor registers one
 * CLI11 subcommand per entry of commandTexts and binds its options to fields of the result or to
 * text members. parse then splits off the encoder's words, runs the library and maps its
 * exceptions to messages. Rules between options, and text that has to become an enum or a number,
 * are settled afterwards in finish. help and fail write into the same result, so one object serves
 * one parse.
 */
#include "client/cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "client/cli/client_help.h"
#include "client/cli/command_texts.h"
#include "client/cli/help_formatter.h"
#include "client/cli/option_values.h"
#include "client/encode/chunk_plan.h"
#include "client/encode/encode_command_line.h"
#include "version.h"

namespace {

// Keeps the CLI11 app together with the storage its options write to. The options hold references
// to members of this object, so it has to stay where it was built until parse has returned its
// copy of the result.
class CommandLine {
public:
    // The top-level help is topHelp(), not the library's; the library lays
    // out each command's own.
    CommandLine() : app_("", "tarnello-client.exe") {
        app_.formatter(std::make_shared<HelpFormatter>());
        app_.set_version_flag("--version", std::string("tarnello-client ") + TARNELLO_VERSION);
        app_.require_subcommand(1);
        // Paths like /tmp/clip.wav are words, not Windows-style options.
        app_.allow_windows_style_options(false);
        // A repeated option takes its last value, as it always has.
        app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        // A subcommand copies the formatter, the option defaults and the Windows-style setting
        // from app_ at the moment it is added, so those settings have to come before this loop.
        // Set later, they would reach the top level alone.
        for (const CommandText& text : commandTexts) {
            CLI::App* sub = app_.add_subcommand(text.name, text.summary);
            subs_.push_back(sub);
            if (text.command == Command::pull) {
                // Replaces the formatter inherited from app_, because this command's usage line
                // ends with a tail that names the words after "--".
                sub->formatter(std::make_shared<HelpFormatter>(pullUsageTail));
                sub->footer(std::string(pullHelpText) + "\n" + commandHelpFooter);
            } else if (text.command == Command::encode) {
                sub->formatter(std::make_shared<HelpFormatter>(encodeUsageTail));
                sub->footer(std::string(encodeHelpText) + "\n" + commandHelpFooter);
            } else {
                sub->footer(commandHelpFooter);
            }
            // list names no channel: it lists them.
            if (text.command != Command::list) addChannelOptions(text.command, sub);
            // Runs after addChannelOptions, so NAME is registered ahead of the command's own
            // options.
            addOwnOptions(text.command, sub);
        }
    }

    ParsedCommandLine parse(const std::vector<std::string>& all) {
        // Everything after the first "--" is the encoder's command line.
        const auto dashes = std::find(all.begin(), all.end(), std::string("--"));
        // The library sees only the words before the first "--". In "pull clip.avi0 --stream - --
        // ffmpeg -i -", args holds the first four words and options.encoder becomes ffmpeg, -i, -.
        // A later "--" stays among the encoder's words.
        const std::vector<std::string> args(all.begin(), dashes);
        // Without the test, dashes + 1 would step past the end of the vector when there is no
        // "--".
        if (dashes != all.end()) result_.options.encoder.assign(dashes + 1, all.end());
        // Also the answer when the line starts with "--", since nothing then stands before it.
        if (args.empty()) return fail("no command");
        const std::string& word = args[0];
        if (word == "help" || word == "/?") return help(topHelp());
        const CommandText* known = nullptr;
        for (const CommandText& text : commandTexts) {
            if (word == text.name) known = &text;
        }
        // rfind with position 0 tests whether the word starts with "-". Such a word, --version for
        // example, is left to the library; any other unknown first word is refused here with the
        // client's own message.
        if (known == nullptr && word.rfind("-", 0) != 0) return fail("unknown command " + word);
        if (known != nullptr) result_.options.command = known->command;
        // CLI11 takes the words last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        // The handlers go from the special cases to CLI::ParseError, the base class of the others.
        // Placed first, that one would catch help and version requests as errors too.
        try {
            app_.parse(reversed);
        } catch (const CLI::CallForHelp&) {
            // Once a command has been recognised, app_.help() hands over to that subcommand, so
            // "frames --help" gives the options of frames.
            return help(app_.get_subcommands().empty() ? topHelp() : app_.help());
        } catch (const CLI::CallForVersion& e) {
            return help(std::string(e.what()) + "\n");
        } catch (const CLI::RequiredError&) {
            // Raised for a missing command as well as for a missing required option. The tests
            // narrow it down: no known command, then no NAME, and what remains is an option of the
            // command. "audio clip.avi0 --first 0" thus ends with "audio needs --first and
            // --count".
            if (known == nullptr) return fail("no command");
            if (result_.options.channel.empty()) return fail(std::string(known->name) + " needs a channel NAME");
            return fail(known->needs);
        } catch (const CLI::ExtrasError&) {
            // The argument true makes remaining() include the words left over inside the
            // subcommand, where an option foreign to the command ends up.
            return fail(unexpected(app_.remaining(true)));
        } catch (const CLI::ArgumentMismatch& e) {
            const std::string what = e.what();
            // The library's message starts with the option's name and a colon, and only the name
            // is kept. If there were no colon, find would return npos and substr would keep the
            // whole message.
            return fail(what.substr(0, what.find(':')) + " needs a value");
        } catch (const CLI::ExcludesError&) {
            return fail("give only one of --all, --list and --random");
        } catch (const CLI::ParseError& e) {
            return fail(optionMessage(e.what()));
        }
        // known comes from the first word alone, and finish dereferences it.
        if (known == nullptr) return fail("no command");
        // finish may record an error, so the result is read only after it.
        finish(*known);
        return result_;
    }

private:
    // Adds an option for a 32-bit number. The check runs on the text before it is converted into
    // value, so a number outside low to INT32_MAX never reaches the field. shown changes the help
    // alone: when the option is absent, value keeps what ClientOptions gave it, so the two have to
    // be kept in step by hand.
    CLI::Option* int32Option(CLI::App* sub, const char* name, int32_t& value, int32_t low, const char* what,
                             const char* shown, const char* typeName = "N") {
        return sub->add_option(name, value, what)
            ->check(numberFrom(low, INT32_MAX))
            ->default_str(shown)
            ->type_name(typeName);
    }

    // NAME and the waits, which every command but list takes.
    void addChannelOptions(Command command, CLI::App* sub) {
        ClientOptions& o = result_.options;
        // Required, so a command line without it ends in the RequiredError handler of parse, which
        // recognises the case by the channel still being empty.
        sub->add_option("NAME", o.channel,
                        "the channel, e.g. clip.avi0, or the status window's line IPCSource(\"clip.avi0\")")
            ->required()
            ->type_name("");
        int32Option(sub, "--connect-timeout", o.connectTimeoutMs, 0,
                    "wait at most this long (ms) for the channel to appear; 0 looks once "
                    "(default: until stopped)",
                    "", "MS");
        int32Option(sub, "--reply-timeout", o.replyTimeoutMs, 0,
                    "wait at most this long (ms) for each reply and for the mutex; 0: no limit "
                    "(default: while the editor runs)",
                    "", "MS");
        if (command == Command::frames || command == Command::audio || command == Command::verify) {
            int32Option(sub, "--first-frame", o.firstFrame, INT32_MIN,
                        "the host's frame number of the segment's frame 0, for checking", "0");
            // Three commands register this option, each with an Option object of its own, so the
            // pointers are collected. The default shown is a word, not a number, because finish
            // copies the value of --first-frame when this option is absent.
            exportFirst_.push_back(int32Option(sub, "--export-first", o.exportFirst, INT32_MIN,
                                               "the export's first frame, where audio sample 0 lies; give it "
                                               "for the second segment of a split export",
                                               "--first-frame"));
        }
    }

    void addOwnOptions(Command command, CLI::App* sub) {
        ClientOptions& o = result_.options;
        switch (command) {
            case Command::frames: {
                // Bound to no variable: finish asks the Option for its count instead.
                CLI::Option* all = sub->add_flag("--all", "every frame of the segment, in order");
                // Kept as text after the check; finish splits it into numbers.
                CLI::Option* list = sub->add_option("--list", listText_, "these frames, in this order")
                                        ->check(frameListValue)
                                        ->type_name("N,N,...");
                CLI::Option* random = int32Option(sub, "--random", o.randomCount, 1, "N frames chosen at random", "");
                // excludes works in both directions, so these calls cover the three pairs among
                // --all, --list and --random.
                all->excludes(list)->excludes(random);
                list->excludes(random);
                // finish reads these by position: 0 is --all, 1 is --list, 2 is --random. The
                // order here and there must agree.
                selection_ = {all, list, random};
                // The range is that of an unsigned 32-bit number, unlike the signed ones
                // int32Option handles.
                sub->add_option("--seed", o.seed, "seed of the random choice")
                    ->check(numberFrom(0, UINT32_MAX))
                    ->default_str("1")
                    ->type_name("S");
                sub->add_flag("--verify", o.verify,
                              "a mismatch makes the exit code 1 (the lines always say OK or "
                              "MISMATCH)");
                sub->add_option("--video", o.videoPath, "write the frames as raw BGRA video (- is stdout)")
                    ->type_name("FILE|-");
                addAllowFiller(sub);
                addOverwrite(sub);
                break;
            }
            case Command::audio:
                int32Option(sub, "--first", o.audioFirst, INT32_MIN, "sample of the first request", "")->required();
                // Text rather than a number, because the word frame is accepted too. finish tells
                // the two apart.
                sub->add_option("--count", countText_, "samples per request, or frame: one frame's worth")
                    ->check(countValue)
                    ->type_name("C|frame")
                    ->required();
                // The pointer is kept so that finish can tell a step that was given from one that
                // was left out; a value alone could not show that, since any 32-bit number is a
                // valid step.
                step_ =
                    int32Option(sub, "--step", o.step, INT32_MIN, "samples from one request to the next", "--count");
                int32Option(sub, "--times", o.times, 1, "number of requests", "1");
                sub->add_flag("--verify", o.verify,
                              "a mismatch makes the exit code 1; past the segment's last "
                              "sample silence is expected");
                sub->add_option("--wav", o.wavPath, "write the samples into this WAV file")->type_name("FILE");
                addOverwrite(sub);
                break;
            case Command::request:
                int32Option(sub, "--type", o.requestType, INT32_MIN, "request type (offset 8)", "")->required();
                int32Option(sub, "--p1", o.param1, INT32_MIN, "parameter 1 (offset 16)", "0");
                int32Option(sub, "--p2", o.param2, INT32_MIN, "parameter 2 (offset 20)", "0");
                sub->add_flag("--clear-error", o.clearError, "set errorFlag to 0 before sending");
                break;
            case Command::pull:
                sub->add_option("--stream", o.streamPath,
                                "video and audio as one stream (Matroska; NUT for a FILE.nut) into FILE, or - for "
                                "stdout")
                    ->type_name("FILE|-");
                // This pointer, like matrix_ and range_ below, lets finish see whether the option
                // was given at all, which matters because it is allowed only in combination with
                // others.
                container_ = sub->add_option("--container", containerText_,
                                             "the container of --stream: mkv (Matroska, which carries the colour; "
                                             "the default) or nut (the default for FILE.nut)")
                                 ->check(CLI::IsMember(containerNames()))
                                 ->type_name("CONTAINER");
                sub->add_option("--video", o.videoPath, "raw video (BGRA, or --pix-fmt) into FILE, or - for stdout")
                    ->type_name("FILE|-");
                sub->add_option("--wav", o.wavPath, "the audio into this WAV file")->type_name("FILE");
                // IsMember limits the text to the listed names, so finish can turn it into an enum
                // without handling a failure.
                sub->add_option("--pix-fmt", pixelFormatText_,
                                "the pictures of --stream and --video: bgra (exact, the default), or yuv420p, nv12, "
                                "yuv422p converted in the client")
                    ->check(CLI::IsMember(pixelFormatNames()))
                    ->type_name("FORMAT");
                matrix_ = sub->add_option("--matrix", matrixText_,
                                          "the YUV matrix: bt709, bt601 or auto (default: bt709 from 720 lines up, "
                                          "bt601 below)")
                              ->check(CLI::IsMember(matrixNames()))
                              ->type_name("MATRIX");
                range_ = sub->add_option("--range", rangeText_, "the YUV range: limited (tv, the default) or full (pc)")
                             ->check(CLI::IsMember(rangeNames()))
                             ->type_name("RANGE");
                sub->add_option("--frames", framesText_, "only frames A to B of the segment (from 0), with their audio")
                    ->type_name("A-B");
                addAllowFiller(sub);
                addOverwrite(sub);
                break;
            case Command::encode:
                // workersText_ is filled during the parse and handed to checkEncodeOptions in
                // finish.
                addEncodeOptions(sub, o.encode, workersText_);
                addOverwrite(sub);
                break;
            // The remaining commands have no options beyond those of addChannelOptions.
            default:
                break;
        }
    }

    void addAllowFiller(CLI::App* sub) {
        sub->add_flag("--allow-filler", result_.options.allowFiller,
                      "pass filler frames, and the silence of audio the plug-in had passed, on, counted in "
                      "the totals (default: stop at the first, exit 7)");
    }

    void addOverwrite(CLI::App* sub) {
        sub->add_flag("-y,--overwrite", result_.options.overwrite,
                      "write over output files that exist (default: keep them and exit 1)");
    }

    // Words no command took: an option of another command, or unknown.
    std::string unexpected(const std::vector<std::string>& words) {
        // Only the first leftover word is reported. What follows it is often the value of the same
        // unrecognised option.
        const std::string word = words.empty() ? std::string() : words.front();
        if (word.rfind("-", 0) != 0) return "unexpected word " + word;
        const CLI::App* selected = app_.get_subcommands().empty() ? nullptr : app_.get_subcommands().front();
        for (const CLI::App* sub : subs_) {
            // Looks for the option among the other commands. "frames clip.avi0 --wav a.wav" gives
            // "--wav does not belong to frames", because audio has that option. With no command
            // selected there is nothing to name, and the word counts as unknown.
            if (sub != selected && sub->get_option_no_throw(word) != nullptr && selected != nullptr) {
                return word + " does not belong to " + selected->get_name();
            }
        }
        return "unknown option " + word;
    }

    // Runs only after the library has accepted the words. A call of fail here does not leave the
    // method; later checks still run, but the first message stays.
    void finish(const CommandText& text) {
        ClientOptions& o = result_.options;
        bool exportFirstGiven = false;
        // At most one of these options can have a count, the one of the command that was selected,
        // so joining them with "or" is enough.
        for (CLI::Option* option : exportFirst_) exportFirstGiven = exportFirstGiven || option->count() > 0;
        o.exportFirstGiven = exportFirstGiven;
        // With --first-frame 100 and no --export-first, exportFirst becomes 100 as well.
        if (!exportFirstGiven) o.exportFirst = o.firstFrame;
        switch (text.command) {
            case Command::frames:
                if (selection_[0]->count() > 0) o.selection = FrameSelection::all;
                if (selection_[1]->count() > 0) o.selection = FrameSelection::list;
                if (selection_[2]->count() > 0) o.selection = FrameSelection::random;
                // The text has already passed frameListValue, which uses the same function, so the
                // return value carries no news.
                if (o.selection == FrameSelection::list) splitFrameList(listText_, &o.frameList);
                if (o.selection == FrameSelection::none) fail(text.needs);
                break;
            case Command::audio:
                o.countIsFrame = countText_ == "frame";
                // "--count 1600" gives audioCount 1600. For "--count frame" the field is left
                // alone, and the audio command takes the size from the channel's information.
                if (!o.countIsFrame) o.audioCount = static_cast<int32_t>(std::strtol(countText_.c_str(), nullptr, 10));
                o.stepGiven = step_->count() > 0;
                break;
            case Command::pull:
                if (o.videoPath.empty() && o.wavPath.empty() && o.streamPath.empty()) fail(text.needs);
                // Both outputs would otherwise be mixed in one standard output.
                if (o.videoPath == "-" && o.streamPath == "-") {
                    fail("only one of --video and --stream can go to standard output (-)");
                }
                // The encoder is fed from what pull writes to standard output, so one of the two
                // outputs has to be "-".
                if (!o.encoder.empty() && o.videoPath != "-" && o.streamPath != "-") {
                    fail("the encoder after -- reads standard input: give --stream - (or --video -)");
                }
                if (container_->count() > 0) {
                    if (o.streamPath.empty()) fail("--container belongs to --stream");
                    // IsMember has limited the text to containerNames(), so a name other than nut
                    // stands for Matroska.
                    o.container = containerText_ == "nut" ? StreamContainer::nut : StreamContainer::matroska;
                }
                // An empty text means the option was not given, and the default in ClientOptions
                // stays.
                if (!pixelFormatText_.empty()) pixelFormatNamed(pixelFormatText_, o.pixelFormat);
                if (!matrixText_.empty()) matrixNamed(matrixText_, o.matrix);
                if (!rangeText_.empty()) rangeNamed(rangeText_, o.range);
                // Must follow the conversion of --pix-fmt above. "--matrix bt601" on its own fails
                // here, because the pictures are then bgra and no YUV conversion takes place.
                if (o.pixelFormat == PixelFormat::bgra && (matrix_->count() > 0 || range_->count() > 0)) {
                    fail("--matrix and --range belong to a YUV --pix-fmt (yuv420p, nv12, yuv422p)");
                }
                if (!framesText_.empty()) {
                    FrameRange range;
                    if (!parseFrameRange(framesText_, range)) {
                        fail("--frames needs A-B, two frame numbers from 0 with A <= B, not " + framesText_);
                    }
                    o.framesFirst = range.first;
                    o.framesLast = range.last;
                }
                break;
            case Command::encode: {
                // An empty string means that no problem was found.
                const std::string problem = checkEncodeOptions(o.encode, workersText_);
                if (!problem.empty()) fail(problem);
                break;
            }
            default:
                break;
        }
        // Checked for every command, since the words after "--" are cut off before the command is
        // known: "list -- ffmpeg" is refused here. A bare "--" with nothing behind it passes.
        if (!o.encoder.empty() && text.command != Command::pull && text.command != Command::encode) {
            fail("only pull starts an encoder (after --)");
        }
    }

    // Overrides the command set earlier in parse and leaves ok true, so runClient prints the text
    // to stdout and returns exitOk.
    ParsedCommandLine help(const std::string& text) {
        result_.options.command = Command::help;
        result_.text = text;
        return result_;
    }

    // Keeps the first error and ignores later ones, so finish can go through its checks without
    // testing after each.
    ParsedCommandLine fail(const std::string& error) {
        if (result_.ok) {
            result_.ok = false;
            result_.error = error;
        }
        return result_;
    }

    CLI::App app_;
    // Owned by app_; these are plain pointers for the search in unexpected.
    std::vector<CLI::App*> subs_;
    // The target of the bound options, so it must not be replaced while app_ can still parse.
    // Callers get copies.
    ParsedCommandLine result_;
    std::string listText_;
    std::string countText_;
    std::string pixelFormatText_;
    std::string matrixText_;
    std::string rangeText_;
    std::string framesText_;
    std::string workersText_;
    std::string containerText_;
    // The Option pointers are owned by app_ too. The constructor sets them while it walks
    // commandTexts, whichever command is parsed later, so finish can use them for their own
    // command without a null test.
    CLI::Option* container_ = nullptr;
    CLI::Option* matrix_ = nullptr;
    CLI::Option* range_ = nullptr;
    std::vector<CLI::Option*> exportFirst_;
    std::vector<CLI::Option*> selection_;
    CLI::Option* step_ = nullptr;
};

}  // namespace

// A fresh object for each call, so no option count or text is carried over from an earlier parse.
// The result is a copy and holds nothing that points into the temporary.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) { return CommandLine().parse(args); }
