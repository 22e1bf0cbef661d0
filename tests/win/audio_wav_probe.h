// Reads a WAV file's format with an independent tool: ffprobe, a program of
// the machine outside Wine, started from the Wine test the way Wine starts
// any Unix program. Its output goes to a file next to the WAV file (Wine
// gives a Unix child no pipe of ours, and its process handle may signal
// before the program ends), renamed into place when complete and read back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "support/test_support.h"
#include "support/unix_script.h"

namespace wavprobe {

using wintest::unixPath;

struct Probe {
    std::map<std::string, std::string> fields;  // codec_name, sample_rate, channels, bits_per_sample, duration_ts
    std::string output;                         // all ffprobe said
    int64_t number(const std::string& key) const {
        auto found = fields.find(key);
        return found == fields.end() ? -1 : std::strtoll(found->second.c_str(), nullptr, 10);
    }
};

// entries: ffprobe's -show_entries; options: more of its options (a
// stream selection, frame counting). A key given more than once keeps its
// last value.
inline Probe probe(const std::string& wavPath,
                   const std::string& entries = "stream=codec_name,sample_rate,channels,bits_per_sample,duration_ts",
                   const std::string& options = "") {
    std::string report = wavPath + ".probe.txt";
    DeleteFileA(report.c_str());
    std::string partial = "'" + unixPath(report) + ".part'";
    std::string command = "/bin/sh -c \"ffprobe -v error " + options + " -show_entries " + entries +
                          " -of default=noprint_wrappers=1 '" + unixPath(wavPath) + "' > " + partial + " 2>&1; mv " +
                          partial + " '" + unixPath(report) + "'\"";
    wintest::run(command, nullptr, 60000);
    for (int waited = 0; waited < 60000 && !wintest::fileExists(report); waited += 20) Sleep(20);
    Probe result;
    result.output = wintest::readText(report);
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t equals = line.find('=');
        if (equals != std::string::npos) result.fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return result;
}

}  // namespace wavprobe
