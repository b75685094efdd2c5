#pragma once
// Builds shell link (.lnk) files as the Windows shell writes them, for the
// simulated machine's start-up folders.
#include <cstdint>
#include <string>
#include <vector>

namespace quillmar::platform::sim {

struct ShellLinkSpec {
    // A local target ("C:\Program Files\App\app.exe") ...
    std::u16string local_path;
    // ... or a network one: share ("\\server\share") and the rest ("tools\app.exe").
    std::u16string net_share;
    std::u16string net_suffix;
    bool unicode_link_info = false;  // the LinkInfo form with Unicode offsets
    std::u16string arguments;
    std::u16string working_dir;
    std::uint64_t target_size = 0;
    std::uint64_t target_time = 0;  // FILETIME ticks for all three times
};

std::vector<std::uint8_t> build_shell_link(const ShellLinkSpec& spec);

}  // namespace quillmar::platform::sim
