/*
 * Carries out the commands that talk to a served channel and prints their results. runCommand
 * first refuses to touch existing output files, then builds the session and passes it to the
 * chosen command. frames and audio follow one pattern: connect and read the stream information,
 * open the output, then for each request exchange, check, write and end the exchange. The reply
 * lies in memory reached through the session, so it is read between exchange and endExchange.
 */
#include "client/commands/client_commands.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <vector>

#include "client/channel/audio_window.h"
#include "client/channel/client_session.h"
#include "client/channel/serving_process.h"
#include "client/commands/served_list.h"
#include "client/base/console_text.h"
#include "client/pull/filler_frame.h"
#include "client/outputs/output_file.h"
#include "client/outputs/raw_video_output.h"
#include "client/outputs/standard_output.h"
#include "client/commands/walk_commands.h"
#include "client/pull/timeline_check.h"
#include "client/outputs/wav_output.h"

namespace {

const char* okText(const CheckResult& check) { return check.ok ? "OK" : "MISMATCH"; }

// Brings its own leading space, so it can follow okText directly and an OK line ends right after
// the word.
std::string detailText(const CheckResult& check) { return check.ok ? "" : " " + check.detail; }

int info(ClientSession& session) {
    int code = session.connectWithInfo();
    if (code != exitOk) return code;
    // Reached only after a successful connection, so stdout stays empty when the command fails.
    std::fputs(session.info().text().c_str(), stdout);
    return exitOk;
}

// How long list waits for a channel's answer (and for its mutex): a
// channel whose editor is rendering for another client is shown as busy.
constexpr int32_t listReplyMs = 2000;
constexpr int videoFrameControl = 1010;
constexpr int audioFrameControl = 1008;

// Every channel served now, one line each on stdout; 0 also when none is.
// Each is asked for its information, which counts as a request for the
// plug-in's idle time-out, as an info command does.
int list() {
    const std::vector<std::string> names = servedChannels();
    if (names.empty()) {
        writeText(stdout, "no export is being served now\n");
        return exitOk;
    }
    for (const std::string& name : names) {
        // Entry and channel are new for each name, so an export that fails to answer gets a line
        // with its problem and the walk goes on to the next.
        ServedEntry entry;
        entry.name = name;
        ChannelClient channel;
        ChannelResult result = channel.connect(name, 0);
        if (result == ChannelResult::ok) {
            result = channel.exchange(requestStreamInfo, 0, 0, listReplyMs, true);
        }
        if (result == ChannelResult::ok) {
            // Reads from the channel's block into entry.info, so it has to come before
            // endExchange.
            const ReplyCheck check = readInfoReply(channel.block(), channel.sectionBytes(), entry.info);
            channel.endExchange();
            entry.hasInfo = check.ok;
            entry.problem = check.fault;
        } else if (result == ChannelResult::gone) {
            entry.problem = "GONE: serving has just ended";
        } else {
            // Stands for every result other than ok and gone.
            entry.problem = "busy: no answer within " + std::to_string(listReplyMs / 1000) + " s";
        }
        // The window is looked up apart from the exchange, so a busy channel can still show its
        // counts. Both texts have to be numbers for hasCounts to be true.
        if (HWND window = statusWindowOf(name)) {
            entry.hasCounts = statusNumber(statusControlText(window, videoFrameControl), entry.videoRead) &&
                              statusNumber(statusControlText(window, audioFrameControl), entry.audioRead);
        }
        writeText(stdout, servedLine(entry) + "\n");
    }
    return exitOk;
}

// The frames a frames command asks for, one after the other. --all counts
// them rather than listing them: a segment may announce 2^31 - 1 frames.
class FrameChoice {
public:
    // Keeps a reference to the options, which therefore have to outlive this object.
    FrameChoice(const ClientOptions& o, int32_t frameCount) : o_(o), frameCount_(frameCount), generator_(o.seed) {}

    // Puts the next frame into frame, or returns false and leaves it alone when there are no more.
    // One counter, done_, serves the three ways of choosing.
    bool next(int32_t& frame) {
        switch (o_.selection) {
            case FrameSelection::all:
                if (done_ >= frameCount_) return false;
                frame = static_cast<int32_t>(done_++);
                return true;
            case FrameSelection::list:
                // List entries are handed out as typed, repeats included, without a comparison
                // with frameCount_.
                if (done_ >= static_cast<int64_t>(o_.frameList.size())) return false;
                frame = o_.frameList[static_cast<size_t>(done_++)];
                return true;
            default:
                // The test of frameCount_ also protects the remainder below from a division by
                // zero.
                if (frameCount_ <= 0 || done_ >= o_.randomCount) return false;
                ++done_;
                // mt19937's sequence is fixed by the standard, so a seed gives the same frames everywhere.
                frame = static_cast<int32_t>(generator_() % static_cast<uint32_t>(frameCount_));
                return true;
        }
    }

private:
    const ClientOptions& o_;
    const int32_t frameCount_;
    std::mt19937 generator_;
    // How many frames have been handed out; for --all this is also the number of the next frame.
    int64_t done_ = 0;
};

// Prints one line per frame and, with --video, writes the pictures. A mismatch does not end the
// loop; a failed exchange, a bad reply, an unwanted filler or a write error does.
int frames(ClientSession& session, const ClientOptions& o) {
    // Tested before connecting, so a mistyped command does not bother the host.
    if (o.videoPath == "-" && standardOutputIsTerminal()) {
        complain(binaryOnTerminalText("frames " + session.channelName() + " ... --video -", "--video"));
        return exitUsage;
    }
    int code = session.connectWithInfo();
    if (code != exitOk) return code;
    const ChannelInfo& info = session.info();
    if (!info.hasVideo()) {
        complain("channel \"" + session.channelName() + "\" serves no video (width 0, height 0)");
        return exitMismatch;
    }
    // Without this test FrameChoice would hand out nothing and the command would end as a success.
    if (o.selection == FrameSelection::random && info.frameCount <= 0) {
        complain("the segment has no frames to choose from");
        return exitMismatch;
    }
    RawVideoOutput video;
    if (!o.videoPath.empty() && !video.open(o.videoPath)) {
        complain(cannotWriteText(o.videoPath, video.error()));
        return exitCannotWrite;
    }
    // Lines go to stderr when the frames themselves go to stdout.
    std::FILE* lines = o.videoPath == "-" ? stderr : stdout;
    bool allOk = true;
    int32_t answered = 0;
    int32_t fillers = 0;
    FrameChoice choice(o, info.frameCount);
    // No step expression: next sets n and also ends the loop.
    for (int32_t n = 0; choice.next(n);) {
        code = session.exchange(requestVideoFrame, n, 0);
        if (code != exitOk) return code;
        const unsigned char* payload = session.payload();
        const size_t available = session.payloadBytes();
        FrameShape shape;
        // Fills shape from the reply header. The calls below rely on shape, so a bad reply has to
        // end the command first.
        ReplyCheck reply = readVideoReply(session.block(), info, available, shape);
        if (!reply.ok) return session.badReply(reply);
        const Filler filler = fillerOf(payload, available, shape, n, info.frameCount);
        // The filler itself is neither printed nor written, and answered counts just the frames
        // before it. With --allow-filler it is treated like other frames and only counted.
        if (filler != Filler::none && !o.allowFiller) {
            // The frames before it stay in the output, complete.
            if (!video.close()) {
                complain(cannotWriteText(o.videoPath, video.error()));
                return exitCannotWrite;
            }
            complain(fillerStopText(filler, n, info.frameCount, answered, false));
            return exitFiller;
        }
        if (filler != Filler::none) fillers++;
        answered++;
        // The check works with the host's numbering: with --first-frame 100, frame 5 of the
        // segment is compared as frame 105.
        CheckResult check = checkFrame(payload, available, shape, o.firstFrame + n);
        allOk = allOk && check.ok;
        std::fprintf(lines, "frame %d rowBytes %d frameBytes %d payload %s%s\n", n, shape.rowBytes, shape.frameBytes,
                     okText(check), detailText(check).c_str());
        if (video.isOpen() && !video.write(payload, available, shape)) {
            complain(cannotWriteText(o.videoPath, video.error()));
            return exitCannotWrite;
        }
        // Comes after the write, because payload still points at the reply until then.
        session.endExchange();
    }
    // Closing can fail as writing can, so success is reported only after it.
    if (!video.close()) {
        complain(cannotWriteText(o.videoPath, video.error()));
        return exitCannotWrite;
    }
    if (o.allowFiller) printText(stderr, "frames: %d frames, %d of them filler\n", answered, fillers);
    // A mismatch shows in the printed lines either way; it changes the exit code only with
    // --verify.
    return o.verify && !allOk ? exitMismatch : exitOk;
}

// Sends o.times requests and prints one line for each, even when a request had to be split to fit
// the payload.
int audio(ClientSession& session, const ClientOptions& o) {
    int code = session.connectWithInfo();
    if (code != exitOk) return code;
    const ChannelInfo& info = session.info();
    if (!info.hasAudio()) {
        complain("channel \"" + session.channelName() + "\" serves no audio (audioRate 0)");
        return exitMismatch;
    }
    WavOutput wav;
    if (!o.wavPath.empty() && !wav.open(o.wavPath, info.audioRate, info.channels(), info.bitsPerSample())) {
        complain(cannotWriteText(o.wavPath, wav.error()));
        return exitCannotWrite;
    }
    const int32_t count = o.countIsFrame ? info.samplesPerFrame() : o.audioCount;
    // Without --step the requests follow each other with no gap: --first 0 --count 1600 --times 3
    // starts at 0, 1600 and 3200.
    const int32_t step = o.stepGiven ? o.step : count;
    const AudioShape shape{info.bitsPerSample(), info.channels(), info.audioSampleCount};
    const int64_t firstSample = segmentFirstSample(info, o.firstFrame, o.exportFirst);
    // A count larger than the payload holds goes out in requests that fit it.
    const int32_t chunk = audioChunkSamples(info, session.payloadBytes());
    const size_t align = static_cast<size_t>(info.blockAlign());
    bool allOk = true;
    for (int32_t k = 0; k < o.times; ++k) {
        const int32_t first = static_cast<int32_t>(int64_t{o.audioFirst} + int64_t{k} * step);
        CheckResult check;
        size_t bytes = 0;
        // A count of 0 or less asks for nothing: one request as it stands.
        int64_t asked = 0;
        // Splits one request into parts. With count 100000 and chunk 48000 the parts are 48000,
        // 48000 and 4000 samples. The test stands at the end so that a count of 0 or less still
        // sends its one request.
        do {
            const int64_t at = int64_t{first} + asked;
            // Leaves the parts already answered in place, so the line printed below can show fewer
            // bytes than count stands for.
            if (at > INT32_MAX) break;  // no sample number reaches there
            const auto n = static_cast<int32_t>(count <= 0 ? count : std::min<int64_t>(chunk, count - asked));
            code = session.exchange(requestAudioSamples, static_cast<int32_t>(at), n);
            if (code != exitOk) return code;
            // A request for no samples brings no payload to check or write.
            if (n > 0) {
                const unsigned char* payload = session.payload();
                const size_t partBytes = static_cast<size_t>(n) * align;
                CheckResult part = checkAudio(payload, partBytes, shape, static_cast<int32_t>(at), n, firstSample);
                // Keeps the first mismatch, so the printed detail names the earliest bad part.
                if (check.ok && !part.ok) check = part;
                if (wav.isOpen() && !wav.write(payload, partBytes)) {
                    complain(cannotWriteText(o.wavPath, wav.error()));
                    return exitCannotWrite;
                }
                bytes += partBytes;
            }
            session.endExchange();
            // A negative n must not lower the total; asked stays 0 and the loop ends, since 0 is
            // not below a negative count.
            asked += std::max(n, 0);
        } while (asked < count);
        allOk = allOk && check.ok;
        std::printf("audio first %d count %d bytes %llu payload %s%s\n", first, count,
                    static_cast<unsigned long long>(bytes), okText(check), detailText(check).c_str());
    }
    if (!wav.close()) {
        complain(cannotWriteText(o.wavPath, wav.error()));
        return exitCannotWrite;
    }
    return o.verify && !allOk ? exitCannotWrite : exitOk;
}

// The payload's text up to its terminating zero, with control characters escaped.
std::string payloadText(const unsigned char* payload, size_t available) {
    // Stops at the zero, at the end of the payload or after 1024 bytes, whichever comes first, so
    // a text without a terminator is cut rather than read past its end.
    std::string text;
    for (size_t i = 0; i < available && i < 1024 && payload[i] != 0; ++i) {
        unsigned char c = payload[i];
        if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else if (c == '\\')
            text += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else
            text += static_cast<char>(c);
    }
    return text;
}

// Uses connect rather than connectWithInfo, so the user's request is not preceded by one for the
// stream information.
int request(ClientSession& session, const ClientOptions& o) {
    int code = session.connect();
    if (code == exitOk) code = session.rawExchange(o.requestType, o.param1, o.param2, o.clearError);
    if (code != exitOk) return code;
    // One copy of the header: what is printed is what was read.
    const SharedBlock b = session.block();
    std::printf("magic %s\nversion %d\nrequestType %d\nerrorFlag %d\n", session.channel().magicText().c_str(),
                b.version, b.requestType, b.errorFlag);
    std::printf("param1 %d\nparam2 %d\nparam3 %d\nheight %d\nrate %d\nscale %d\nframeCount %d\npixelType %d\n",
                b.param1, b.param2, b.param3, b.height, b.rate, b.scale, b.frameCount, b.pixelType);
    std::printf("audioRate %d\naudioSampleCount %d\nstereo %d\nsixteenBit %d\n", b.audioRate, b.audioSampleCount,
                b.stereo, b.sixteenBit);
    std::printf("reserved %02x%02x%02x %02x%02x%02x %02x%02x\n", b.reserved13[0], b.reserved13[1], b.reserved13[2],
                b.reserved45[0], b.reserved45[1], b.reserved45[2], b.reserved58[0], b.reserved58[1]);
    // The payload is taken as text only with this flag value; otherwise it may be picture or sound
    // data.
    if (b.errorFlag == 1) {
        std::printf("payloadText %s\n", payloadText(session.payload(), session.payloadBytes()).c_str());
    }
    session.endExchange();
    return exitOk;
}

}  // namespace

// An output file that exists is kept unless -y says otherwise, as encoders
// keep theirs: a pull typed again must not destroy an earlier encode's input.
int keepExistingOutputs(const ClientOptions& options) {
    // With -y no file is looked at.
    if (options.overwrite) return exitOk;
    for (const std::string& path : outputFiles(options)) {
        // A path whose attributes cannot be read counts as not existing. A directory of that name
        // does have attributes and is refused like a file.
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        complain(path + " exists; give -y (or --overwrite) to write over it");
        return exitCannotWrite;
    }
    return exitOk;
}

// The file check comes before the session is built, so a refused command never contacts the host.
int runCommand(const ClientOptions& options) {
    const int kept = keepExistingOutputs(options);
    if (kept != exitOk) return kept;
    ClientSession session(options);
    switch (options.command) {
        case Command::info:
            return info(session);
        case Command::list:
            // Takes no session, because it opens a channel of its own for each export it finds.
            return list();
        case Command::frames:
            return frames(session, options);
        case Command::audio:
            return audio(session, options);
        case Command::request:
            return request(session, options);
        case Command::pull:
            return pull(session, options);
        case Command::verify:
            return verify(session, options);
        // runClient deals with these two before it would call this function; they are listed so
        // that the switch names every command.
        case Command::encode:
        case Command::help:
            break;
    }
    return exitOk;
}
