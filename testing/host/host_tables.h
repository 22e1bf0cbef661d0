// The host's side of the callback tables: one table of each kind, linked the
// way HostCallbacks hands them to the plug-in. Owned by whoever plays the
// host (the stand-in host, test hosts, the fuzzer and the bench driver); it
// points into itself, so it is neither copied nor moved.
#pragma once

#include "host_api/host_records.h"

struct HostTables {
    AudioServices audio{};
    VideoServices video{};
    MemoryServices memory{};
    ServiceTable table{};
    HostCallbacks callbacks{};

    // A callback left null is a service the host does not offer.
    HostTables(GetAudioBlockFn getAudioBlock, GetMaxAudioBlockSizeFn getMaxAudioBlockSize,
               GetVideoFrameFn getVideoFrame, AllocateMemoryFn allocateMemory) {
        audio.getAudioBlock = getAudioBlock;
        audio.getMaxAudioBlockSize = getMaxAudioBlockSize;
        video.getVideoFrame = getVideoFrame;
        memory.allocateMemory = allocateMemory;
        table.audio = &audio;
        table.video = &video;
        table.memory = &memory;
        callbacks.services = &table;
    }
    HostTables(const HostTables&) = delete;
    HostTables& operator=(const HostTables&) = delete;
};
