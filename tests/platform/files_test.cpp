// The simulated machine's environment, drives, known folders and files.
#include <gtest/gtest.h>

#include <vector>

#include "platform/files.hpp"
#include "sim_world.hpp"

namespace quillmar::platform {
namespace {

using nlohmann::json;
using testing::world_of;

// Environment variables (one of them empty), four drives, two known folders and four files. The
// Startup path ends in a backslash, and the CommonStartup path matches no file.
json machine() {
    return json{{"environment", {{"ProgramFiles", "C:\\Program Files"}, {"windir", "C:\\Windows"}, {"EMPTY", ""}}},
                {"drives", {{"C", "fixed"}, {"D", "cdrom"}, {"E", "removable"}, {"Z", "remote"}}},
                {"known_folders", {{"Startup", "C:\\Users\\u\\Startup\\"}, {"CommonStartup", "C:\\Missing"}}},
                {"files", json::array({
                              {{"path", "C:\\Users\\u\\Startup\\b.lnk"}, {"content_base64", "TAAAAA=="}},
                              {{"path", "C:\\Users\\u\\Startup\\A.exe"}, {"size", 4096},
                               {"created", "2024-01-02T03:04:05Z"}, {"modified", "2024-02-03T04:05:06Z"}},
                              {{"path", "C:\\Users\\u\\Startup\\sub"}, {"directory", true}},
                              {{"path", "C:\\big.bin"}, {"size", 2000000}},
                          })}};
}

// The first call, with no buffer, returns the size needed including the NUL; the second fills it,
// and the resize drops the NUL. For example, "%windir%" needs 11 for "C:\Windows".
std::u16string expand(sim::SimFiles& files, const char16_t* text) {
    const DWORD need = files.ExpandEnvironmentStringsW(text, nullptr, 0);
    EXPECT_GT(need, 0u);
    std::u16string out(need, u'\0');
    EXPECT_EQ(files.ExpandEnvironmentStringsW(text, out.data(), need), need);
    out.resize(need - 1);
    return out;
}

TEST(SimFiles, ExpandsKnownVariablesAndLeavesTheRest) {
    sim::SimFiles files(world_of(machine()));
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    // Variable names match regardless of case. Unknown names and a lone `%` stay as written, a
    // leading extra `%` stays literal before the expanded `%windir%`, and an empty variable
    // expands to nothing.
    const Case cases[] = {
        {u"%programfiles%\\App\\app.exe", u"C:\\Program Files\\App\\app.exe"},
        {u"%WINDIR%\\system32\\%Missing%\\x", u"C:\\Windows\\system32\\%Missing%\\x"},
        {u"100% sure", u"100% sure"},
        {u"%%windir%", u"%C:\\Windows"},
        {u"[%EMPTY%]", u"[]"},
        {u"no variables", u"no variables"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand(files, c.in), c.out) << testing::utf8(c.in);
    char16_t small[4];
    EXPECT_EQ(files.ExpandEnvironmentStringsW(u"%windir%", small, 4), 11u);  // the size it needs, NUL included
}

TEST(SimFiles, DriveTypesByRoot) {
    sim::SimFiles files(world_of(machine()));
    struct Case {
        const char16_t* root;
        UINT type;
    };
    // Only an exact "X:\" root is recognized, in either letter case; a deeper path or an unknown
    // letter gives `DRIVE_NO_ROOT_DIR`.
    const Case cases[] = {{u"C:\\", DRIVE_FIXED},   {u"c:\\", DRIVE_FIXED},        {u"D:\\", DRIVE_CDROM},
                          {u"E:\\", DRIVE_REMOVABLE}, {u"Z:\\", DRIVE_REMOTE},     {u"Q:\\", DRIVE_NO_ROOT_DIR},
                          {u"C:\\Windows", DRIVE_NO_ROOT_DIR}};
    for (const auto& c : cases) EXPECT_EQ(files.GetDriveTypeW(c.root), c.type) << testing::utf8(c.root);
}

TEST(SimFiles, MetadataAndTheErrorsOfMissingFiles) {
    sim::SimFiles files(world_of(machine()));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // The lookup ignores case and accepts forward slashes.
    ASSERT_TRUE(files.GetFileAttributesExW(u"c:/users/U/startup/a.EXE", &data));
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(file_size_of(data.nFileSizeHigh, data.nFileSizeLow), 4096u);
    EXPECT_EQ(filetime_ticks(data.ftCreationTime), 133'486'382'450'000'000ULL);  // 2024-01-02T03:04:05Z
    // The modified time is later than the created time.
    EXPECT_GT(filetime_ticks(data.ftLastWriteTime), filetime_ticks(data.ftCreationTime));
    ASSERT_TRUE(files.GetFileAttributesExW(u"C:\\Users\\u\\Startup\\sub", &data));
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    struct Case {
        const char16_t* path;
        DWORD error;
    };
    // A missing last part gives `FILE_NOT_FOUND`. A missing parent, a file used as a folder, an
    // unknown drive or a relative path gives `PATH_NOT_FOUND`, and a UNC path gives `BAD_NETPATH`.
    const Case cases[] = {{u"C:\\Users\\u\\Startup\\none.exe", ERROR_FILE_NOT_FOUND},
                          {u"C:\\Users\\nobody\\x.exe", ERROR_PATH_NOT_FOUND},
                          {u"C:\\Users\\u\\Startup\\A.exe\\inner", ERROR_PATH_NOT_FOUND},
                          {u"\\\\server\\share\\x.exe", ERROR_BAD_NETPATH},
                          {u"Q:\\x.exe", ERROR_PATH_NOT_FOUND},
                          {u"relative.exe", ERROR_PATH_NOT_FOUND}};
    for (const auto& c : cases) {
        EXPECT_FALSE(files.GetFileAttributesExW(c.path, &data)) << testing::utf8(c.path);
        EXPECT_EQ(GetLastError(), c.error) << testing::utf8(c.path);
    }
    // ".." and trailing dots resolve as Windows resolves them.
    EXPECT_TRUE(files.GetFileAttributesExW(u"C:\\Users\\u\\sub\\..\\Startup\\A.exe.", &data));
}

TEST(SimFiles, ListsAFolderInFileSystemOrder) {
    sim::SimFiles files(world_of(machine()));
    WIN32_FIND_DATAW data{};
    HANDLE find = files.FindFirstFileW(u"C:\\Users\\u\\Startup\\*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::string> names{testing::utf8(data.cFileName)};
    while (files.FindNextFileW(find, &data)) names.push_back(testing::utf8(data.cFileName));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    // "." and ".." come first, then entries by name ignoring case, so "A.exe" comes before
    // "b.lnk".
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A.exe", "b.lnk", "sub"}));
    EXPECT_TRUE(files.FindClose(find));
    // The handle is already closed, so the second close fails.
    EXPECT_FALSE(files.FindClose(find));
    EXPECT_EQ(files.open_handles(), 0u);

    // The pattern filters by extension, so only "b.lnk" is found.
    EXPECT_EQ(files.FindFirstFileW(u"C:\\Users\\u\\Startup\\*.lnk", &data) != INVALID_HANDLE_VALUE, true);
    EXPECT_EQ(testing::utf8(data.cFileName), "b.lnk");
    EXPECT_EQ(files.FindFirstFileW(u"C:\\Nope\\*", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(SimFiles, KnownFoldersAndWholeFiles) {
    sim::SimFiles files(world_of(machine()));
    std::u16string path;
    ASSERT_EQ(files.SHGetKnownFolderPath(FOLDERID_Startup, 0, nullptr, &path), S_OK);
    // The configured trailing backslash is removed from the returned path.
    EXPECT_EQ(path, u"C:\\Users\\u\\Startup");
    // The folder is configured, but its path matches no file, so this returns the HRESULT form of
    // `FILE_NOT_FOUND`.
    EXPECT_EQ(files.SHGetKnownFolderPath(FOLDERID_CommonStartup, 0, nullptr, &path),
              hresult_from_win32(ERROR_FILE_NOT_FOUND));
    std::vector<std::uint8_t> bytes;
    // The limit is 1 MiB. The 2,000,000-byte file exceeds it and leaves `bytes` empty, and a
    // directory gives `ACCESS_DENIED`.
    EXPECT_EQ(files.read_whole_file(u"C:\\Users\\u\\Startup\\b.lnk", 1 << 20, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x4C, 0, 0, 0}));
    EXPECT_EQ(files.read_whole_file(u"C:\\big.bin", 1 << 20, &bytes), ERROR_FILE_TOO_LARGE);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(files.read_whole_file(u"C:\\Users", 1 << 20, &bytes), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace quillmar::platform
