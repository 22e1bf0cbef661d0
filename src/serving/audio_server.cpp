#include "serving/audio_server.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "log/format_text.h"
#include "platform/platform.h"
#include "settings/compile_settings.h"

namespace {

const char messageCaption[] = "Tarnello Premiere plugin";
constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();

ExportFormat formatFor(const HostCallbacks& host, const CompileRecord& record) {
    ExportFormat format;
    format.initFromRecord(host, record);
    return format;
}

// The index before the export's first block, held at the bottom of the range.
int32_t blockBefore(int32_t frame) { return frame == std::numeric_limits<int32_t>::min() ? frame : frame - 1; }

int32_t clampBytes(int64_t bytes, int32_t capacity) {
    return static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, std::max(capacity, 0)));
}

}  // namespace

AudioServer::AudioServer(const HostCallbacks& host, const CompileRecord& record, DiagLog& log)
    : format_(formatFor(host, record)),
      host_(host),
      record_(record),
      log_(log),
      lastBlockRead_(blockBefore(record.firstFrame)),
      ring_(format_.audioBlockBytes, blockBefore(record.firstFrame)),
      saveWav_(compileSettings().saveWav == 1),
      wavNextBlock_(record.firstFrame) {
    if (!saveWav_) return;
    int32_t created =
        wav_.create(compileSettings().wavPath, static_cast<uint32_t>(format_.audioRate),
                    static_cast<uint16_t>(format_.bitsPerSample), static_cast<uint16_t>(format_.channels));
    if (format_.audioBlockBytes > 0) {
        wavBuffer_.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(format_.audioBlockBytes)]);
        if (wavBuffer_ != nullptr) wavBufferBytes_ = format_.audioBlockBytes;
    }
    if (created != 0) platform::showMessage("Error creating wavfile", messageCaption);
}

AudioServer::~AudioServer() {
    if (!saveWav_) return;
    wavBuffer_.reset();
    wavBufferBytes_ = 0;
    if (wav_.finalize() != 0) platform::showMessage("Error closing wavfile", messageCaption);
    // The ring's blocks go next, the writer last (reverse order of the members).
}

int32_t AudioServer::storedSamples(int32_t byteCount) const {
    if (format_.blockAlign <= 0) return 0;
    return clampBytes(byteCount, ring_.blockBytes()) / format_.blockAlign;
}

// The silence that stands for a block above the export's last: one frame
// of samples.
int32_t AudioServer::outOfRangeBytes() const {
    int64_t wide = int64_t{format_.framesToSamples(1)} * format_.blockAlign;
    return static_cast<int32_t>(std::clamp<int64_t>(wide, 0, int32Max));
}

int32_t AudioServer::readBlock(int32_t index, unsigned char* destination, int32_t capacity) {
    if (index > record_.lastFrame) {
        int32_t n = outOfRangeBytes();
        int32_t zeros = clampBytes(n, capacity);
        if (zeros > 0) std::memset(destination, 0, static_cast<std::size_t>(zeros));
        log_.writeLine(formatText("AudioFrame out of range (Readframe=%d)\n", index));
        log_.writeLine(formatText("zero adding in buffer (NrBytes=%d)\n", n));
        return n;
    }
    lastBlockRead_ = index;
    // Without a buffer (the host's largest block was no size, or the memory
    // could not be had) there is nowhere for the host to put the block.
    if (destination == nullptr) return 0;
    int32_t blockCount = 1;
    int32_t byteCount = 0;
    char* target = reinterpret_cast<char*>(destination);
    char** handle = &target;
    audioServices(host_).getAudioBlock(index, &blockCount, &byteCount, 0, &handle, record_.hostCookie);
    // The host may have rendered in place, or pointed the handle (or the
    // pointer it leads to) at its own memory; only what fits is kept.
    int32_t keep = clampBytes(byteCount, capacity);
    const char* source = handle != nullptr ? *handle : nullptr;
    if (keep > 0) {
        if (source == nullptr) {
            std::memset(destination, 0, static_cast<std::size_t>(keep));
        } else if (source != reinterpret_cast<char*>(destination)) {
            std::memmove(destination, source, static_cast<std::size_t>(keep));
        }
    }
    log_.writeLine(formatText("AudioFrame read (Readframe=%d)\n", index));
    if (index == record_.lastFrame) {
        log_.writeLine(formatText("Last audio frame read (End=%d) (Readframe=%d)\n", record_.lastFrame, index));
    }
    return byteCount;
}

void AudioServer::slideForward() {
    const AudioBlock* previous = ring_.tail();
    AudioBlock* block = ring_.moveHeadBehindTail();
    block->blockIndex = previous->blockIndex + 1;  // below the top: see prepareForwardSlide
    int32_t n = readBlock(block->blockIndex, block->data.get(), ring_.blockBytes());
    if (n > format_.audioBlockBytes) {
        platform::showMessage("Fucking Premiere it is full of bugs", "BUGS !!!!!!!!!!");
    }
    block->firstSample = previous->endSample();
    block->sampleCount = storedSamples(n);
}

void AudioServer::slideBackward() {
    const AudioBlock* following = ring_.head();
    AudioBlock* block = ring_.moveTailBeforeHead();
    block->blockIndex = following->blockIndex - 1;  // above the export's first: see copySamples
    int32_t n = readBlock(block->blockIndex, block->data.get(), ring_.blockBytes());
    block->sampleCount = storedSamples(n);
    block->firstSample = following->firstSample - block->sampleCount;
}

// Samples held by a block above the export's last (within the buffer).
int64_t AudioServer::silentBlockSamples() const { return storedSamples(outOfRangeBytes()); }

// Blocks above the export's last are all the same silence. When a range
// would make the window slide through more than 26 of them, the block at the
// moving end is renumbered as the last one that would only pass through:
// the 26 slides that follow leave the ring exactly as sliding block by block
// would, without the work (and the log lines) of the blocks in between.
// The work of one request is so bounded by the export's length plus its own.
void AudioServer::renumberSilentBlock(AudioBlock* block, int64_t skipped, int64_t perBlock) {
    block->sampleCount = static_cast<int32_t>(perBlock);
    std::memset(block->data.get(), 0, static_cast<std::size_t>(perBlock * format_.blockAlign));
    block->blockIndex = static_cast<int32_t>(block->blockIndex + skipped);
    block->firstSample += skipped * perBlock;
}

// Before a forward slide from the tail towards sample s: false when no
// slide can bring s into the window (the blocks above the export's last
// hold no samples, or the block numbers end).
bool AudioServer::prepareForwardSlide(int64_t s) {
    AudioBlock* tail = ring_.tail();
    if (tail->blockIndex == int32Max) return false;
    if (tail->blockIndex < record_.lastFrame) return true;  // host blocks come first
    int64_t perBlock = silentBlockSamples();
    if (perBlock <= 0) return false;
    int64_t slides = (s - tail->endSample()) / perBlock + 1;
    if (tail->blockIndex + slides > int32Max) return false;
    if (slides > audioRingBlocks) {
        // As if the tail were the block just before the skipped ones end.
        int64_t skipped = slides - audioRingBlocks;
        tail->firstSample = tail->endSample() - perBlock;
        renumberSilentBlock(tail, skipped, perBlock);
    }
    return true;
}

// Before a backward slide from the head towards sample s.
void AudioServer::prepareBackwardSlide(int64_t s) {
    AudioBlock* head = ring_.head();
    // Walking back stops at the export's first block, also when the range
    // ends before it starts: only blocks down to there can be passed over.
    int64_t lowestSilent = std::max<int64_t>(int64_t{record_.lastFrame} + 1, record_.firstFrame);
    int64_t silentBefore = int64_t{head->blockIndex} - lowestSilent;
    int64_t perBlock = silentBlockSamples();
    if (silentBefore <= audioRingBlocks || perBlock <= 0) return;
    int64_t slides = std::min((head->firstSample - s + perBlock - 1) / perBlock, silentBefore);
    if (slides > audioRingBlocks) renumberSilentBlock(head, -(slides - audioRingBlocks), perBlock);
}

void AudioServer::copySamples(unsigned char* payload, int64_t first, int32_t count) {
    const int64_t align = format_.blockAlign;
    int64_t s = first;
    int64_t left = count;
    int64_t copied = 0;
    auto silence = [&](int64_t samples) {
        std::memset(payload + copied * align, 0, static_cast<std::size_t>(samples * align));
        s += samples;
        left -= samples;
        copied += samples;
    };
    // A range from the newest block on (reading forward, the usual case)
    // starts there: every older block ends at or before the newest one's
    // first sample, so the walk from the head would only pass them by. The
    // work of a request then does not grow with the window.
    AudioBlock* block = s >= 0 && s >= ring_.tail()->firstSample ? ring_.tail() : ring_.head();
    while (left > 0) {
        if (block->endSample() <= s) {
            if (block == ring_.tail()) {
                if (!prepareForwardSlide(s)) {
                    silence(left);
                    return;
                }
                slideForward();
            }
            block = block->next;
            continue;
        }
        if (block->firstSample > s) {
            if (block != ring_.head()) {
                // The slides keep the blocks contiguous; should two ever
                // leave a gap, the gap is silence (stepping back and forth
                // across it would never end).
                if (block->prev->endSample() <= s) {
                    silence(std::min<int64_t>(block->firstSample - s, left));
                    continue;
                }
                block = block->prev;
                continue;
            }
            // Older blocks are read back only in random-access mode, and
            // never from before the export's first block: what lies before
            // it is silence.
            if (compileSettings().randomAccess == 1 && block->blockIndex > record_.firstFrame) {
                prepareBackwardSlide(s);
                slideBackward();
                block = block->prev;
                continue;
            }
            silence(std::min<int64_t>(block->firstSample - s, left));
            continue;
        }
        int64_t take = std::min<int64_t>(block->endSample() - s, left);
        std::memcpy(payload + copied * align, block->data.get() + (s - block->firstSample) * align,
                    static_cast<std::size_t>(take * align));
        s += take;
        left -= take;
        copied += take;
    }
}

int32_t AudioServer::serveSamples(int64_t first, int32_t count, unsigned char* payload, int32_t payloadBytes) {
    const int32_t align = format_.blockAlign;
    // No sample size (no audio, or under 8 bits per sample): nothing to write.
    if (count <= 0 || align <= 0 || payload == nullptr) return 0;
    // A request larger than the payload gets the samples that fit.
    count = std::min(count, std::max(payloadBytes, 0) / align);
    if (count == 0) return 0;
    if (first < ring_.head()->firstSample && compileSettings().randomAccess != 1) {
        std::memset(payload, 0, static_cast<std::size_t>(count) * align);
        return 0;
    }
    copySamples(payload, first, count);
    return 0;
}

void AudioServer::catchUpWav(int32_t frame) {
    if (!saveWav_) return;
    // The file keeps its own count of the blocks it holds. Audio requests
    // move lastBlockRead (the status window's "Audio frame") back and forth
    // with the window; the file still takes each block of the export once
    // and in order, whatever the client asks. lastBlockRead itself moves as
    // it always has: up to the frame, never down.
    const int32_t shown = std::max(frame, lastBlockRead_);
    // The file ends with the export's last block: a video frame beyond it
    // (a client reading past the end) adds no silence, so no request can
    // grow the file past the export's audio.
    const int64_t last = std::min(frame, record_.lastFrame);
    for (; wavNextBlock_ <= last; ++wavNextBlock_) {
        int32_t n = readBlock(static_cast<int32_t>(wavNextBlock_), wavBuffer_.get(), wavBufferBytes_);
        // Without a buffer the block never reached the plug-in: it is missing
        // from the file as if its write had failed, and the user is told so.
        bool saved = wavBuffer_ != nullptr && wav_.append(wavBuffer_.get(), clampBytes(n, wavBufferBytes_)) == 0;
        if (!saved) platform::showMessage("Error writing wavfile", messageCaption);
    }
    lastBlockRead_ = shown;
}
