#pragma once
// The demo machine's randomness: seeded draws, so every demo machine is the
// same however often it is generated.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quillmar::platform::sim {

// splitmix64: cheap, and any seed gives a good stream, so each hour of each
// channel can have its own.
class DemoRng {
public:
    explicit DemoRng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) {
        if (n == 0) return 0;
        return static_cast<std::uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
    }
    std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    std::uint64_t state_;
};

// A seed made of two numbers (a channel and an hour, a machine and a day).
inline std::uint64_t demo_mix(std::uint64_t a, std::uint64_t b) {
    DemoRng r(a ^ (b * 0xD6E8FEB86659FD93ull));
    r.next();
    return r.next();
}

// FNV-1a: a seed from a name.
inline std::uint64_t demo_hash(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ull;
    }
    return h;
}

// "{XXXXXXXX-XXXX-4XXX-XXXX-XXXXXXXXXXXX}", a version 4 GUID.
inline std::string demo_guid_text(DemoRng& r) {
    const std::uint64_t a = r.next();
    const std::uint64_t b = r.next();
    return fmt::format("{{{:08X}-{:04X}-{:04X}-{:04X}-{:012X}}}", a >> 32, (a >> 16) & 0xFFFF, (a & 0x0FFF) | 0x4000,
                       ((b >> 48) & 0x3FFF) | 0x8000, b & 0xFFFFFFFFFFFFull);
}

// The world file's few draws (process ids, file times) come from this older
// linear generator; moving them onto DemoRng would change every demo world.
struct DemoLcg {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : next() % n; }
};

}  // namespace quillmar::platform::sim
