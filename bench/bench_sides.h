// The sides the bench compares: requests over a channel (the plug-in served
// by the stand-in host, or a bare server; both look the same from here) and
// the alternative a user would otherwise pick, an uncompressed file written
// and read back. Every side ends each unit with the same client-side copy of
// what it received into a buffer of its own, as a client hands a frame on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "client/channel/channel_client.h"
#include "interleave.h"

class HostTimeline;

class ChannelSide : public Side {
public:
    // Connects by name, waiting up to timeoutMs for the channel to appear,
    // and asks for the stream information (block size).
    bool connect(const std::string& name, int32_t timeoutMs);
    std::string failure() const override { return failure_; }

protected:
    // One exchange; false (with failure_ set) when it did not complete.
    bool exchange(int32_t type, int32_t param1, int32_t param2);
    // Copies bytes of the reply's payload into the client's buffer.
    bool copyOut(int32_t bytes);

    ChannelClient channel_;
    std::string name_;
    std::string failure_;
    std::vector<unsigned char> received_;
};

// Frames 0, 1, 2, ... in order; each reply must hold frameBytes bytes.
class VideoRequests : public ChannelSide {
public:
    explicit VideoRequests(int32_t frameBytes) : frameBytes_(frameBytes) {}
    bool units(int n) override;

private:
    int32_t frameBytes_;
    int32_t next_ = 0;
};

// Audio requests of `count` samples. Moving forward, each starts where the
// last one ended; in place, each asks for the same range at `first`, after
// `primeRequests` forward requests of `count` samples that fill the window.
class AudioRequests : public ChannelSide {
public:
    AudioRequests(int32_t count, int32_t bytesPerSample, bool forward, int32_t first = 0, int32_t primeCount = 0,
                  int32_t primeRequests = 0)
        : count_(count),
          bytesPerSample_(bytesPerSample),
          forward_(forward),
          first_(first),
          primeCount_(primeCount),
          primeRequests_(primeRequests) {}
    bool units(int n) override;

private:
    int32_t count_, bytesPerSample_;
    bool forward_;
    int32_t first_, primeCount_, primeRequests_;
    int32_t next_ = 0;
    bool primed_ = false;
};

// The alternative without a frameserver: a unit is one frame, rendered by
// the stand-in host's timeline and written to an uncompressed file; after
// the burst's frames are written, the file is read back frame by frame into
// the client's buffer.
class FileRoundTrip : public Side {
public:
    FileRoundTrip(int32_t width, int32_t height, std::string path);
    ~FileRoundTrip() override;
    bool units(int n) override;
    std::string failure() const override { return failure_; }

private:
    std::unique_ptr<HostTimeline> host_;
    std::string path_;
    std::string failure_;
    std::vector<unsigned char> received_;
    int32_t frameBytes_;
    int32_t next_ = 0;
};
