// fake-server.exe: a server of one channel that is not the plug-in. It
// creates the four named objects itself, with a section of the size given,
// and answers requests from the stand-in host's synthetic timeline (the
// client's checks pass on it), except for the fields the command line sets:
//
//   fake-server.exe CHANNEL SECTION_BYTES [options]
//
//   --format W H RATE SCALE FRAMES AUDIORATE STEREO SIXTEENBIT
//                   the stream (default 32 24 25 1 10 48000 1 1)
//   --set KIND.FIELD=VALUE[@N]
//                   from the N-th reply of KIND on (default the first) the
//                   field holds VALUE. KIND: info, video, audio or any (every
//                   reply); FIELD: any header field by its name in the
//                   protocol (magic, version, errorFlag, blockSize (offsets 16
//                   and 20), blockSizeAgain (20), width, height, rate, scale,
//                   frameCount, pixelType, audioRate, audioSampleCount,
//                   stereo, sixteenBit, rowBytes, frameBytes)
//   --unchanged N   from the N-th video reply on, the reply is signalled
//                   with the block left as the request wrote it
//   --no-events     only the section (and its block), no mutex or events
//   --version N     the version written at the open (default 2)
//
// Audio replies hold the samples asked for, as far as the payload holds
// them. It serves until it is ended; exit code 2 when the objects cannot be
// created or the command line is wrong.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/object_name.h"
#include "common/shared_block.h"
#include "common/synthetic_timeline.h"

namespace {

struct Format {
    int32_t width = 32, height = 24, rate = 25, scale = 1, frames = 10, audioRate = 48000, stereo = 1, sixteenBit = 1;
    int32_t align() const { return (stereo == 1 ? 2 : 1) * (sixteenBit == 1 ? 2 : 1); }
};

// One --set: a field of the block and the value it holds from a reply on.
struct Setting {
    int kind;  // -1 any, else the request type
    size_t offset;
    int width;  // 1 or 4 bytes
    int32_t value;
    int from;
};

const std::map<std::string, std::pair<size_t, int>> fields = {
    {"magic", {offsetof(SharedBlock, magic), 4}},
    {"version", {offsetof(SharedBlock, version), 4}},
    {"errorFlag", {offsetof(SharedBlock, errorFlag), 1}},
    {"blockSize", {offsetof(SharedBlock, param1), 4}},
    {"blockSizeAgain", {offsetof(SharedBlock, param2), 4}},
    {"width", {offsetof(SharedBlock, param3), 4}},
    {"height", {offsetof(SharedBlock, height), 4}},
    {"rate", {offsetof(SharedBlock, rate), 4}},
    {"scale", {offsetof(SharedBlock, scale), 4}},
    {"frameCount", {offsetof(SharedBlock, frameCount), 4}},
    {"pixelType", {offsetof(SharedBlock, pixelType), 1}},
    {"audioRate", {offsetof(SharedBlock, audioRate), 4}},
    {"audioSampleCount", {offsetof(SharedBlock, audioSampleCount), 4}},
    {"stereo", {offsetof(SharedBlock, stereo), 1}},
    {"sixteenBit", {offsetof(SharedBlock, sixteenBit), 1}},
    {"rowBytes", {offsetof(SharedBlock, param2), 4}},
    {"frameBytes", {offsetof(SharedBlock, param3), 4}},
};

bool parseSetting(const std::string& text, Setting& s) {
    const size_t dot = text.find('.');
    const size_t equals = text.find('=');
    if (dot == std::string::npos || equals == std::string::npos || equals < dot) return false;
    const std::string kind = text.substr(0, dot);
    const std::map<std::string, int> kinds = {
        {"any", -1}, {"video", requestVideoFrame}, {"audio", requestAudioSamples}, {"info", requestStreamInfo}};
    auto k = kinds.find(kind);
    auto f = fields.find(text.substr(dot + 1, equals - dot - 1));
    if (k == kinds.end() || f == fields.end()) return false;
    s.kind = k->second;
    s.offset = f->second.first;
    s.width = f->second.second;
    const size_t at = text.find('@', equals);
    s.value = static_cast<int32_t>(std::strtoll(text.c_str() + equals + 1, nullptr, 0));
    s.from = at == std::string::npos ? 1 : std::atoi(text.c_str() + at + 1);
    return true;
}

class Server {
public:
    Server(SharedBlock& block, size_t bytes, const Format& format, std::vector<Setting> settings, int unchangedFrom)
        : block_(block),
          bytes_(bytes),
          format_(format),
          settings_(std::move(settings)),
          unchangedFrom_(unchangedFrom) {}

    // Writes the reply to the request standing in the block.
    void answer() {
        const int32_t type = loadShared(block_, offsetof(SharedBlock, requestType));
        const int32_t p1 = loadShared(block_, offsetof(SharedBlock, param1));
        const int32_t p2 = loadShared(block_, offsetof(SharedBlock, param2));
        const int kind = type >= 0 && type <= 2 ? type : 3;
        const int nth = ++count_[kind];
        ++replies_;
        if (type == requestVideoFrame && unchangedFrom_ > 0 && nth >= unchangedFrom_) return;
        if (type == requestStreamInfo)
            info();
        else if (type == requestVideoFrame)
            video(p1);
        else if (type == requestAudioSamples)
            audio(p1, p2);
        else {
            block_.errorFlag = 1;
            std::strcpy(reinterpret_cast<char*>(block_.payload()), "Illegal request\n");
        }
        for (const Setting& s : settings_) {
            const int reached = s.kind < 0 ? replies_ : (s.kind == kind ? nth : 0);
            if (reached < s.from) continue;
            unsigned char* at = reinterpret_cast<unsigned char*>(&block_) + s.offset;
            if (s.width == 1)
                *at = static_cast<unsigned char>(s.value);
            else
                storeShared(block_, s.offset, s.value);
            // An info reply's blockSize is both of its copies.
            if (s.offset == offsetof(SharedBlock, param1) && kind == requestStreamInfo) {
                storeShared(block_, offsetof(SharedBlock, param2), s.value);
            }
        }
    }

private:
    size_t payload() const { return bytes_ - sharedHeaderBytes; }

    void info() {
        const Format& f = format_;
        block_.param1 = block_.param2 = static_cast<int32_t>(bytes_);
        block_.param3 = f.width;
        block_.height = f.height;
        block_.rate = f.rate;
        block_.scale = f.scale;
        block_.frameCount = f.frames;
        block_.pixelType = pixelTypeBgra32;
        block_.audioRate = f.audioRate;
        block_.audioSampleCount =
            f.audioRate == 0 ? 0 : static_cast<int32_t>(int64_t{f.frames} * f.audioRate * f.scale / f.rate);
        block_.stereo = static_cast<uint8_t>(f.audioRate == 0 ? 0 : f.stereo);
        block_.sixteenBit = static_cast<uint8_t>(f.audioRate == 0 ? 0 : f.sixteenBit);
    }

    void video(int32_t frame) {
        const Format& f = format_;
        const int32_t row = f.width * 4;
        unsigned char* out = block_.payload();
        for (int32_t y = 0; y < f.height; ++y) {
            for (int32_t x = 0; x < f.width; ++x) {
                const size_t at = static_cast<size_t>(y) * row + 4 * x;
                if (at + 4 > payload()) break;
                const uint32_t p = synthetic::pixel(frame, x, y);
                std::memcpy(out + at, &p, 4);
            }
        }
        storeShared(block_, offsetof(SharedBlock, param2), row);
        storeShared(block_, offsetof(SharedBlock, param3), row * f.height);
    }

    void audio(int32_t first, int32_t count) {
        const int32_t align = format_.align();
        const int64_t n = std::min<int64_t>(std::max(count, 0), payload() / align);
        for (int64_t i = 0; i < n; ++i) {
            for (int32_t b = 0; b < align; ++b) {
                block_.payload()[i * align + b] = synthetic::sampleByte(
                    static_cast<int32_t>(first + i), format_.sixteenBit == 1 ? 16 : 8, format_.stereo == 1 ? 2 : 1, b);
            }
        }
    }

    SharedBlock& block_;
    size_t bytes_;
    Format format_;
    std::vector<Setting> settings_;
    int unchangedFrom_;
    int count_[4] = {};
    int replies_ = 0;
};

int usage() {
    std::fprintf(stderr,
                 "usage: fake-server.exe CHANNEL SECTION_BYTES [--format W H RATE SCALE FRAMES AUDIORATE "
                 "STEREO SIXTEENBIT] [--set KIND.FIELD=VALUE[@N]]... [--unchanged N] [--no-events] "
                 "[--version N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string channel = argv[1];
    const auto bytes = static_cast<size_t>(std::strtoul(argv[2], nullptr, 0));
    if (bytes < static_cast<size_t>(sharedHeaderBytes)) return usage();
    Format format;
    std::vector<Setting> settings;
    int unchangedFrom = 0;
    bool events = true;
    int32_t version = sharedVersion;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--format" && i + 8 < argc) {
            int32_t* values[] = {&format.width,  &format.height,    &format.rate,   &format.scale,
                                 &format.frames, &format.audioRate, &format.stereo, &format.sixteenBit};
            for (int32_t* v : values) *v = std::atoi(argv[++i]);
        } else if (a == "--set" && i + 1 < argc) {
            Setting s{};
            if (!parseSetting(argv[++i], s)) return usage();
            settings.push_back(s);
        } else if (a == "--unchanged" && i + 1 < argc) {
            unchangedFrom = std::atoi(argv[++i]);
        } else if (a == "--no-events") {
            events = false;
        } else if (a == "--version" && i + 1 < argc) {
            version = std::atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    HANDLE mutex = nullptr, request = nullptr, reply = nullptr;
    if (events) {
        mutex = CreateMutexA(nullptr, FALSE, objectName(channelMutexPattern, channel).c_str());
        request = CreateEventA(nullptr, FALSE, FALSE, objectName(channelRequestPattern, channel).c_str());
        reply = CreateEventA(nullptr, FALSE, FALSE, objectName(channelReplyPattern, channel).c_str());
    }
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes),
                                        objectName(channelDataPattern, channel).c_str());
    void* view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0) : nullptr;
    if (view == nullptr || (events && (mutex == nullptr || request == nullptr || reply == nullptr))) {
        std::fprintf(stderr, "fake-server: cannot create the objects of %s\n", channel.c_str());
        return 2;
    }
    auto& block = *static_cast<SharedBlock*>(view);
    std::memset(view, 0, bytes);
    block.version = version;
    storeShared(block, offsetof(SharedBlock, magic), sharedMagicOpen);
    std::printf("fake-server: serving %s\n", channel.c_str());
    std::fflush(stdout);
    Server server(block, bytes, format, std::move(settings), unchangedFrom);
    for (;;) {
        if (!events) {
            Sleep(1000);
            continue;
        }
        if (WaitForSingleObject(request, INFINITE) != WAIT_OBJECT_0) return 2;
        server.answer();
        SetEvent(reply);
    }
}
