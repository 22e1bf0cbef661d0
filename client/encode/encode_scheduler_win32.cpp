// The encode's scheduler: the one place that knows the whole pipeline. It
// checks the encoder program and the output, asks the channel for its
// information (and, for several workers, whether random access is on),
// then runs workers: each a pull of the client itself (its own connection)
// feeding an ffmpeg through a pipe, started here; the audio is one more
// pull. Workers report only to the scheduler (their exit codes and their
// progress lines); it alone decides what starts next, the progress line,
// the join, the check and the end. Main thread.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/channel/client_session.h"
#include "client/base/console_text.h"
#include "client/base/stop_request.h"
#include "client/outputs/encoder_command.h"
#include "client/encode/child_process.h"
#include "client/encode/chunk_plan.h"
#include "client/encode/encode_command.h"
#include "client/encode/encode_progress.h"
#include "client/encode/encode_record.h"
#include "client/encode/encode_words.h"
#include "client/encode/media_check.h"
#include "client/encode/random_access_probe.h"

namespace {

// Milliseconds on the steady clock, so a change of the system's time cannot disturb the intervals.
// The values mean something only as differences from one another.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// True for a folder as well as for a file; the parts folder is tested with it too.
bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Puts a finished file in place of an old one. MoveFileExA is not allowed to copy here, so both
// names must be on one volume; the callers keep the temporary name beside the final one.
bool renameOver(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Writes under a temporary name and renames at the end, so that a reader of path finds the whole
// text or none of this write.
bool writeWhole(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The call stands left of "&& ok" here and below so that the file is flushed and closed even
    // after a failed write.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok && renameOver(part, path);
}

bool readWhole(const std::string& path, std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buffer[4096];
    size_t got = 0;
    text.clear();
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    std::fclose(f);
    return true;
}

// The folder with its trailing slash, ready to have a name appended: "C:\tools\ffmpeg.exe" gives
// "C:\tools\". A bare name gives "".
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string indented(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

// "pull: frame 120 of 250, ..." or "pull: done, 250 frames ...": the frames a
// worker's pull has handed on; -1 for other lines.
int32_t framesOfLine(const std::string& line) {
    static const char frame[] = "pull: frame ";
    static const char done[] = "pull: done, ";
    const char* digits = nullptr;
    // sizeof counts the closing zero, hence the - 1 to land on the first digit. For "pull: frame
    // 120 of 250" strtol then reads 120 and stops at the space.
    if (line.rfind(frame, 0) == 0) digits = line.c_str() + sizeof frame - 1;
    if (line.rfind(done, 0) == 0) digits = line.c_str() + sizeof done - 1;
    if (digits == nullptr || *digits < '0' || *digits > '9') return -1;
    return static_cast<int32_t>(std::strtol(digits, nullptr, 10));
}

// One worker: a pull of the client (frames, or the audio alone) and, for
// pictures, its encoder reading the pull through a pipe.
struct Worker {
    FrameRange range;
    bool audioOnly = false;
    // The encode's files are written under this name and renamed to finalPath after success, so a
    // chunk under its final name is a finished one.
    std::string partPath;   // what its encoder (or pull) writes
    std::string finalPath;  // the name it gets when complete and checked
    ChildProcess pull;
    ChildProcess encoder;
    // False for the audio, which the pull writes itself, and until the encoder has started; the
    // waits and the verdict look at encoder only when it is true.
    bool hasEncoder = false;
    bool stopped = false;  // ended by the scheduler: its verdict is the stop's
    // Written by the callback on the pull's reader thread and read by the scheduler's loop, hence
    // atomic.
    std::atomic<int32_t> done{0};
};

// The processors this process may run on (its affinity: a machine's share
// given by start /affinity or taskset), every one when that is not known.
unsigned processors() {
    DWORD_PTR own = 0, system = 0;
    unsigned count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &own, &system)) {
        // Each step clears the lowest set bit, so the loop runs once per processor: 1011 becomes
        // 1010, 1000, 0 and counts 3.
        for (; own != 0; own &= own - 1) ++count;
    }
    // hardware_concurrency may return 0 when it does not know, so the result is held to at least
    // 1.
    return count > 0 ? count : std::max(1u, std::thread::hardware_concurrency());
}

// Runs one encode: run makes the checks, connects, settles the encoder's words and the worker
// count, and hands over to runSingle or runChunked. The pictures do not pass through this object;
// they go from a pull process through a pipe into an encoder process. The callbacks made by
// pullLines touch only Worker::done and messages_, and the rest of the state belongs to the thread
// that called run.
class Scheduler {
public:
    explicit Scheduler(const ClientOptions& o) : o_(o), e_(o.encode) {}

    int run() {
        int code = checkPrograms();
        if (code != exitOk) return code;
        // Asked before connecting, so that a refusal costs no pull. With overwrite given the old
        // file still stays until the final rename replaces it.
        if (exists(e_.output) && !o_.overwrite) {
            complain(e_.output + " exists; give -y (or --overwrite) to write over it");
            return exitCannotWrite;
        }
        ClientSession session(o_);
        code = session.connectWithInfo();
        if (code != exitOk) return code;
        info_ = session.info();
        channel_ = session.channelName();
        // The scheduler watches the editor too: a worker whose pull began as
        // the editor died may not know the serving process yet.
        session.watchServer();
        // The session is local to run, so this pointer is good only until run returns; both encode
        // paths are called from within it.
        session_ = &session;
        if (!info_.hasVideo()) {
            complain("channel \"" + channel_ + "\" serves no video (width 0, height 0); nothing to encode");
            return exitMismatch;
        }
        // Needs info_, because the colour words depend on the picture's height, and must come
        // before the auto count, which depends on the video codec.
        planWords();
        workers_ = e_.workers;
        // One worker reads the frames in order and needs no random access, so the channel is asked
        // only for a larger count or for auto, which is 0 here.
        if (workers_ != 1) {
            bool randomAccess = false;
            code = probeRandomAccess(session, randomAccess);
            if (code != exitOk) return code;
            // A count the user named is refused rather than quietly lowered; auto falls through to
            // one worker below.
            if (!randomAccess && workers_ > 1) {
                complain("--workers " + std::to_string(workers_) +
                         " needs \"Random acces\" on in the plug-in's settings: with it off the plug-in serves "
                         "each frame once and in order, to one reader; turn it on before exporting, or encode "
                         "with one worker (--workers 1)");
                return exitUsage;
            }
            if (!randomAccess) {
                say("encode: \"Random acces\" is off in the plug-in's settings; --workers auto encodes with one "
                    "worker\n");
                workers_ = 1;
            } else if (workers_ == 0) {
                workers_ = autoWorkers(processors(), videoCodecOf(videoWords_));
                say("encode: --workers auto: " + std::to_string(workers_) + " worker(s) for " +
                    std::to_string(processors()) + " processors and " + videoCodecOf(videoWords_) + "\n");
            }
        }
        // Tested after auto has been settled, so --resume is also refused when auto comes out at
        // one worker: a single encode leaves no chunks to finish.
        if (e_.resume && workers_ == 1) {
            complain("--resume finishes an encode with several workers (--workers N or auto)");
            return exitUsage;
        }
        return workers_ == 1 ? runSingle() : runChunked();
    }

private:
    // The encoder program and ffprobe beside it, before anything is pulled.
    int checkPrograms() {
        ffmpeg_ = programPath(e_.ffmpeg);
        if (ffmpeg_.empty()) {
            complain("the encoder " + e_.ffmpeg + " is not found" +
                     (e_.ffmpeg.find_first_of("\\/:") == std::string::npos ? " on the PATH" : "") +
                     "; give its path with --ffmpeg PATH");
            return exitEncoder;
        }
        if (!isWindowsProgram(ffmpeg_)) {
            complain("the encoder " + ffmpeg_ +
                     " is not a Windows program; give a Windows ffmpeg.exe with --ffmpeg PATH");
            return exitEncoder;
        }
        // ffprobe is looked for only beside the encoder, not on the PATH. Its lack is found here,
        // before the encode is made, and not at the check afterwards.
        ffprobe_ = folderOf(ffmpeg_) + "ffprobe.exe";
        if (!isWindowsProgram(ffprobe_)) {
            complain("no ffprobe.exe beside " + ffmpeg_ + ": the encode checks its file with it");
            return exitEncoder;
        }
        return exitOk;
    }

    // The codec options: the defaults, each half (video, audio) replaced by
    // the encoder options that name it.
    void planWords() {
        container_ = containerOf(e_.output);
        Words video, audio;
        splitEncoderWords(o_.encoder, video, audio);
        // Each half falls back by itself, so giving only video options keeps the default audio
        // options, and the reverse.
        videoWords_ = video.empty() ? defaultVideoWords() : video;
        audioWords_ = namesAudioCodec(audio) ? audio : defaultAudioWords(container_);
        // Audio options that name no codec follow the defaults instead of replacing them, and
        // ffmpeg takes the last of a repeated option. The audio codec stays the container's
        // default.
        if (!namesAudioCodec(audio)) audioWords_.insert(audioWords_.end(), audio.begin(), audio.end());
        colour_ = colourWords(matrixFor(ColourMatrix::automatic, info_.height), ColourRange::limited, info_.height);
    }

    // The format is named with -f because the path ends in .part, from which ffmpeg could not tell
    // the container. -y keeps ffmpeg from asking about a file already there.
    Words muxerWords(const std::string& path) const {
        Words words;
        // Has ffmpeg move the index to the front of the finished file, so that playback can begin
        // before the whole file has been read.
        if (container_ == Container::mp4) words = {"-movflags", "+faststart"};
        words.insert(words.end(), {"-f", muxerOf(container_), "-y", path});
        return words;
    }

    // Without the banner and the running statistics the encoder prints little but warnings and
    // errors, so the last lines quoted after a failure are about the failure.
    Words encoderStart() const { return {ffmpeg_, "-hide_banner", "-nostats", "-loglevel", "warning"}; }

    // The worker's pull is this same program started again. Timeouts below 0 were not given and
    // are left out, so the child applies its own defaults.
    Words pullStart() const {
        Words words = {ownPath(), "pull", channel_};
        if (o_.connectTimeoutMs >= 0)
            words.insert(words.end(), {"--connect-timeout", std::to_string(o_.connectTimeoutMs)});
        if (o_.replyTimeoutMs >= 0) words.insert(words.end(), {"--reply-timeout", std::to_string(o_.replyTimeoutMs)});
        return words;
    }

    static void append(Words& to, const Words& more) { to.insert(to.end(), more.begin(), more.end()); }

    // Closes a progress line that is being rewritten before printing, or the message would run on
    // at its end.
    void say(const std::string& text) {
        if (progress_) writeText(stderr, progress_->breakLine());
        writeText(stderr, text);
    }

    // A worker's pull's messages go on to the user as they come (from the
    // reader threads, printed by the scheduler); its progress lines count.
    ChildProcess::LineCallback pullLines(Worker& w) {
        // Runs on the pull's reader thread and holds a reference to the worker, so a Worker must
        // stay at its address while its pull lives. Lines that are neither a count nor one of the
        // client's own messages are dropped here.
        return [this, &w](const std::string& line) {
            const int32_t frames = framesOfLine(line);
            if (frames >= 0) w.done = frames;
            if (line.rfind("tarnello-client: ", 0) == 0) {
                std::lock_guard<std::mutex> lock(messagesMutex_);
                messages_.push_back(line);
            }
        };
    }

    void printMessages() {
        std::deque<std::string> lines;
        {
            std::lock_guard<std::mutex> lock(messagesMutex_);
            // Takes the whole queue in one swap, so that the lock is not held while printing and a
            // reader thread does not wait on the console.
            lines.swap(messages_);
        }
        for (const std::string& line : lines) say(line + "\n");
    }

    // Starts the worker's encoder and its pull, joined by a pipe.
    bool start(Worker& w, const Words& pullWords, const Words& encoderWords, std::string& error) {
        // The audio has no encoder words: its pull writes the file itself and needs no pipe.
        if (encoderWords.empty()) return w.pull.start(pullWords, nullptr, nullptr, false, pullLines(w), error);
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 20)) {
            error = "cannot make a pipe for the encoder (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        // The encoder starts first, so that the pipe has its reader before the pull writes into
        // it.
        bool ok = w.encoder.start(encoderWords, readEnd, nullptr, false, nullptr, error);
        w.hasEncoder = ok;
        // The scheduler must give up its own copy: while it held the read end, a pull would not
        // get a write error when its encoder died.
        CloseHandle(readEnd);
        if (ok) ok = w.pull.start(pullWords, nullptr, writeEnd, false, pullLines(w), error);
        // Closed for the same reason at the other end: the encoder sees the end of its input only
        // when the last write handle is gone. This runs on failure as well, so that neither end is
        // leaked.
        CloseHandle(writeEnd);
        return ok;
    }

    // Both processes must be over: after the pull has finished, the encoder may still be working
    // on frames it has taken in.
    bool ended(Worker& w) const { return !w.pull.running() && !(w.hasEncoder && w.encoder.running()); }

    // A finished worker's verdict: exitOk, or the exit code after its message.
    int verdict(Worker& w) {
        // The waits come before printMessages, so that what the pull said about its failure is
        // printed ahead of the summary below.
        const int pulled = w.pull.wait();
        const int encoded = w.hasEncoder ? w.encoder.wait() : 0;
        printMessages();
        // Processes that were stopped have exit codes that say nothing about the encode, so no
        // failure is reported for them.
        if (stopRequest::requested() || w.stopped) return exitStopped;
        const std::string what = w.audioOnly ? "the audio" : "frames " + rangeText(w.range);
        // When an encoder dies, its pull fails too, as it can no longer write into the pipe; the
        // encoder is then named as the cause. When the pull failed for another reason, it cut the
        // encoder's input short, and the pull is named instead.
        if (encoded != 0 && (pulled == exitOk || pulled == exitCannotWrite)) {
            complain("the encoder " + ffmpeg_ + " failed on " + what + " with exit code " + std::to_string(encoded) +
                     "; its last lines:" + indented(w.encoder.lines()));
            return exitEncoderFailed;
        }
        if (pulled != exitOk) {
            // The pull said why on its own lines, passed on above.
            complain("the pull of " + what + " ended with exit code " + std::to_string(pulled));
            return pulled;
        }
        return exitOk;
    }

    // ffprobe's facts of a file.
    bool probe(const std::string& path, MediaFacts& facts, std::string& error) {
        ChildProcess prober;
        // -count_packets makes ffprobe read through the file and count, so the number of frames
        // rests on what is there and not on a header. The DURATION tag is asked for because
        // Matroska files carry a stream's length there.
        const Words words = {ffprobe_,
                             "-v",
                             "error",
                             "-count_packets",
                             "-show_entries",
                             "stream=codec_type,start_time,duration,nb_read_packets,color_space,color_transfer,"
                             "color_primaries,color_range:stream_tags=DURATION",
                             "-of",
                             "default",
                             path};
        if (!prober.start(words, nullptr, nullptr, true, nullptr, error)) return false;
        const int code = prober.wait();
        std::string text;
        for (const std::string& line : prober.lines()) text += line + "\n";
        if (code != 0) {
            error = "ffprobe cannot read it (exit code " + std::to_string(code) + "):" + indented(prober.lines());
            return false;
        }
        facts = parseProbeText(text);
        return true;
    }

    // The sample count is that of the whole export, so audio may be true only together with the
    // whole range; the chunks are checked with false.
    MediaExpect expected(const FrameRange& range, bool audio) const {
        MediaExpect expect;
        expect.frames = range.frames();
        expect.rate = info_.rate;
        expect.scale = info_.scale;
        expect.audio = audio && info_.hasAudio();
        expect.audioRate = info_.audioRate;
        expect.audioSamples = info_.audioSampleCount;
        return expect;
    }

    // "" or why the file is not the export (or the range).
    std::string checkFile(const std::string& path, const FrameRange& range, bool audio) {
        MediaFacts facts;
        std::string error;
        // A file that ffprobe cannot read counts as a failed check, with ffprobe's error as the
        // reason.
        if (!probe(path, facts, error)) return error;
        return mediaMismatch(facts, expected(range, audio));
    }

    // The last frame is inclusive: 250 frames give 0 to 249.
    FrameRange whole() const { return FrameRange{0, info_.frameCount - 1}; }

    void startProgress(int32_t alreadyDone) {
        // With --quiet progress_ stays null, which the other progress methods test for.
        if (e_.quiet) return;
        progress_.reset(new EncodeProgress(info_.frameCount, workers_, _isatty(_fileno(stderr)) != 0, nowMs()));
        alreadyDone_ = alreadyDone;
    }

    void showProgress(int32_t done, int32_t busy) {
        if (progress_) {
            const std::string text = progress_->update(done, busy, nowMs());
            if (!text.empty()) writeText(stderr, text);
        }
    }

    void finishProgress(int32_t done) {
        if (!progress_) return;
        writeText(stderr, progress_->breakLine());
        if (!e_.quiet) writeText(stderr, progress_->state(done, 0, nowMs()) + "\n");
    }

    // Waits until a worker's process ends, the user stops, or a moment passes.
    void waitSome(const std::vector<Worker*>& running) {
        std::vector<HANDLE> handles;
        if (stopRequest::event() != nullptr) handles.push_back(stopRequest::event());
        for (Worker* w : running) {
            if (w->pull.running()) handles.push_back(w->pull.process());
            if (w->hasEncoder && w->encoder.running()) handles.push_back(w->encoder.process());
        }
        // Nothing runs and there is no stop event; waiting on zero handles would be an error.
        if (handles.empty()) return;
        // The 250 ms limit also lets the loops look at the messages, the serving process and the
        // progress. Windows waits on 64 handles at most; 40 workers may have 80 processes, and an
        // end outside the first 64 is noticed when the time runs out.
        WaitForMultipleObjects(static_cast<DWORD>(std::min<size_t>(handles.size(), MAXIMUM_WAIT_OBJECTS)),
                               handles.data(), FALSE, 250);
    }

    // After a stop: the workers that do not end by themselves within a few
    // seconds (a stop that reached only this process) are ended.
    void stopAll(const std::vector<Worker*>& running, int64_t graceMs = 5000) {
        // One deadline for all the workers together, so a stop takes about graceMs in all and not
        // graceMs for each. A grace of 0 is used when the channel has gone.
        const int64_t until = nowMs() + graceMs;
        for (Worker* w : running) {
            while (!ended(*w) && nowMs() < until) Sleep(50);
            // Set for every worker given, also for one that ended within the grace, so that its
            // verdict is exitStopped and not a complaint about an exit code.
            w->stopped = true;
            w->pull.terminate();
            w->encoder.terminate();
            w->pull.wait();
            if (w->hasEncoder) w->encoder.wait();
        }
    }

    // The whole export through one pull and one encoder, without a parts folder. The encoder
    // writes to OUTPUT.part, and OUTPUT is touched only by the last rename, so an older file there
    // survives a failed encode.
    int runSingle() {
        const std::string part = e_.output + ".part";
        DeleteFileA(part.c_str());
        Worker w;
        w.range = whole();
        Words pull = pullStart();
        // One stream carries pictures and audio and describes itself: the encoder gets a plain "-i
        // -", without the size, rate and pixel format that the chunks' raw pictures need.
        append(pull, {"--stream", "-", "--pix-fmt", "yuv420p"});
        Words encoder = encoderStart();
        append(encoder, {"-i", "-"});
        append(encoder, colour_);
        append(encoder, videoWords_);
        if (info_.hasAudio()) {
            append(encoder, audioWords_);
        } else {
            append(encoder, {"-an"});
        }
        append(encoder, muxerWords(part));
        if (!e_.quiet) {
            say("encode: " + channel_ + " (" + std::to_string(info_.width) + "x" + std::to_string(info_.height) + ", " +
                std::to_string(info_.frameCount) + " frames) into " + e_.output +
                " with one worker: " + commandLineOf(encoder) + "\n");
        }
        std::string error;
        startProgress(0);
        if (!start(w, pull, encoder, error)) {
            complain(error);
            return exitEncoder;
        }
        while (!ended(w)) {
            waitSome({&w});
            printMessages();
            if (stopRequest::requested()) {
                stopAll({&w});
                break;
            }
            // The serving process has ended, so the pull cannot finish; it is ended without grace,
            // and the session's code tells why in place of a verdict.
            if (session_->servingEnded()) {
                stopAll({&w}, 0);
                finishProgress(w.done);
                DeleteFileA(part.c_str());
                return session_->endedCode();
            }
            showProgress(w.done, 1);
        }
        // Also reached after a stop, where it gives exitStopped and the part file is deleted
        // below.
        int code = verdict(w);
        finishProgress(w.done);
        if (code == exitOk) {
            // Exit codes of 0 are not enough: frames, audio and colour are compared with the
            // export before the file gets its name.
            const std::string problem = checkFile(part, whole(), true);
            if (!problem.empty()) {
                complain("the encoded file failed its check: " + problem);
                code = exitEncoderFailed;
            }
        }
        if (code != exitOk) {
            DeleteFileA(part.c_str());
            if (code == exitStopped) complain("encode stopped by the user; " + e_.output + " not written");
            return code;
        }
        if (!renameOver(part, e_.output)) {
            complain("cannot name the finished file " + e_.output + " (error " + std::to_string(GetLastError()) + ")");
            return exitCannotWrite;
        }
        if (!e_.quiet) say("encode: done, " + e_.output + ": " + std::to_string(info_.frameCount) + " frames\n");
        return exitOk;
    }

    // Stored in the record and compared word for word on --resume, so any change in this wording
    // makes existing parts folders count as another export.
    std::string exportText() const {
        std::string text = channel_ + " " + std::to_string(info_.width) + "x" + std::to_string(info_.height) + " at " +
                           std::to_string(info_.rate) + "/" + std::to_string(info_.scale) + ", " +
                           std::to_string(info_.frameCount) + " frames, ";
        return text + (info_.hasAudio() ? "audio " + audioText(info_) : std::string("no audio"));
    }

    // The name carries the range, as in chunk-0-119.nut, and its presence is how runChunked knows
    // a finished chunk. Partial files have .part added and do not match.
    std::string chunkPath(const FrameRange& range) const {
        return parts_ + "\\chunk-" + std::to_string(range.first) + "-" + std::to_string(range.last) + ".nut";
    }

    // The parts folder and its record: new, or an earlier encode's to resume.
    int prepareParts(EncodeRecord& record) {
        parts_ = e_.output + ".parts";
        const std::string recordPath = parts_ + "\\record.txt";
        EncodeRecord wanted;
        wanted.exportText = exportText();
        Words chunkWords = colour_;
        append(chunkWords, videoWords_);
        // Only what shapes the chunks goes in. The audio options are left out because the audio is
        // encoded at the join, so they may change between a stopped encode and its --resume.
        wanted.optionsText = "nut " + commandLineOf(chunkWords);
        wanted.chunks = planChunks(info_.frameCount, info_.rate, info_.scale, workers_, e_.chunkSeconds);
        std::string text;
        if (exists(parts_) && e_.resume) {
            EncodeRecord found;
            if (!readWhole(recordPath, text) || !parseEncodeRecord(text, found)) {
                complain(parts_ + " holds no record of an encode (record.txt); remove it to encode again");
                return exitCannotWrite;
            }
            const std::string mismatch = recordMismatch(found, wanted);
            if (!mismatch.empty()) {
                complain("the chunks in " + parts_ + " were made from " + mismatch +
                         "; --resume refuses them: remove the folder (or run without --resume and with -y) to "
                         "encode again");
                return exitCannotWrite;
            }
            // The earlier split is taken over, even if --workers or --chunk-seconds would now plan
            // another: the finished chunks fit only the ranges they were made with.
            record = found;
            return exitOk;
        }
        if (exists(parts_)) {
            if (!o_.overwrite) {
                complain(parts_ +
                         " holds the chunks of an earlier encode; give --resume to finish it, or -y to "
                         "encode again from the start");
                return exitCannotWrite;
            }
            removeParts();
        }
        if (e_.resume) say("encode: nothing to resume in " + parts_ + "; encoding every chunk\n");
        // Creating the folder fails if removeParts could not remove the old one, so new chunks do
        // not mix with leftovers. The record is written before the first chunk, so that an encode
        // stopped at any later point can be resumed.
        if (!CreateDirectoryA(parts_.c_str(), nullptr) || !writeWhole(recordPath, wanted.text())) {
            complain("cannot write " + recordPath);
            return exitCannotWrite;
        }
        record = wanted;
        return exitOk;
    }

    // Deletes the files directly in the folder and then the folder. A subfolder is not entered,
    // and Windows then refuses to remove the parent; no error is reported from here.
    void removeParts() {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((parts_ + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = found.cFileName;
                if (name != "." && name != "..") DeleteFileA((parts_ + "\\" + name).c_str());
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(parts_.c_str());
    }

    // Prepares the parts folder, queues the chunks still missing, keeps up to workers_ of them
    // running beside the audio, and joins them when all have succeeded. Each finished chunk is
    // checked and renamed at once, so that whatever happens to the others, it is kept for
    // --resume.
    int runChunked() {
        EncodeRecord record;
        int code = prepareParts(record);
        if (code != exitOk) return code;
        std::deque<std::unique_ptr<Worker>> queue;
        int32_t doneFrames = 0;
        size_t finishedChunks = 0;
        for (const FrameRange& range : record.chunks) {
            // A chunk under its final name was checked before it was renamed; it is counted and
            // not made again.
            if (exists(chunkPath(range))) {
                doneFrames += range.frames();
                ++finishedChunks;
                continue;
            }
            std::unique_ptr<Worker> w(new Worker);
            w->range = range;
            w->finalPath = chunkPath(range);
            w->partPath = w->finalPath + ".part";
            queue.push_back(std::move(w));
        }
        const std::string audioPath = parts_ + "\\audio.wav";
        std::unique_ptr<Worker> audio;
        // The audio is one file for the whole export, and it too is taken as finished when its
        // final name exists.
        if (info_.hasAudio() && !exists(audioPath)) {
            audio.reset(new Worker);
            audio->audioOnly = true;
            audio->range = whole();
            audio->finalPath = audioPath;
            audio->partPath = parts_ + "\\audio.part.wav";
        }
        if (!e_.quiet) {
            say("encode: " + channel_ + " (" + std::to_string(info_.width) + "x" + std::to_string(info_.height) + ", " +
                std::to_string(info_.frameCount) + " frames) into " + e_.output + " with " + std::to_string(workers_) +
                " workers: " + std::to_string(record.chunks.size()) + " chunks" +
                (finishedChunks > 0 ? " (" + std::to_string(finishedChunks) + " finished before)" : std::string()) +
                ", each " + commandLineOf(colour_) + " " + commandLineOf(videoWords_) + "\n");
        }
        startProgress(doneFrames);
        std::vector<std::unique_ptr<Worker>> running;
        int failed = exitOk;
        auto launch = [&](Worker& w) {
            // A partial file of an earlier run is of no use: a chunk is made whole or not at all.
            DeleteFileA(w.partPath.c_str());
            Words pull = pullStart();
            Words encoder;
            if (w.audioOnly) {
                append(pull, {"--wav", w.partPath, "-y"});
            } else {
                append(pull, {"--frames", rangeText(w.range), "--video", "-", "--pix-fmt", "yuv420p"});
                encoder = encoderStart();
                // Raw pictures have no header, so size, pixel format and rate must be told, and
                // must match what the pull was asked for above.
                append(encoder, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                                 std::to_string(info_.width) + "x" + std::to_string(info_.height), "-r",
                                 std::to_string(info_.rate) + "/" + std::to_string(info_.scale), "-i", "-"});
                append(encoder, colour_);
                append(encoder, videoWords_);
                // Chunks hold pictures alone; the audio joins them at the end.
                append(encoder, {"-an", "-f", "nut", "-y", w.partPath});
            }
            std::string error;
            if (!start(w, pull, encoder, error)) {
                complain(error);
                return false;
            }
            return true;
        };
        // The audio starts first and is not counted among the workers_, so one more pull may run
        // than the number of workers.
        if (audio) {
            if (!launch(*audio)) return exitEncoder;
        }
        while (true) {
            const bool stopping = stopRequest::requested();
            // After a failure nothing new is started, but the chunks already running go on to
            // their end, unless the channel is gone, and can be kept.
            while (failed == exitOk && !stopping && !queue.empty() && static_cast<int32_t>(running.size()) < workers_) {
                std::unique_ptr<Worker> w = std::move(queue.front());
                queue.pop_front();
                if (!launch(*w)) {
                    failed = exitEncoder;
                    break;
                }
                running.push_back(std::move(w));
            }
            std::vector<Worker*> all;
            for (auto& w : running) all.push_back(w.get());
            if (audio) all.push_back(audio.get());
            // Nothing runs any more: every chunk was dealt with, or a failure or a stop kept the
            // rest of the queue from starting.
            if (all.empty()) break;
            waitSome(all);
            printMessages();
            if (stopRequest::requested()) {
                stopAll(all);
                // A stop replaces an earlier failure, so that the closing message says that the
                // user ended the encode.
                failed = exitStopped;
            } else if (failed == exitOk && session_->servingEnded()) {
                stopAll(all, 0);
                failed = session_->endedCode();
            }
            // The finished workers: their chunks checked and named.
            for (size_t i = 0; i < running.size();) {
                Worker& w = *running[i];
                if (!ended(w)) {
                    ++i;
                    continue;
                }
                code = verdict(w);
                if (code == exitOk) {
                    // Each chunk is checked before its rename, because a later --resume trusts the
                    // final name without looking inside.
                    const std::string problem = checkFile(w.partPath, w.range, false);
                    if (!problem.empty()) {
                        complain("the chunk of frames " + rangeText(w.range) + " failed its check: " + problem);
                        code = exitEncoderFailed;
                    } else if (!renameOver(w.partPath, w.finalPath)) {
                        complain(cannotName(w.finalPath));
                        code = exitCannotWrite;
                    }
                }
                if (code == exitOk) {
                    doneFrames += w.range.frames();
                } else {
                    DeleteFileA(w.partPath.c_str());
                    // The first failure decides the exit code; later ones are often its
                    // consequences.
                    if (failed == exitOk) failed = code;
                }
                // Destroys the worker, so w must not be used after this line. The next worker
                // moves to index i, which is why i is not advanced.
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                // The channel is gone for every worker: none of the others can finish.
                if (endsTheChannel(code)) {
                    std::vector<Worker*> others;
                    for (auto& other : running) others.push_back(other.get());
                    if (audio) others.push_back(audio.get());
                    // The stopped workers are collected by later turns of these loops. Their
                    // verdict is exitStopped, which does not reach this branch again and leaves
                    // the first failure standing.
                    stopAll(others, 0);
                }
            }
            if (audio && ended(*audio)) {
                code = verdict(*audio);
                // The audio has no check of its own here; its length and start are checked in the
                // joined file.
                if (code == exitOk && !renameOver(audio->partPath, audio->finalPath)) {
                    complain(cannotName(audio->finalPath));
                    code = exitCannotWrite;
                }
                if (code != exitOk && failed == exitOk) failed = code;
                // An empty pointer takes the audio out of the next turn's list, without which the
                // loop could not end.
                audio.reset();
                if (endsTheChannel(code)) {
                    std::vector<Worker*> others;
                    for (auto& other : running) others.push_back(other.get());
                    stopAll(others, 0);
                }
            }
            int32_t inFlight = 0;
            // Counted after finished workers have left running, so that a chunk's frames are not
            // added both here and in doneFrames.
            for (auto& w : running) inFlight += w->done;
            showProgress(doneFrames + inFlight, static_cast<int32_t>(running.size()));
        }
        finishProgress(doneFrames);
        if (failed != exitOk) {
            size_t kept = 0;
            // Counted from the files themselves, which takes in the chunks of earlier runs as well
            // as those of this one.
            for (const FrameRange& range : record.chunks) kept += exists(chunkPath(range)) ? 1 : 0;
            const std::string left = std::to_string(kept) + " of " + std::to_string(record.chunks.size()) +
                                     " chunks are finished in " + parts_ +
                                     "; the same command with --resume makes the rest";
            complain(std::string(failed == exitStopped ? "encode stopped by the user; " : "encode failed; ") + left);
            return failed;
        }
        return join(record);
    }

    // Exit codes after which no other worker can go on either, so all are stopped at once. Any
    // other failure, such as one of an encoder, leaves the running chunks to finish.
    static bool endsTheChannel(int code) {
        return code == exitGone || code == exitServerEnded || code == exitNoChannel || code == exitTimedOut ||
               code == exitBadReply;
    }

    // Reads the last Windows error, so it must be called straight after the failed rename, before
    // another system call can change it.
    std::string cannotName(const std::string& path) const {
        return "cannot name the finished file " + path + " (error " + std::to_string(GetLastError()) + ")";
    }

    // The chunks joined without encoding them again, with the audio, into
    // OUTPUT's temporary name; checked; named OUTPUT; the parts removed.
    int join(const EncodeRecord& record) {
        std::string list = "ffconcat version 1.0\n";
        for (const FrameRange& range : record.chunks) {
            const std::string path = chunkPath(range);
            // Each chunk's length exactly, for the next one's timestamps: a
            // stream's own length may leave out its last frame's duration.
            char duration[64];
            // Frames times scale over rate: 120 frames at 30000/1001 last 120 * 1001 / 30000 =
            // 4.004000 seconds.
            std::snprintf(duration, sizeof duration, "%.6f", double(range.frames()) * info_.scale / info_.rate);
            // ffmpeg takes relative names from the list's own folder, so the folder's part is cut
            // off and only the file name is written.
            list += "file '" + path.substr(parts_.size() + 1) + "'\nduration " + duration + "\n";
        }
        const std::string listPath = parts_ + "\\chunks.txt";
        if (!writeWhole(listPath, list)) {
            complain("cannot write " + listPath);
            return exitCannotWrite;
        }
        const std::string part = e_.output + ".part";
        Words joiner = encoderStart();
        append(joiner, {"-f", "concat", "-safe", "0", "-i", listPath});
        if (info_.hasAudio()) append(joiner, {"-i", parts_ + "\\audio.wav"});
        // Pictures come from the list, input 0, and audio from the WAV file, input 1; the order of
        // the -i options above must stay the same.
        append(joiner, {"-map", "0:v:0"});
        if (info_.hasAudio()) append(joiner, {"-map", "1:a:0"});
        append(joiner, {"-c:v", "copy"});
        // The audio is encoded here for the first time, in one piece, so there are no seams in it
        // where the chunks meet.
        if (info_.hasAudio()) append(joiner, audioWords_);
        append(joiner, muxerWords(part));
        if (!e_.quiet) say("encode: joining the chunks: " + commandLineOf(joiner) + "\n");
        Worker w;
        w.range = whole();
        std::string error;
        // Only the encoder of this worker is used: the joiner reads files, so there is no pull and
        // no pipe.
        if (!w.encoder.start(joiner, nullptr, nullptr, false, nullptr, error)) {
            complain(error);
            return exitEncoder;
        }
        const int joined = w.encoder.wait();
        if (joined != 0) {
            DeleteFileA(part.c_str());
            complain("the encoder " + ffmpeg_ + " failed to join the chunks with exit code " + std::to_string(joined) +
                     "; its last lines:" + indented(w.encoder.lines()));
            return exitEncoderFailed;
        }
        std::string problem = checkFile(part, whole(), true);
        // Joining copies the packets without looking into them, so the joined file is decoded in
        // full as well; this is done only when the quicker check has passed.
        if (problem.empty()) problem = decodeProblem(part);
        if (!problem.empty()) {
            DeleteFileA(part.c_str());
            // All chunks are still there under their final names, so the same command with
            // --resume goes straight to the join.
            complain("the joined file failed its check: " + problem + "; the chunks stay in " + parts_);
            return exitEncoderFailed;
        }
        if (!renameOver(part, e_.output)) {
            complain(cannotName(e_.output));
            return exitCannotWrite;
        }
        // Only after the rename: until then the parts are the sole finished result.
        removeParts();
        if (!e_.quiet) say("encode: done, " + e_.output + ": " + std::to_string(info_.frameCount) + " frames\n");
        return exitOk;
    }

    // "" when the file decodes from its start to its end without an error.
    std::string decodeProblem(const std::string& path) {
        ChildProcess decoder;
        std::string error;
        // Decodes everything and throws the result away; only errors are printed.
        const Words words = {ffmpeg_, "-hide_banner", "-nostats", "-v", "error", "-i", path, "-f", "null", "-"};
        if (!decoder.start(words, nullptr, nullptr, true, nullptr, error)) return error;
        const int code = decoder.wait();
        const std::vector<std::string> lines = decoder.lines();
        // ffmpeg can report a damaged frame and still exit with 0, so a single printed line counts
        // as a failure too.
        if (code != 0 || !lines.empty()) {
            return "it does not decode without errors (exit code " + std::to_string(code) + "):" + indented(lines);
        }
        return "";
    }

    // Both are references into the caller's options, which must outlive the scheduler.
    const ClientOptions& o_;
    const EncodeOptions& e_;
    ChannelInfo info_;
    std::string channel_;
    std::string ffmpeg_, ffprobe_;
    Container container_ = Container::unknown;
    Words videoWords_, audioWords_, colour_;
    // 0 while auto is not yet settled; at least 1 by the time runSingle or runChunked is chosen.
    int32_t workers_ = 1;
    ClientSession* session_ = nullptr;
    std::string parts_;
    std::unique_ptr<EncodeProgress> progress_;
    int32_t alreadyDone_ = 0;
    // Guards messages_, which the pulls' reader threads fill and printMessages empties.
    std::mutex messagesMutex_;
    std::deque<std::string> messages_;
};

}  // namespace

int runEncode(const ClientOptions& options) { return Scheduler(options).run(); }
