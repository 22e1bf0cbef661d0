/*
 * Streams a pulled segment to a file or standard output by acting as its own writer's sink: the
 * writer's bytes come back through write and rewrite into the open file.
 */
#include "client/outputs/matroska_output.h"

#include "version.h"

MatroskaOutput::~MatroskaOutput() { close(); }

bool MatroskaOutput::open(const std::string& path, const ChannelInfo& info, const StreamPictures& pictures) {
    close();
    if (!file_.open(path)) return false;
    cutShort_ = false;
    info_ = info;
    writer_.reset(new MatroskaSegmentWriter(info, *this,
                                            file_.isStdout() ? MatroskaLayout::live : MatroskaLayout::indexed, pictures,
                                            std::string("tarnello-client ") + TARNELLO_VERSION));
    return writer_->begin();
}

bool MatroskaOutput::writeFrame(const PulledFrame& frame) {
    return file_.isOpen() && writeWholeFrame(*writer_, file_, info_, frame, cutShort_);
}

bool MatroskaOutput::write(const unsigned char* data, size_t bytes) { return file_.write(data, bytes); }

bool MatroskaOutput::rewrite(uint64_t position, const unsigned char* data, size_t bytes) {
    return file_.rewrite(position, data, bytes);
}

bool MatroskaOutput::close() {
    if (!file_.isOpen()) return true;
    // The writer ends the stream through this object, so it must finish while the file is still
    // open. The file is closed even when finishing fails, and success needs both.
    const bool finished = writer_->finish();
    const bool closed = file_.close();
    writer_.reset();
    return finished && closed;
}
