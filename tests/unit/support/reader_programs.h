// The programs outside the tests that read what the client's writers wrote
// (ffprobe, ffmpeg, mpv, mkvtoolnix), run from the native unit tests on
// files in a scratch folder of their own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <stdlib.h>

namespace readers {

// ffprobe, a reader of its own, on a stream written to a file, read from a
// pipe (as from the client) or, with fromFile, from the file itself; at
// level warning, so that anything it finds wrong shows.
inline std::map<std::string, std::string> probe(const std::string& path, const std::string& entries,
                                                bool fromFile = false) {
    const std::string options =
        "ffprobe -v warning -count_packets -show_entries " + entries + " -of default=noprint_wrappers=1 ";
    const std::string command =
        (fromFile ? options + "'" + path + "'" : "cat '" + path + "' | " + options + "-") + " 2>&1";
    std::map<std::string, std::string> fields;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return fields;
    char line[512];
    int stream = -1;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const size_t equals = text.find('=');
        if (equals == std::string::npos) {
            fields["noise"] += text;
            continue;
        }
        if (text.compare(0, equals, "index") == 0) stream = std::atoi(text.c_str() + equals + 1);
        fields[std::to_string(stream) + "." + text.substr(0, equals)] = text.substr(equals + 1);
    }
    pclose(pipe);
    return fields;
}

// What a shell command prints on stdout and stderr.
inline std::string outputOf(const std::string& command) {
    std::string text;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "(cannot run " + command + ")";
    char block[4096];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) text.append(block, n);
    pclose(pipe);
    return text;
}

inline std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ScratchDir {
    explicit ScratchDir(const std::string& kind = "nut") {
        std::string pattern = "/tmp/tarnello-" + kind + "-XXXXXX";
        if (mkdtemp(&pattern[0]) != nullptr) path = pattern;
    }
    ~ScratchDir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

inline void save(const std::vector<unsigned char>& bytes, const std::string& path) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace readers
