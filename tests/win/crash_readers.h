// A WAV file read by three readers that share no code with each other or
// with ours: sox, ffmpeg (with ffprobe's sample count) and Python's wave
// module, run as programs of the machine outside Wine. Each decodes the
// samples to raw bytes, which the tests compare with the synthetic
// timeline.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/unix_script.h"
#include "common/synthetic_timeline.h"

namespace crash {

struct Reader {
    std::string name;
    int64_t samples = -1;              // the sample frames it reports
    std::vector<unsigned char> bytes;  // the samples it decoded
};

struct Reading {
    std::vector<Reader> readers;  // sox, ffmpeg, python
    std::string output;           // all the readers said
};

// Reads dir\name (16-bit PCM) with the three readers.
inline Reading readWav(const std::string& dir, const std::string& name) {
    const std::string f = wintest::shellWord(name);
    const std::string body = "echo sox $(soxi -s " + f +
                             ")\n"
                             "sox " +
                             f +
                             " -t raw sox.raw\n"
                             "echo ffmpeg $(ffprobe -v error -show_entries stream=duration_ts -of default=nw=1:nk=1 " +
                             f +
                             ")\n"
                             "rm -f ffmpeg.raw; ffmpeg -v error -i " +
                             f +
                             " -map 0:a -c:a copy -f s16le ffmpeg.raw\n"
                             "python3 -c 'import sys, wave\n"
                             "w = wave.open(sys.argv[1], \"rb\")\n"
                             "n = w.getnframes()\n"
                             "open(\"python.raw\", \"wb\").write(w.readframes(n))\n"
                             "print(\"python\", n)' " +
                             f + "\n";
    wintest::UnixScript script(dir, "readers", body);
    Reading reading;
    if (!script.wait(120000)) {
        reading.output = "the readers did not end";
        return reading;
    }
    reading.output = script.output();
    for (const char* name : {"sox", "ffmpeg", "python"}) {
        Reader r;
        r.name = name;
        std::istringstream lines(reading.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.compare(0, r.name.size() + 1, r.name + " ") == 0 && line.size() > r.name.size() + 1) {
                r.samples = std::strtoll(line.c_str() + r.name.size() + 1, nullptr, 10);
            }
        }
        const std::string raw = dir + "\\" + name + ".raw";
        if (wintest::fileExists(raw)) r.bytes = wintest::readBytes(raw);
        reading.readers.push_back(r);
    }
    return reading;
}

// Bytes that differ from the synthetic audio of samples first, first + 1,
// ...: the count of wrong bytes, or -1 when bytes is no whole number of
// sample frames.
inline int64_t wrongSampleBytes(const unsigned char* bytes, size_t size, int64_t first, int32_t bits,
                                int32_t channels) {
    const int32_t align = bits / 8 * channels;
    if (size % static_cast<size_t>(align) != 0) return -1;
    int64_t wrong = 0;
    for (size_t i = 0; i < size; ++i) {
        const auto s = static_cast<int32_t>(first + static_cast<int64_t>(i / align));
        wrong += bytes[i] != synthetic::sampleByte(s, bits, channels, static_cast<int32_t>(i % align));
    }
    return wrong;
}

}  // namespace crash
