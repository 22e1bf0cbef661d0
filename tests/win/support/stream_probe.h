// What the tests of the client's stream share: an export of the stand-in
// host, the client run from a Unix script with its stderr and exit code in
// files, and ffprobe's report of a stream read from a pipe.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/serving_client.h"
#include "support/test_support.h"
#include "support/unix_script.h"

namespace wintest {

// An export of the stand-in host, output C:\Exports\<name>.avi.
struct StreamExport {
    StreamExport(const std::string& name, const std::string& settings, const std::string& options,
                 bool pipeInput = false)
        : name(name),
          host(name, settings, "--output " + wintest::quote("C:\\Exports\\" + name + ".avi") + " " + options,
               pipeInput) {}
    std::string channel(int segment = 0) const {
        std::string lowered = name;
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
        }
        return lowered + ".avi" + std::to_string(segment);
    }
    std::string path(const std::string& file) const { return host.dir() + "\\" + file; }
    bool waitForOutput(const std::string& text, int timeoutMs = 60000) {
        for (int waited = 0; waited <= timeoutMs; waited += 20) {
            if (host.process().output().find(text) != std::string::npos) return true;
            Sleep(20);
        }
        return false;
    }
    // Ends the served segment as a user does, with "Stop serving" (no idle
    // time-out runs in these tests, so a slow moment of a loaded machine
    // never ends a segment under a client).
    void stop() { ASSERT_TRUE(host.clickStop()) << host.process().output(); }
    // Waits for the compile to return, stopping its last segment first.
    void expectEnd(bool stopFirst = true) {
        if (stopFirst) stop();
        ASSERT_TRUE(host.process().wait(120000)) << host.process().output();
        EXPECT_NE(host.process().output().find("compile result 3"), std::string::npos) << host.process().output();
    }

    std::string name;
    wintest::ServingHost host;
};

// A shell command that runs the client under Wine with these (shell-quoted)
// arguments, its stderr into <tag>.log and its exit code into <tag>.status.
inline std::string client(const std::string& arguments, const std::string& tag) {
    return "{ wine " + shellWord(unixPath(wintest::clientPath())) + " " + arguments + " 2> " + tag +
           ".log; echo $? > " + tag + ".status; }";
}

// ffprobe reading a stream from its standard input: the streams (frames
// decoded and counted) and every packet, one compact line each.
inline constexpr char probeFromPipe[] =
    "ffprobe -v error -count_frames -show_entries "
    "stream=index,codec_name,pix_fmt,width,height,r_frame_rate,time_base,sample_rate,channels,nb_read_frames:"
    "packet=stream_index,pts,duration -of compact -";

struct Probe {
    std::vector<std::map<std::string, std::string>> streams;
    std::map<int, std::vector<std::pair<int64_t, int64_t>>> packets;  // per stream: pts, duration
    std::string noise;                                                // anything else ffprobe said
    std::string text;

    explicit Probe(const std::string& report) : text(report) {
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::map<std::string, std::string> fields;
            std::istringstream parts(line);
            std::string kind, part;
            std::getline(parts, kind, '|');
            while (std::getline(parts, part, '|')) {
                const size_t equals = part.find('=');
                if (equals != std::string::npos) fields[part.substr(0, equals)] = part.substr(equals + 1);
            }
            if (kind == "stream") {
                streams.push_back(fields);
            } else if (kind == "packet") {
                packets[std::atoi(fields["stream_index"].c_str())].push_back(
                    {std::atoll(fields["pts"].c_str()), std::atoll(fields["duration"].c_str())});
            } else if (!line.empty()) {
                noise += line + "\n";
            }
        }
    }
    std::string field(size_t stream, const std::string& key) const {
        if (stream >= streams.size()) return "(no stream " + std::to_string(stream) + ")";
        auto found = streams[stream].find(key);
        return found == streams[stream].end() ? "(none)" : found->second;
    }
    // True when the stream's packets follow one another without gaps from 0:
    // each at the end of the one before. Their total duration in `duration`.
    bool contiguous(int stream, int64_t& duration) const {
        duration = 0;
        auto found = packets.find(stream);
        if (found == packets.end()) return false;
        for (const auto& p : found->second) {
            if (p.first != duration || p.second <= 0) return false;
            duration += p.second;
        }
        return true;
    }
};

}  // namespace wintest
