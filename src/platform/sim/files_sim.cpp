/*
 * Simulates the Windows file-system calls over the drives, environment and known-folder table of a
 * loaded world. Each path-taking call goes through lookup, which normalizes the text with
 * parse_path and then walks the drive's node tree one component at a time. FindFirstFileW gathers
 * the matching entries of one folder into a Find record kept under a numeric handle. FindNextFileW
 * hands those entries out in order, and FindClose drops the record. Before reading the world, most
 * calls let the world's fault table fire on the call name and its path or folder, so a configured
 * fault decides the result instead of the world.
 */
#include <algorithm>
#include <cstring>

#include "platform/sim/apis.hpp"
#include "platform/sim/text.hpp"

namespace quillmar::platform::sim {

namespace {

// Last-error code reported when the world has no environment table to expand against.
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

// Pairs a known-folder GUID with the key under which the world's known_folders map stores that
// folder's path; SHGetKnownFolderPath scans the table below for the GUID.
struct KnownFolderName {
    GUID id;
    const char* name;
};

// The known folders a machine may name, by the names the world file uses.
const KnownFolderName KNOWN_FOLDERS[] = {
    {FOLDERID_Startup, "Startup"},
    {FOLDERID_CommonStartup, "CommonStartup"},
    {{0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}}, "LocalAppData"},
    {{0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}}, "RoamingAppData"},
    {{0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}}, "Documents"},
    {{0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}}, "Downloads"},
    {{0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}}, "Desktop"},
    {{0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}}, "Profile"},
    {{0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}}, "ProgramData"},
    {{0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}}, "ProgramFiles"},
    {{0x7C5A40EF, 0xA0FB, 0x4BFC, {0x87, 0x4A, 0xC0, 0xF2, 0xE0, 0xB9, 0xFA, 0x8E}}, "ProgramFilesX86"},
    {{0x1AC14E77, 0x02E7, 0x4E5D, {0xB7, 0x44, 0x2E, 0xB1, 0xAE, 0x51, 0x98, 0xB7}}, "System"},
    {{0xF38BF404, 0x1D43, 0x42F2, {0x93, 0x05, 0x67, 0xDE, 0x0B, 0x28, 0xFC, 0x23}}, "Windows"},
};

// A path reduced to its upper-cased drive letter and its resolved components, with no "." or ".."
// left and nothing above the root.
struct ParsedPath {
    char16_t drive = 0;
    std::vector<std::u16string> parts;
};

// Splits a Windows path the way the file system resolves it; an error code
// when it cannot name anything on a local drive.
std::pair<ParsedPath, DWORD> parse_path(std::u16string_view p) {
    ParsedPath out;
    // The long-path prefix is stripped so that the rest parses as an ordinary drive path.
    if (p.size() >= 4 && (p.substr(0, 4) == u"\\\\?\\" || p.substr(0, 4) == u"//?/")) p.remove_prefix(4);
    // A leading pair of separators is a UNC path, which no simulated drive can serve.
    if (p.size() >= 2 && (p[0] == u'\\' || p[0] == u'/') && (p[1] == u'\\' || p[1] == u'/'))
        return {out, ERROR_BAD_NETPATH};
    // Only "X:" with an ASCII letter is accepted; text shorter than two characters, or with no
    // colon in second place, names nothing.
    if (p.size() < 2 || p[1] != u':' || !((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')))
        return {out, ERROR_PATH_NOT_FOUND};
    out.drive = upcase(p[0]);
    std::u16string cur;
    // Runs at each separator and once at the end to settle the pending component. Example:
    // "C:\a\..\b.. \c" drops "a" at "..", trims "b.. " to "b", and yields the parts {b, c}.
    auto flush = [&]() {
        // Windows drops trailing dots and blanks of a component.
        while (!cur.empty() && (cur.back() == u'.' || cur.back() == u' ') && cur != u"." && cur != u"..") cur.pop_back();
        // An empty component from a doubled separator, or a ".", adds nothing.
        if (cur.empty() || cur == u".") {
        } else if (cur == u"..") {
            // A ".." at the root stays at the root instead of failing.
            if (!out.parts.empty()) out.parts.pop_back();
        } else {
            out.parts.push_back(cur);
        }
        cur.clear();
    };
    // Scanning starts right after "X:", so "C:foo" is read the same as "C:\foo"; either separator
    // character splits components.
    for (std::size_t i = 2; i < p.size(); ++i) {
        if (p[i] == u'\\' || p[i] == u'/') {
            flush();
        } else {
            cur.push_back(p[i]);
        }
    }
    flush();
    return {out, ERROR_SUCCESS};
}

// Only '*' and '?' count as wildcards: lookup rejects them inside a path, and FindFirstFileW
// switches to pattern matching when it sees them.
bool has_wildcard(std::u16string_view s) { return s.find_first_of(u"*?") != std::u16string_view::npos; }

// Case-insensitive glob where '?' takes exactly one character and '*' takes any run, including
// none. On a mismatch after a star, the match goes back to just past that star and lets the star
// swallow one more character of the name. Example: "*.txt" against "a.b.txt" first gives the star
// nothing, fails at 'a', and retries until the star covers "a.b".
bool wildcard_match(std::u16string_view pat, std::u16string_view name) {
    // "*.*" matches every name, even one without a dot.
    if (pat == u"*" || pat == u"*.*") return true;
    std::size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == u'?' || upcase(pat[p]) == upcase(name[n]))) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == u'*') {
            star = p++;
            mark = n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == u'*') ++p;
    return p == pat.size();
}

// Zeroes the structure first, so cFileName stays terminated: at most MAX_PATH - 1 characters are
// copied, and longer names are cut there.
void fill_find_data(const std::u16string& name, const FileNode& node, WIN32_FIND_DATAW* data) {
    *data = WIN32_FIND_DATAW{};
    data->dwFileAttributes = node.attributes;
    data->ftCreationTime = node.created;
    data->ftLastAccessTime = node.accessed;
    data->ftLastWriteTime = node.modified;
    // The 64-bit size is split into the high and low 32-bit halves that the structure holds.
    data->nFileSizeHigh = static_cast<DWORD>(node.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(node.size & 0xFFFFFFFFu);
    const std::size_t n = std::min<std::size_t>(name.size(), MAX_PATH - 1);
    std::memcpy(data->cFileName, name.data(), n * sizeof(char16_t));
}

}  // namespace

// faults_ is built from the member world_, not from the moved-from argument; this works because
// members initialize in declaration order and world_ is declared before faults_.
SimFiles::SimFiles(WorldResult world)
    : world_(std::move(world)), faults_(faults_of(world_)) {}

// Returns the node, or null with the Win32 code for the failure. A path with no components after
// the drive, such as "C:\", returns the drive root.
std::pair<const FileNode*, DWORD> SimFiles::lookup(std::u16string_view path) const {
    // No world, or a world without drives, reads as a drive that is not ready.
    if (!world_ || !(*world_)->drives) return {nullptr, ERROR_NOT_READY};
    auto [parsed, err] = parse_path(path);
    if (err != ERROR_SUCCESS) return {nullptr, err};
    const Drive* drive = (*world_)->drive(parsed.drive);
    if (drive == nullptr) return {nullptr, ERROR_PATH_NOT_FOUND};
    const FileNode* node = &drive->root;
    for (std::size_t i = 0; i < parsed.parts.size(); ++i) {
        if (has_wildcard(parsed.parts[i])) return {nullptr, ERROR_INVALID_NAME};
        // A file reached before the last component cannot hold children, so the path counts as
        // missing.
        if (!node->directory) return {nullptr, ERROR_PATH_NOT_FOUND};
        const FileNode* next = node->child(parsed.parts[i]);
        // Only a missing last component is a missing file; a missing folder on the way is a
        // missing path. Example: with no "C:\x", "C:\x" gives ERROR_FILE_NOT_FOUND and "C:\x\y"
        // gives ERROR_PATH_NOT_FOUND.
        if (next == nullptr) return {nullptr, i + 1 == parsed.parts.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND};
        node = next;
    }
    return {node, ERROR_SUCCESS};
}

// Replaces each %NAME% that names a variable of the world's environment, matched without regard to
// case. Returns the character count of the result including its terminator. The result is copied
// only when destination holds that many characters; otherwise the count alone tells the caller
// what size to retry with.
DWORD SimFiles::ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination, DWORD size) {
    if (source == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!world_ || !(*world_)->environment) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // A fault on the source text replaces the whole expansion.
    if (const Fault* f = faults_.fire("ExpandEnvironmentStringsW", source)) {
        SetLastError(f->error);
        return 0;
    }
    const auto& env = *(*world_)->environment;
    const std::u16string_view src(source);
    std::u16string out;
    std::size_t i = 0;
    while (i < src.size()) {
        if (src[i] != u'%') {
            out.push_back(src[i++]);
            continue;
        }
        const auto close = src.find(u'%', i + 1);
        // A lone '%' with no partner is copied through together with the rest of the text.
        if (close == std::u16string_view::npos) {
            out.append(src.substr(i));
            break;
        }
        const auto name = src.substr(i + 1, close - i - 1);
        const std::u16string* value = nullptr;
        if (!name.empty()) {
            // The scan does not stop at a match, so when two names differ only in case, the later
            // entry wins.
            for (const auto& [k, v] : env) {
                if (iequals(k, name)) value = &v;
            }
        }
        if (value != nullptr) {
            out.append(*value);
            i = close + 1;
        } else {
            // Not a variable: the percent sign stays, and the closing one may open the next.
            out.push_back(u'%');
            out.append(name);
            i = close;
        }
    }
    const auto need = static_cast<DWORD>(out.size() + 1);
    if (destination != nullptr && size >= need) {
        std::memcpy(destination, out.data(), out.size() * sizeof(char16_t));
        destination[out.size()] = 0;
    }
    return need;
}

// Accepts a root shaped "C:", "C:\" or "C:/", and a null root means "C:\". A root of any other
// shape, or a letter with no drive, answers DRIVE_NO_ROOT_DIR. A fault's error is returned as the
// drive type itself.
UINT SimFiles::GetDriveTypeW(const char16_t* root_path) {
    if (!world_ || !(*world_)->drives) return DRIVE_UNKNOWN;
    std::u16string_view root = root_path == nullptr ? std::u16string_view(u"C:\\") : std::u16string_view(root_path);
    if (const Fault* f = faults_.fire("GetDriveTypeW", root)) return f->error;
    const bool shaped = (root.size() == 2 || (root.size() == 3 && (root[2] == u'\\' || root[2] == u'/'))) && root[1] == u':';
    if (!shaped) return DRIVE_NO_ROOT_DIR;
    const Drive* d = (*world_)->drive(root[0]);
    return d == nullptr ? DRIVE_NO_ROOT_DIR : d->type;
}

// Maps the GUID to a folder name, finds that name in the world's known-folder table, and answers
// its path only when lookup finds a directory there. The GUID is checked before the world, so an
// unknown GUID gives E_INVALIDARG even with no world loaded.
HRESULT SimFiles::SHGetKnownFolderPath(const GUID& folder_id, DWORD flags, HANDLE token, std::u16string* path) {
    if (path == nullptr) return E_INVALIDARG;
    path->clear();
    // Only zero flags and a null token are supported.
    if (flags != 0 || token != nullptr) return E_INVALIDARG;
    const char* name = nullptr;
    for (const auto& k : KNOWN_FOLDERS) {
        if (k.id == folder_id) name = k.name;
    }
    if (name == nullptr) return E_INVALIDARG;
    if (!world_ || !(*world_)->known_folders) return E_FAIL;
    if (const Fault* f = faults_.fire("SHGetKnownFolderPath", to_utf16(name))) return static_cast<HRESULT>(f->error);
    const auto& folders = *(*world_)->known_folders;
    auto it = folders.find(name);
    // A folder the world does not define is reported as a missing file, wrapped in an HRESULT.
    if (it == folders.end()) return hresult_from_win32(ERROR_FILE_NOT_FOUND);
    auto [node, err] = lookup(it->second);
    if (node == nullptr || !node->directory) {
        return hresult_from_win32(node == nullptr ? err : ERROR_DIRECTORY);
    }
    // Trailing separators are trimmed, but a drive root keeps its own: "D:\Data\\" becomes
    // "D:\Data", while "D:\" stays as it is.
    std::u16string p = it->second;
    while (p.size() > 3 && (p.back() == u'\\' || p.back() == u'/')) p.pop_back();
    *path = std::move(p);
    return S_OK;
}

// Fills the attribute block with the node's attributes, times and split size; a fault on the path
// is checked before any lookup.
BOOL SimFiles::GetFileAttributesExW(const char16_t* path, WIN32_FILE_ATTRIBUTE_DATA* data) {
    if (path == nullptr || data == nullptr) return fail_with(ERROR_INVALID_PARAMETER);
    if (const Fault* f = faults_.fire("GetFileAttributesExW", path)) return fail_with(f->error);
    auto [node, err] = lookup(path);
    if (node == nullptr) return fail_with(err);
    data->dwFileAttributes = node->attributes;
    data->ftCreationTime = node->created;
    data->ftLastAccessTime = node->accessed;
    data->ftLastWriteTime = node->modified;
    data->nFileSizeHigh = static_cast<DWORD>(node->size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(node->size & 0xFFFFFFFFu);
    return OK;
}

// Splits the pattern at its last separator into a folder and a name pattern, resolves the folder,
// and collects all matching children at once. FindNextFileW then walks this collected list rather
// than the live tree. The first entry is written to data here, and a handle is returned only when
// at least one entry matched.
HANDLE SimFiles::FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) {
    if (pattern == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string_view p(pattern);
    const auto cut = p.find_last_of(u"\\/");
    if (cut == std::u16string_view::npos) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // When the last separator sits right after "X:", the folder keeps it, so "C:\*" gives folder
    // "C:\" and name pattern "*". Otherwise the separator is dropped, as in "C:\Data\*.log" giving
    // "C:\Data".
    const std::u16string folder_path(p.substr(0, cut + (cut == 2 ? 1 : 0)));
    const std::u16string_view name_pattern = p.substr(cut + 1);
    if (const Fault* f = faults_.fire("FindFirstFileW", folder_path)) {
        SetLastError(f->error);
        return INVALID_HANDLE_VALUE;
    }
    auto [folder, err] = lookup(cut == 2 ? std::u16string(p.substr(0, 3)) : folder_path);
    if (folder == nullptr) {
        // A missing folder is reported as a missing path, even when the folder is the last
        // component.
        SetLastError(err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err);
        return INVALID_HANDLE_VALUE;
    }
    if (!folder->directory) {
        SetLastError(ERROR_DIRECTORY);
        return INVALID_HANDLE_VALUE;
    }
    Find find{folder_path, {}, 0};
    // The drive root gets no "." or ".." entries; other folders get them when the pattern matches,
    // and both point at the folder itself.
    const bool root = parse_path(folder_path).first.parts.empty();
    if (!has_wildcard(name_pattern)) {
        // A pattern without wildcards is a single name lookup, so it yields at most one entry and
        // no dot entries.
        if (const FileNode* only = folder->child(name_pattern)) find.entries.emplace_back(only->name, only);
    } else {
        if (!root) {
            if (wildcard_match(name_pattern, u".")) find.entries.emplace_back(u".", folder);
            if (wildcard_match(name_pattern, u"..")) find.entries.emplace_back(u"..", folder);
        }
        for (const auto& c : folder->children) {
            if (wildcard_match(name_pattern, c->name)) find.entries.emplace_back(c->name, c.get());
        }
    }
    if (find.entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    fill_find_data(find.entries[0].first, *find.entries[0].second, data);
    // entries[0] has already been returned, so FindNextFileW starts at index 1.
    find.next = 1;
    // The lock guards only the handle table and counters; the search above reads the world without
    // it.
    std::lock_guard lock(mutex_);
    const auto h = next_;
    // Handles step by 4 and serve only as keys into finds_, never as pointers.
    next_ += 4;
    finds_.emplace(h, std::move(find));
    // open_ counts live find handles; FindClose brings it back down.
    ++open_;
    return reinterpret_cast<HANDLE>(h);
}

BOOL SimFiles::FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
    if (data == nullptr) return fail_with(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(mutex_);
    auto it = finds_.find(reinterpret_cast<std::uintptr_t>(find));
    if (it == finds_.end()) return fail_with(ERROR_INVALID_HANDLE);
    Find& f = it->second;
    // The fault sees the folder and the index of the entry about to be returned, so a test can
    // fail a search partway through, even past the last entry.
    if (const Fault* fault = faults_.fire("FindNextFileW", f.folder_path, static_cast<std::uint32_t>(f.next))) {
        return fail_with(fault->error);
    }
    // Running out is an ordinary failure with ERROR_NO_MORE_FILES; the handle stays registered
    // until FindClose.
    if (f.next >= f.entries.size()) return fail_with(ERROR_NO_MORE_FILES);
    fill_find_data(f.entries[f.next].first, *f.entries[f.next].second, data);
    ++f.next;
    return OK;
}

BOOL SimFiles::FindClose(HANDLE find) {
    std::lock_guard lock(mutex_);
    // An unknown or already-closed handle is counted in bad_closes_ and leaves open_ unchanged.
    if (finds_.erase(reinterpret_cast<std::uintptr_t>(find)) == 0) {
        ++bad_closes_;
        return fail_with(ERROR_INVALID_HANDLE);
    }
    --open_;
    return OK;
}

// Returns ERROR_SUCCESS with the file's bytes, or a Win32 code with bytes left empty. A file
// larger than max_bytes is refused before anything is copied, and a node without stored content
// reads as size zero bytes.
DWORD SimFiles::read_whole_file(const char16_t* path, std::uint64_t max_bytes, std::vector<std::uint8_t>* bytes) {
    if (path == nullptr || bytes == nullptr) return ERROR_INVALID_PARAMETER;
    bytes->clear();
    if (const Fault* f = faults_.fire("read_whole_file", path)) return f->error;
    auto [node, err] = lookup(path);
    if (node == nullptr) return err;
    // A directory cannot be read as a file.
    if (node->directory) return ERROR_ACCESS_DENIED;
    if (node->size > max_bytes) return ERROR_FILE_TOO_LARGE;
    if (node->content) {
        *bytes = *node->content;
    } else {
        bytes->assign(static_cast<std::size_t>(node->size), 0);
    }
    return ERROR_SUCCESS;
}

}  // namespace quillmar::platform::sim
