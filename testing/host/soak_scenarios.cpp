#include "host/soak_scenarios.h"

#include <cstring>

#include "resources/resource_ids.h"

namespace {

const int32_t lastFrame = SoakTimeline::lastFrame;
const int32_t splitFrame = SoakTimeline::splitFrame;
const int32_t splitSample = splitFrame * (SoakTimeline::audioRate / SoakTimeline::rate);
const int32_t wavNowhereFrames = 4;
const char defaultsLoaded[] = "Default settings loaded";
// The client processes wait as long as the driver does.
const std::string clientWaits = " --connect-timeout 60000 --reply-timeout 60000";

bool framesWithAudio(SoakDriver& d, int32_t from, int32_t to) {
    for (int32_t n = from; n <= to; ++n) {
        if (!d.frame(n) || (d.servesAudio() && !d.frameAudio(n))) return false;
    }
    return true;
}

void plain(CompileSettings& s) { s.createScript = 1; }
bool servePlain(SoakDriver& d, const std::string& ch) {
    return d.connect(ch + "0") && d.frameCount() == lastFrame + 1 && d.servesAudio() &&
           framesWithAudio(d, 0, lastFrame) && d.end(Ending::stopButton);
}

void logged(CompileSettings& s) { s.createLog = 1; }
bool serveLogged(SoakDriver& d, const std::string& ch) {
    return d.connect(ch + "0") && framesWithAudio(d, 0, 9) && d.illegalRequest(7) && d.end(Ending::enterKey);
}

void wav(CompileSettings& s) { s.saveWav = 1; }
bool serveWav(SoakDriver& d, const std::string& ch) {
    if (!d.connect(ch + "0")) return false;
    if (d.servesAudio()) return d.fail("audio announced with WAV saving on");
    return d.frames(0, lastFrame) && d.end(Ending::closeBox);
}

void random(CompileSettings& s) { s.randomAccess = 1; }
bool serveRandom(SoakDriver& d, const std::string& ch) {
    return d.connect(ch + "0") && d.frame(30) && d.frame(5) && d.frame(lastFrame) && d.frames(3, 0) &&
           d.frameAudio(35) && d.frameAudio(1) && d.frameAudio(20) && d.frame(20) && d.end(Ending::stopButton);
}

void split(CompileSettings& s) {
    s.splitSource = 1;
    s.splitSeconds = 1;
}
bool serveSplit(SoakDriver& d, const std::string& ch) {
    if (!d.connect(ch + "0") || d.frameCount() != splitFrame || !framesWithAudio(d, 0, splitFrame - 1) ||
        !d.end(Ending::stopButton)) {
        return false;
    }
    d.disconnect();
    return d.connect(ch + "1", splitFrame, splitSample) && framesWithAudio(d, 0, lastFrame - splitFrame) &&
           d.end(Ending::closeBox);
}

// Both halves of a split export into one WAV file: every block once.
void splitWav(CompileSettings& s) {
    split(s);
    wav(s);
}
bool serveSplitWav(SoakDriver& d, const std::string& ch) {
    if (!d.connect(ch + "0") || !d.frames(0, splitFrame - 1) || !d.end(Ending::enterKey)) return false;
    d.disconnect();
    return d.connect(ch + "1", splitFrame, splitSample) && d.frames(0, lastFrame - splitFrame) &&
           d.end(Ending::closeBox);
}

// A client that asks for the stream information and goes away without a
// word; the idle time-out ends the export. Its one request is all that
// arms the time-out, so the order of the two threads cannot end it early.
void earlyStop(CompileSettings& s) {
    wav(s);
    s.timeoutEnabled = 1;
    s.timeoutSeconds = 1;
}
bool serveEarlyStop(SoakDriver& d, const std::string& ch) {
    if (!d.connect(ch + "0")) return false;
    d.disconnect();
    return d.end(Ending::idleTimeOut);
}

// A client process killed while the host renders its reply: the reply goes
// to no one and the mutex it held is abandoned. The next client reads the
// export from its start, so random access is on.
bool serveKilled(SoakDriver& d, const std::string& ch) {
    d.gate().arm("video", 7);
    if (!d.startClient("frames " + ch + "0 --all" + clientWaits)) return false;
    if (!d.gate().waitReached(60000)) return d.fail("the killed client's frame 7 was not asked for");
    bool killed = d.killClient();
    d.gate().release();
    // Frame 7's reply, to no one, is signalled before the window shows it;
    // only then may the next client's exchange begin.
    return killed && d.statusShows(IDC_STATUS_VIDEO, "     7") && d.connect(ch + "0") &&
           framesWithAudio(d, 0, lastFrame) && d.end(Ending::stopButton);
}

// From the second cycle on the section is still held by the client of the
// cycle before.
bool serveHeld(SoakDriver& d, const std::string& ch) {
    if (!d.connect(ch + "0") || !framesWithAudio(d, 0, 4) || !d.end(Ending::stopButton)) return false;
    d.holdChannelPastTheExport();
    return true;
}

void none(CompileSettings&) {}
bool serveProcess(SoakDriver& d, const std::string& ch) {
    int code = -1;
    if (!d.startClient("verify " + ch + "0" + clientWaits) || !d.clientExits(&code)) return false;
    if (code != 0) return d.fail("verify exited with " + std::to_string(code));
    return d.end(Ending::closeBox);
}

// A name no file can have ('?' is not allowed in file names): the file
// cannot be created, and every frame's audio then fails to be written.
void wavNowhere(CompileSettings& s) {
    wav(s);
    std::strcpy(s.wavPath, "C:\\soak?.wav");
}
bool serveWavNowhere(SoakDriver& d, const std::string& ch) {
    return d.connect(ch + "0") && d.frames(0, wavNowhereFrames - 1) && d.end(Ending::stopButton);
}

void benchmark(CompileSettings& s) { s.benchmark = 1; }
bool runBenchmark(SoakDriver& d, const std::string&) { return d.benchmarkExit(); }

std::vector<std::string> wavNowhereMessages() {
    std::vector<std::string> texts = {"Error creating wavfile"};
    texts.insert(texts.end(), wavNowhereFrames, "Error writing wavfile");
    return texts;
}

}  // namespace

const std::vector<SoakScenario>& soakCycle() {
    static const std::vector<SoakScenario> cycle = {
        {"plain", plain, servePlain, {}, 0},
        {"log", logged, serveLogged, {}, 0},
        {"settings-ok", none, nullptr, {{"set", "timeout=7"}, {"set", "log=1"}, {"press", "OK"}}, 0},
        {"wav", wav, serveWav, {}, SoakTimeline::wholeWavBytes},
        {"random", random, serveRandom, {}, 0},
        {"split", split, serveSplit, {}, 0},
        {"split-wav", splitWav, serveSplitWav, {}, SoakTimeline::wholeWavBytes},
        {"settings-new", nullptr, nullptr, {{"set", "random=1"}, {"press", "OK"}}, 0, {defaultsLoaded}},
        {"settings-cancel", none, nullptr, {{"set", "split=12"}, {"set", "wav=1"}, {"press", "Cancel"}}, 0},
        {"early-stop", earlyStop, serveEarlyStop, {}, -1},
        {"killed", random, serveKilled, {}, 0},
        {"process", none, serveProcess, {}, 0},
        {"benchmark", benchmark, runBenchmark, {}, 0},
        // No settings kept: the defaults serve, with their script file and time-out.
        {"no-settings", nullptr, servePlain, {}, 0, {defaultsLoaded}},
        {"held", none, serveHeld, {}, 0},
        {"wav-nowhere", wavNowhere, serveWavNowhere, {}, 0, wavNowhereMessages()},
    };
    return cycle;
}

int soakExportsPerCycle() {
    int n = 0;
    for (const SoakScenario& s : soakCycle()) n += s.drive != nullptr ? 1 : 0;
    return n;
}
