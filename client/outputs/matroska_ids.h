// The IDs of the EBML header (RFC 8794) and of the Matroska elements
// (RFC 9559) that the client's writer uses, as written, length marker
// included. Private to matroska_*.
#pragma once

#include <cstdint>

namespace mkv {

// The EBML header.
constexpr uint32_t ebml = 0x1A45DFA3;
constexpr uint32_t ebmlVersion = 0x4286;
constexpr uint32_t ebmlReadVersion = 0x42F7;
constexpr uint32_t ebmlMaxIdLength = 0x42F2;
constexpr uint32_t ebmlMaxSizeLength = 0x42F3;
constexpr uint32_t docType = 0x4282;
constexpr uint32_t docTypeVersion = 0x4287;
constexpr uint32_t docTypeReadVersion = 0x4285;

// The Segment and its top-level elements.
constexpr uint32_t segment = 0x18538067;
constexpr uint32_t seekHead = 0x114D9B74;
constexpr uint32_t seek = 0x4DBB;
constexpr uint32_t seekId = 0x53AB;
constexpr uint32_t seekPosition = 0x53AC;
constexpr uint32_t info = 0x1549A966;
constexpr uint32_t timestampScale = 0x2AD7B1;
constexpr uint32_t duration = 0x4489;
constexpr uint32_t muxingApp = 0x4D80;
constexpr uint32_t writingApp = 0x5741;
constexpr uint32_t tracks = 0x1654AE6B;
constexpr uint32_t cluster = 0x1F43B675;
constexpr uint32_t cues = 0x1C53BB6B;

// A track.
constexpr uint32_t trackEntry = 0xAE;
constexpr uint32_t trackNumber = 0xD7;
constexpr uint32_t trackUid = 0x73C5;
constexpr uint32_t trackType = 0x83;
constexpr uint32_t flagLacing = 0x9C;
constexpr uint32_t defaultDuration = 0x23E383;
constexpr uint32_t language = 0x22B59C;
constexpr uint32_t codecId = 0x86;
constexpr uint32_t video = 0xE0;
constexpr uint32_t pixelWidth = 0xB0;
constexpr uint32_t pixelHeight = 0xBA;
constexpr uint32_t uncompressedFourcc = 0x2EB524;
constexpr uint32_t colour = 0x55B0;
constexpr uint32_t matrixCoefficients = 0x55B1;
constexpr uint32_t bitsPerChannel = 0x55B2;
constexpr uint32_t chromaSubsamplingHorz = 0x55B3;
constexpr uint32_t chromaSubsamplingVert = 0x55B4;
constexpr uint32_t chromaSitingHorz = 0x55B7;
constexpr uint32_t chromaSitingVert = 0x55B8;
constexpr uint32_t range = 0x55B9;
constexpr uint32_t transferCharacteristics = 0x55BA;
constexpr uint32_t primaries = 0x55BB;
constexpr uint32_t audio = 0xE1;
constexpr uint32_t samplingFrequency = 0xB5;
constexpr uint32_t channels = 0x9F;
constexpr uint32_t bitDepth = 0x6264;

// In a Cluster.
constexpr uint32_t timestamp = 0xE7;
constexpr uint32_t simpleBlock = 0xA3;

// In the Cues.
constexpr uint32_t cuePoint = 0xBB;
constexpr uint32_t cueTime = 0xB3;
constexpr uint32_t cueTrackPositions = 0xB7;
constexpr uint32_t cueTrack = 0xF7;
constexpr uint32_t cueClusterPosition = 0xF1;

// TrackType.
constexpr uint64_t trackTypeVideo = 1;
constexpr uint64_t trackTypeAudio = 2;
// Range.
constexpr uint64_t rangeBroadcast = 1;
constexpr uint64_t rangeFull = 2;
// A SimpleBlock's flags: a keyframe, no lacing.
constexpr unsigned char blockKeyframe = 0x80;

}  // namespace mkv
