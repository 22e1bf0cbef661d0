#include "wav_appends.h"

namespace {

constexpr size_t blockBytes = 1920 * 4;
constexpr uint64_t restartBytes = uint64_t{64} << 20;

}  // namespace

WavAppends::WavAppends(Writer writer, const std::string& path) : writer_(writer), path_(path), block_(blockBytes) {
    for (size_t i = 0; i < block_.size(); ++i) block_[i] = static_cast<unsigned char>(i * 13 + 1);
}

WavAppends::~WavAppends() { close(); }

bool WavAppends::open() {
    written_ = 0;
    switch (writer_) {
        case Writer::plugin:
            plugin_ = std::make_unique<WavWriter>();
            return plugin_->create(path_.c_str(), 48000, 16, 2) == 0;
        case Writer::client:
            client_ = std::make_unique<WavOutput>();
            return client_->open(path_, 48000, 2, 16);
        case Writer::plainFile: {
            plain_ = std::fopen(path_.c_str(), "wb");
            const unsigned char header[44] = {};
            return plain_ != nullptr && std::fwrite(header, 1, sizeof header, plain_) == sizeof header;
        }
    }
    return false;
}

void WavAppends::close() {
    if (plugin_) plugin_->finalize();
    plugin_.reset();
    if (client_) client_->close();
    client_.reset();
    if (plain_ != nullptr) std::fclose(plain_);
    plain_ = nullptr;
}

bool WavAppends::units(int n) {
    for (int i = 0; i < n; ++i) {
        if (written_ >= restartBytes) close();
        if (!plugin_ && !client_ && plain_ == nullptr && !open()) {
            failure_ = "cannot create " + path_;
            return false;
        }
        bool ok = false;
        if (plugin_) ok = plugin_->append(block_.data(), static_cast<int32_t>(block_.size())) == 0;
        if (client_) ok = client_->write(block_.data(), block_.size());
        if (plain_ != nullptr) ok = std::fwrite(block_.data(), 1, block_.size(), plain_) == block_.size();
        if (!ok) {
            failure_ = "cannot write " + path_;
            return false;
        }
        written_ += block_.size();
    }
    return true;
}
