/*
 * Turns plain strings into ffmpeg arguments and reads such arguments back, keeping no state
 * between calls. A path's extension picks the container, which in turn decides the muxer's name
 * and the default audio codec. Encoder options given as one list are split into a video and an
 * audio list, and the two lookups at the end search those lists for the codec that was chosen.
 */
#include "client/encode/encode_words.h"

#include <algorithm>
#include <cctype>

#include "client/picture/colour_tags.h"

namespace {

std::string lowered(std::string text) {
    // std::tolower is undefined for negative values other than EOF, and a plain char can be
    // negative for the bytes of a UTF-8 path, hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The length test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool isOption(const std::string& word) {
    if (word.size() < 2 || word[0] != '-') return false;
    // A negative number is a value (-crf -1 is not an option).
    return !(std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
}

// The option's name without its stream specifier's index: -b:a:0 is -b:a.
bool isAudioOption(const std::string& word) {
    static const char* const plain[] = {"-acodec", "-ab", "-ar", "-ac", "-af", "-aq", "-an", "-aframes"};
    for (const char* name : plain) {
        if (word == name) return true;
    }
    const size_t colon = word.find(':');
    if (colon == std::string::npos) return false;
    const std::string specifier = word.substr(colon + 1);
    // The colon in "a:" matters: -c:a:1 leaves "a:1" and matches, while a specifier that merely
    // begins with an a does not.
    return specifier == "a" || specifier.rfind("a:", 0) == 0;
}

// Options that take no value.
bool isFlag(const std::string& word) { return word == "-an" || word == "-vn" || word == "-sn" || word == "-dn"; }

}  // namespace

Container containerOf(const std::string& path) {
    const std::string name = lowered(path);
    if (endsWith(name, ".mp4") || endsWith(name, ".m4v")) return Container::mp4;
    if (endsWith(name, ".mkv")) return Container::mkv;
    if (endsWith(name, ".mov")) return Container::mov;
    return Container::unknown;
}

const char* muxerOf(Container container) {
    switch (container) {
        case Container::mp4:
            return "mp4";
        case Container::mkv:
            return "matroska";
        case Container::mov:
            return "mov";
        default:
            return "";
    }
}

Words defaultVideoWords() { return {"-c:v", "libx264", "-preset", "medium", "-crf", "18"}; }

Words defaultAudioWords(Container container) {
    if (container == Container::mkv) return {"-c:a", "flac"};
    return {"-c:a", "aac", "-b:a", "192k"};
}

Words colourWords(ColourMatrix matrix, ColourRange range, int32_t height) {
    // The format looked up here and the one named after -pix_fmt must stay the same, or the tags
    // would describe other pictures.
    const ColourTags tags = colourTagsOf(PixelFormat::yuv420p, matrix, range, height);
    return {"-pix_fmt",
            "yuv420p",
            "-colorspace",
            tags.matrix.name,
            "-color_primaries",
            tags.primaries.name,
            "-color_trc",
            tags.transfer.name,
            "-color_range",
            range == ColourRange::full ? "pc" : "tv",
            "-chroma_sample_location",
            tags.chromaLocation};
}

void splitEncoderWords(const Words& words, Words& video, Words& audio) {
    video.clear();
    audio.clear();
    for (size_t i = 0; i < words.size(); ++i) {
        Words& into = isOption(words[i]) && isAudioOption(words[i]) ? audio : video;
        into.push_back(words[i]);
        // Taking the value together with its option keeps it in the same list; on its own it would
        // be sorted as video. So "-b:a 192k -crf -1" gives audio "-b:a 192k" and video "-crf -1".
        if (isOption(words[i]) && !isFlag(words[i]) && i + 1 < words.size() && !isOption(words[i + 1])) {
            into.push_back(words[++i]);
        }
    }
}

bool namesAudioCodec(const Words& audio) {
    for (const std::string& word : audio) {
        if (word == "-c:a" || word == "-codec:a" || word == "-acodec" || word == "-an") return true;
    }
    return false;
}

std::string videoCodecOf(const Words& video) {
    // The bound guarantees a word after the one tested, so an empty list or a codec option at the
    // very end falls through to the default.
    for (size_t i = 0; i + 1 < video.size(); ++i) {
        const std::string& w = video[i];
        if (w == "-c:v" || w == "-codec:v" || w == "-vcodec" || w == "-c" || w == "-codec") return video[i + 1];
    }
    return "libx264";
}
