// How --video's raw frames are described to an encoder: the ffmpeg input
// options a pull prints beside the output.
#pragma once

#include <string>

#include "client/channel/channel_info.h"
#include "client/picture/pixel_format.h"

// "-f rawvideo -pix_fmt bgra -s WxH -r rate/scale" (the format's name in
// place of bgra).
std::string ffmpegVideoInput(const ChannelInfo& info, PixelFormat format = PixelFormat::bgra);
