#pragma once
// Tests wait for the state they expect, never for a fixed time: they poll, and
// give up only at a deadline that a passing run on a loaded two-core machine
// never reaches. Only a failing run spends it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace quillmar::polling {

inline constexpr std::chrono::seconds DEADLINE{60};

// Polls `done` until it holds or `timeout` has passed; true when it held.
template <class Done>
bool until(Done done, std::chrono::milliseconds timeout = DEADLINE) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The text of a file that another process writes, once it ends with a line;
// past the deadline, whatever it held then.
inline std::string text_once_written(const std::filesystem::path& path) {
    std::string text;
    until([&] {
        std::ifstream in(path);
        std::stringstream read;
        read << in.rdbuf();
        text = read.str();
        return !text.empty() && text.back() == '\n';
    });
    return text;
}

}  // namespace quillmar::polling
