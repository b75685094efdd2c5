/*
 * Gives each auth test a private home in a temporary folder. LocalAppData is redirected into it, a
 * key-file protector lives under its config folder, the admin check is forced to false, and a
 * fixed application identifier is set; the destructor clears all three overrides. Helpers write
 * and read the token file directly, either raw or sealed through the protector's CryptProtectData,
 * and build a Secret with fixed identity details.
 */
#pragma once
// A signed-in world for one test: the local application-data folder and the
// protection key in a temporary folder, a configured identifier, not elevated.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "auth/config.hpp"
#include "auth/saved.hpp"
#include "core/test_folder.hpp"
#include "core/user_folders.hpp"
#include "platform/protect.hpp"
#include "platform/shell.hpp"

namespace quillmar::auth::test {

class AuthWorld : public ::testing::Test {
protected:
    // home_ is declared before protector_, so the temporary folder exists when the protector is
    // built from its path.
    AuthWorld() : protector_(platform::make_key_file_protector(home_.path() / "config" / "com.quillmar")) {
        const auto local = home_.path() / "local";
        user_folders::set_known_folder_override(user_folders::KnownFolder::LocalAppData,
                                                [local] { return Result<std::filesystem::path>(local); });
        platform::set_is_user_an_admin_override(false);
        testing::set_application_identifier("11111111-2222-3333-4444-555555555555");
    }
    ~AuthWorld() override {
        user_folders::set_known_folder_override(user_folders::KnownFolder::LocalAppData, std::nullopt);
        platform::set_is_user_an_admin_override(std::nullopt);
        testing::set_application_identifier(std::nullopt);
    }

    // The auth folder sits under the redirected LocalAppData, so the code under test finds its
    // token file here.
    std::filesystem::path folder() const { return home_.path() / "local" / "com.quillmar" / "auth"; }
    std::filesystem::path token_file() const { return folder() / TOKEN_FILE; }

    // Writes `plain` sealed by the protector as token.bin.
    void write_sealed(std::string_view plain) {
        // The blob points straight at the caller's bytes. The const_cast is there only because the
        // structure takes a non-const pointer.
        platform::DATA_BLOB in{static_cast<platform::DWORD>(plain.size()),
                               reinterpret_cast<platform::BYTE*>(const_cast<char*>(plain.data()))};
        platform::DATA_BLOB out{};
        ASSERT_TRUE(platform::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
        write_raw(std::string(reinterpret_cast<char*>(out.pbData), out.cbData));
        // The sealed buffer belongs to the caller of CryptProtectData and is released here, after
        // its bytes have been copied into the file.
        platform::LocalFree(out.pbData);
    }
    void write_raw(const std::string& bytes) {
        std::filesystem::create_directories(folder());
        // Creating the temporary stream truncates any earlier token file, and the stream closes at
        // the end of the statement.
        std::ofstream(token_file(), std::ios::binary) << bytes;
    }
    std::string read_raw() const {
        std::ifstream in(token_file(), std::ios::binary);
        // Reads the whole file as bytes; a missing file gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Secret saved(std::string refresh_token, bool display_sync) {
        Secret s;
        s.refresh_token = std::move(refresh_token);
        s.name = "Ann Example";
        s.email = "ann@example.com";
        s.tenant_id = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
        s.object_id = "00000000-1111-2222-3333-444444444444";
        s.display_sync = display_sync;
        return s;
    }

    quillmar::test::TempFolder home_;
    platform::ScopedProtectApi protector_;
};

}  // namespace quillmar::auth::test
