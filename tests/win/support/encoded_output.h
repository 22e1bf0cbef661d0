// An encoder's output file as the independent readers outside Wine find it:
// ffprobe's report of its first video and audio streams (frames decoded and
// counted, size, pixel format, colour tags), the audio decoded by ffmpeg,
// and, for a lossless encode, the pictures decoded by ffmpeg as BGRA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/stream_probe.h"
#include "support/test_support.h"
#include "support/unix_script.h"
#include "common/synthetic_timeline.h"

namespace wintest {

struct EncodedOutput {
    std::string video(const std::string& key) const { return probe.field(videoIndex, key); }
    std::string audio(const std::string& key) const { return probe.field(audioIndex, key); }
    bool read = false;  // the readers ran to their end
    Probe probe{""};
    size_t videoIndex = SIZE_MAX, audioIndex = SIZE_MAX;
    std::vector<unsigned char> sound;     // the first audio stream (if any), decoded to 16-bit stereo
    std::vector<unsigned char> pictures;  // the first video stream as BGRA (withPictures)
    std::string said;                     // what the readers printed

    // path: the output (a Windows path); its readers' files go beside it.
    EncodedOutput(const std::string& path, bool withPictures) {
        const std::string dir = path.substr(0, path.find_last_of('\\'));
        const std::string name = path.substr(path.find_last_of('\\') + 1);
        const std::string file = shellWord(unixPath(path));
        const std::string soundFile = shellWord(name + ".s16"), picturesFile = shellWord(name + ".bgra");
        const std::string probeFile = shellWord(name + ".probe");
        std::string body =
            "ffprobe -v error -count_frames -show_entries "
            "stream=index,codec_type,codec_name,width,height,pix_fmt,color_space,color_range,nb_read_frames,"
            "sample_rate,channels -of compact " +
            file + " > " + probeFile + "\nif grep -q codec_type=audio " + probeFile +
            "; then ffmpeg -nostdin -v error -y -i " + file + " -map 0:a:0 -f s16le -ac 2 " + soundFile + "; fi\n";
        if (withPictures) {
            body += "ffmpeg -nostdin -v error -y -i " + file + " -map 0:v:0 -f rawvideo -pix_fmt bgra " + picturesFile +
                    "\n";
        }
        UnixScript script(dir, name + ".read", body);
        if (!script.wait(120000)) return;
        read = true;
        said = script.output();
        probe = Probe(readText(dir + "\\" + name + ".probe"));
        for (size_t i = 0; i < probe.streams.size(); ++i) {
            if (probe.field(i, "codec_type") == "video" && videoIndex == SIZE_MAX) videoIndex = i;
            if (probe.field(i, "codec_type") == "audio" && audioIndex == SIZE_MAX) audioIndex = i;
        }
        sound = readBytes(dir + "\\" + name + ".s16");
        if (withPictures) pictures = readBytes(dir + "\\" + name + ".bgra");
    }
};

// The synthetic timeline's audio of frames 0..frames-1 at 25 fps, 48 kHz
// 16-bit stereo, as the stand-in host serves it by default.
inline std::vector<unsigned char> expectedSound(int32_t frames) {
    std::vector<unsigned char> bytes;
    for (int32_t s = 0; s < frames * 1920; ++s) {
        for (int32_t b = 0; b < 4; ++b) bytes.push_back(synthetic::sampleByte(s, 16, 2, b));
    }
    return bytes;
}

}  // namespace wintest
