/*
 * Builds an AssetTable in memory for tests. Each file is compressed with brotli, appended to one
 * blob, and described by an entry holding its offset and length. The table is given a span over
 * the blob, so blob_ must stay unchanged once the table exists.
 */
#pragma once
// A small asset table built in the test: real brotli streams, one blob.
#include <map>
#include <string>
#include <vector>

#include <brotli/encode.h>

#include "framework/assets.hpp"

namespace quillmar::framework::testing {

inline std::string brotli(const std::string& data) {
    // The buffer is the encoder's worst case plus some slack. After encoding, size holds the real
    // length and the string is cut to it.
    size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 64;
    std::string out(size, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                          reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

class AssetFixture {
public:
    // files: key -> contents; `damaged` keys get a stream cut short.
    explicit AssetFixture(const std::map<std::string, std::string>& files, std::vector<std::string> script_hashes = {},
                          const std::vector<std::string>& damaged = {})
        : hash_texts_(std::move(script_hashes)) {
        // The views in hashes_ point into hash_texts_, which is not changed after the member
        // initialiser.
        for (const auto& h : hash_texts_) hashes_.push_back(h);
        for (const auto& [key, data] : files) {
            std::string stream = brotli(data);
            bool cut = std::find(damaged.begin(), damaged.end(), key) != damaged.end();
            // Halving the stream leaves it cut short, so decoding it has to fail.
            if (cut) stream.resize(stream.size() / 2);
            keys_.push_back(key);
            // The offset is the blob's size before this stream is appended.
            entries_.push_back({"", static_cast<std::uint32_t>(blob_.size()), static_cast<std::uint32_t>(stream.size()), {}});
            blob_ += stream;
        }
        // Keys are filled in only after keys_ has stopped growing, since a push_back may move the
        // strings it holds.
        for (size_t i = 0; i < keys_.size(); ++i) entries_[i].key = keys_[i];
        table_.emplace(entries_, std::span(reinterpret_cast<const unsigned char*>(blob_.data()), blob_.size()), hashes_);
    }
    const AssetTable& table() const { return *table_; }

private:
    std::vector<std::string> keys_;
    std::vector<std::string> hash_texts_;
    std::vector<std::string_view> hashes_;
    std::vector<AssetEntry> entries_;
    std::string blob_;
    std::optional<AssetTable> table_;
};

}  // namespace quillmar::framework::testing
