/*
 * Lists the Windows Event Log channel names with EvtOpenChannelEnum and EvtNextChannelPath, and
 * caches the list for reuse. The cache lock is held through the enumeration, so concurrent callers
 * wait and then reuse the fresh result. The buffer grows when the API asks for more room, within a
 * bound on consecutive growths. Failures are returned without being cached, so the next call tries
 * again.
 */
#include "read/events/channels.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include "logger.hpp"
#include "platform/eventlog.hpp"
#include "read/events/clock.hpp"
#include "read/events/wide.hpp"
#include "read/events/win_error.hpp"

namespace quillmar::read::events {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::read::events::channels";

// Bounds the resizing a non-conforming API could ask for without end.
constexpr int MAX_BUFFER_GROWTHS = 16;

struct ChannelListCache {
    std::mutex lock;
    std::optional<std::pair<clock::MonoInstant, std::vector<std::string>>> listing;
};

ChannelListCache& channel_list_cache() {
    static ChannelListCache& cache = *new ChannelListCache;
    return cache;
}

}  // namespace

Result<std::vector<std::string>> list_channels() {
    auto& cache = channel_list_cache();
    std::lock_guard guard(cache.lock);
    if (cache.listing) {
        auto age = std::chrono::duration_cast<std::chrono::seconds>(clock::monotonic_now() - cache.listing->first);
        // The age is cut down to whole seconds, so a listing is reused until it is 600 s old: at
        // 599.9 s it is reused, at 600 s it is refreshed. The list is returned as a copy.
        if (age.count() <= 599) return cache.listing->second;
    }

    QM_DEBUG("Enumerating Windows Event Log channels...");
    platform::UniqueEvtHandle enumerator(platform::EvtOpenChannelEnum(nullptr, 0));
    if (!enumerator)
        return fail(fmt::format("Failed to open channel enumerator: {}", windows_error_text(last_hresult())));

    // Holds 1024 UTF-16 units at first and is reused for every name.
    std::vector<char16_t> buffer(1024, u'\0');
    std::vector<std::string> names;
    int growths = 0;
    while (true) {
        platform::DWORD used = 0;
        if (platform::EvtNextChannelPath(enumerator.get(), static_cast<platform::DWORD>(buffer.size()), buffer.data(),
                                         &used)) {
            // Never read past the buffer, whatever size the API reports.
            std::u16string_view path(buffer.data(), std::min<std::size_t>(used, buffer.size()));
            // The reported count may include the terminating NUL; cutting at the first NUL drops
            // it and anything after it.
            if (auto nul = path.find(u'\0'); nul != std::u16string_view::npos) path = path.substr(0, nul);
            std::string name = utf16_to_utf8(path);
            QM_TRACE("Found channel: {}", name);
            names.push_back(std::move(name));
            // Reset after each name, so the growth limit applies to each name on its own.
            growths = 0;
            continue;
        }
        auto hr = last_hresult();
        // The buffer grows only when the API asks for more room than it has. An
        // insufficient-buffer error with a size no larger than the buffer, or a 17th consecutive
        // growth, falls through to the error path below.
        if (hr == platform::hresult_from_win32(platform::ERROR_INSUFFICIENT_BUFFER) && used > buffer.size() &&
            ++growths <= MAX_BUFFER_GROWTHS) {
            QM_DEBUG("EvtNextChannelPath buffer insufficient, resizing to {}", used);
            buffer.resize(used, u'\0');
            continue;
        }
        // No more items is the normal end of the enumeration.
        if (hr == platform::hresult_from_win32(platform::ERROR_NO_MORE_ITEMS)) break;
        auto text = windows_error_text(hr);
        QM_ERROR("Windows API error during channel enumeration: {}", text);
        return fail(fmt::format("Error enumerating channels: {}", text));
    }
    // The enumerator is closed before the listing is cached and returned.
    enumerator.reset();
    QM_DEBUG("Successfully enumerated {} channels", names.size());
    // Stamped with the time the enumeration finished, which is when the 600 s reuse window starts.
    cache.listing.emplace(clock::monotonic_now(), names);
    return names;
}

// The command path uses the same cache as the watcher.
Result<std::vector<std::string>> list_event_channels_task() { return list_channels(); }

void reset_channel_cache_for_testing() {
    auto& cache = channel_list_cache();
    std::lock_guard guard(cache.lock);
    // Clears the cached list, so the next call enumerates again.
    cache.listing.reset();
}

}  // namespace quillmar::read::events
