#pragma once
// A fast 64-bit digest that tells whether bytes seen before are still the
// same. Not cryptographic: it guards caches kept beside data that whoever can
// change it could change in any way anyway.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quillmar {

// Fed in pieces of any size; the digest depends only on the bytes and their order.
class ChangeHash {
public:
    void update(std::string_view bytes) {
        total_ += bytes.size();
        if (pending_size_ > 0) {
            std::size_t take = std::min(bytes.size(), BLOCK - pending_size_);
            std::memcpy(pending_ + pending_size_, bytes.data(), take);
            pending_size_ += take;
            bytes.remove_prefix(take);
            if (pending_size_ < BLOCK) return;
            block(pending_);
            pending_size_ = 0;
        }
        while (bytes.size() >= BLOCK) {
            block(bytes.data());
            bytes.remove_prefix(BLOCK);
        }
        std::memcpy(pending_, bytes.data(), bytes.size());
        pending_size_ = bytes.size();
    }

    std::uint64_t digest() const {
        ChangeHash copy = *this;
        // The tail, zero-padded; the total length tells "ab" from "ab\0".
        std::memset(copy.pending_ + copy.pending_size_, 0, BLOCK - copy.pending_size_);
        copy.block(copy.pending_);
        std::uint64_t h = copy.total_ * K1;
        for (std::uint64_t lane : copy.lanes_) h = mix(h ^ lane);
        return h;
    }

    static std::uint64_t of(std::string_view bytes) {
        ChangeHash h;
        h.update(bytes);
        return h.digest();
    }

private:
    static constexpr std::size_t BLOCK = 32;
    static constexpr std::uint64_t K1 = 0x9E3779B97F4A7C15ULL;
    static constexpr std::uint64_t K2 = 0xC2B2AE3D27D4EB4FULL;

    static std::uint64_t mix(std::uint64_t x) {
        unsigned __int128 m = static_cast<unsigned __int128>(x ^ K1) * K2;
        return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
    }

    // Four lanes of 64-bit words, independent so that they run side by side.
    void block(const char* p) {
        for (std::size_t i = 0; i < 4; ++i) {
            std::uint64_t w;
            std::memcpy(&w, p + 8 * i, 8);
            lanes_[i] = std::rotl((lanes_[i] ^ w) * K2, 31) * K1;
        }
    }

    std::uint64_t lanes_[4] = {1, 2, 3, 4};
    char pending_[BLOCK] = {};
    std::size_t pending_size_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace quillmar
