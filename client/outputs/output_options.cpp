/*
 * Derives the stream's container and the list of real output files from the parsed options.
 */
#include "client/outputs/output_options.h"

#include <cctype>

std::vector<std::string> containerNames() { return {"mkv", "nut"}; }

StreamContainer streamContainerOf(const OutputOptions& options) {
    if (options.container != StreamContainer::automatic) return options.container;
    const std::string& path = options.streamPath;
    // A name shorter than four characters, such as "-", leaves this empty and so selects Matroska.
    std::string end = path.size() >= 4 ? path.substr(path.size() - 4) : std::string();
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".nut" ? StreamContainer::nut : StreamContainer::matroska;
}

std::vector<std::string> outputFiles(const OutputOptions& options) {
    std::vector<std::string> files;
    for (const std::string* path : {&options.streamPath, &options.videoPath, &options.wavPath}) {
        if (!path->empty() && *path != "-") files.push_back(*path);
    }
    return files;
}
