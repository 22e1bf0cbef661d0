/*
 * Reads ffprobe's text into the facts of one video and one audio stream, then holds those facts
 * against what the export should have produced. The parser gathers the lines of a stream block in
 * a map and copies out what it needs when the block closes, so the order of keys does not matter.
 * The comparison stops at the first difference and returns it as a phrase for a message.
 */
#include "client/encode/media_check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// "00:00:01.400000000" (a Matroska DURATION tag) or "1.400000".
double secondsOf(const std::string& text) {
    // A negative result marks an unknown length, which a real length of 0 must not be confused
    // with.
    if (text.empty() || text == "N/A") return -1;
    double seconds = 0;
    size_t start = 0;
    for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1) {
        // Each colon multiplies what came before by 60: "00:01:02.5" gives 0, then 60, then 62.5
        // after the last part. Text without a colon skips the loop and is read as seconds.
        seconds = (seconds + std::strtod(text.substr(start, colon - start).c_str(), nullptr)) * 60;
    }
    return seconds + std::strtod(text.c_str() + start, nullptr);
}

std::string fixed(double value, int digits) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

}  // namespace

MediaFacts parseProbeText(const std::string& text) {
    MediaFacts facts;
    std::istringstream lines(text);
    std::map<std::string, std::string> stream;
    auto value = [&stream](const char* key) {
        auto found = stream.find(key);
        return found == stream.end() ? std::string() : found->second;
    };
    auto time = [&value](const char* key) {
        const std::string v = value(key);
        return v.empty() || v == "N/A" ? 0.0 : std::strtod(v.c_str(), nullptr);
    };
    for (std::string line; std::getline(lines, line);) {
        // getline leaves the carriage return of a CRLF ending, which would keep the block markers
        // from matching.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "[STREAM]") {
            stream.clear();
            continue;
        }
        if (line != "[/STREAM]") {
            const size_t eq = line.find('=');
            // Splits at the first equals sign, so a value may contain further ones.
            if (eq != std::string::npos) stream[line.substr(0, eq)] = line.substr(eq + 1);
            continue;
        }
        const std::string type = value("codec_type");
        if (type == "video" && !facts.hasVideo) {
            facts.hasVideo = true;
            const std::string packets = value("nb_read_packets");
            // With no packet count the -1 stays, which cannot equal an expected count of 0 or
            // more.
            facts.videoFrames = packets.empty() ? -1 : std::strtoll(packets.c_str(), nullptr, 10);
            facts.videoStart = time("start_time");
            facts.colourSpace = value("color_space");
            facts.colourTransfer = value("color_transfer");
            facts.colourPrimaries = value("color_primaries");
            facts.colourRange = value("color_range");
        } else if (type == "audio" && !facts.hasAudio) {
            facts.hasAudio = true;
            facts.audioStart = time("start_time");
            facts.audioSeconds = secondsOf(value("duration"));
            if (facts.audioSeconds < 0) facts.audioSeconds = secondsOf(value("TAG:DURATION"));
        }
    }
    return facts;
}

std::string mediaMismatch(const MediaFacts& facts, const MediaExpect& expect) {
    if (!facts.hasVideo) return "it holds no video stream";
    if (facts.videoFrames != expect.frames) {
        return "it holds " + std::to_string(facts.videoFrames) + " frames of the export's " +
               std::to_string(expect.frames);
    }
    if (!expect.audio) return "";
    if (!facts.hasAudio) return "it holds no audio stream";
    // One frame in seconds, for example 1001 / 30000 = 0.033. The cast keeps this from being an
    // integer division, and rate must not be 0.
    const double frame = double(expect.scale) / expect.rate;
    // The audio codec's start padding (AAC's 1024 samples and its frame).
    const double padding = expect.audioRate > 0 ? 2048.0 / expect.audioRate : 0;
    const double wanted = expect.audioRate > 0 ? double(expect.audioSamples) / expect.audioRate : 0;
    // This has to come before the length comparison, which would take the -1 for a real duration.
    if (facts.audioSeconds < 0) return "its audio stream gives no length";
    // At 48000 Hz the padding is 2048 / 48000 = 0.043 s, so with frames of 0.033 s a difference of
    // up to about 0.076 s passes.
    if (std::fabs(facts.audioSeconds - wanted) > frame + padding) {
        return "its audio lasts " + fixed(facts.audioSeconds, 3) + " s, the export's " + fixed(wanted, 3) + " s";
    }
    // Only the distance between the two starts counts, so an offset shared by both streams passes.
    if (std::fabs(facts.audioStart - facts.videoStart) > frame) {
        return "its audio starts at " + fixed(facts.audioStart, 3) + " s and its video at " +
               fixed(facts.videoStart, 3) + " s";
    }
    return "";
}
