/*
 * Spells out size, pixel format and rate for ffmpeg, since rawvideo has no header: 30000 over 1001
 * gives "-r 30000/1001".
 */
#include "client/outputs/raw_video_format.h"

std::string ffmpegVideoInput(const ChannelInfo& info, PixelFormat format) {
    return std::string("-f rawvideo -pix_fmt ") + pixelFormatName(format) + " -s " + std::to_string(info.width) + "x" +
           std::to_string(info.height) + " -r " + std::to_string(info.rate) + "/" + std::to_string(info.scale);
}
