/*
 * Seals and opens per-user blobs with AES-256-GCM under a 32-byte key kept in a file, behind the
 * Windows-shaped ProtectApi. KeyFileProtector lays out each blob as magic, nonce, ciphertext and
 * tag. Its load_key gets the key through make_private_folders, read_key and create_key, and
 * win32_of_errno turns their errno values into Win32 codes. The free functions forward to
 * whichever ProtectApi the process slot holds, and ScopedProtectApi swaps another one in for its
 * lifetime. Every buffer handed out comes from malloc and goes back through LocalFree.
 */
#include "platform/protect.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "core/user_folders.hpp"
#include "platform/api_slot.hpp"

namespace quillmar::platform {

namespace {

constexpr std::size_t KEY_BYTES = 32;
constexpr std::size_t NONCE_BYTES = 12;
constexpr std::size_t TAG_BYTES = 16;
// Names the blob layout, and is bound into the seal so a blob of another layout fails.
constexpr std::array<unsigned char, 4> BLOB_MAGIC{'Q', 'M', 'P', '1'};
// 32 bytes in all: 4 of magic, 12 of nonce and 16 of tag, so a blob is always the plaintext length
// plus 32.
constexpr std::size_t BLOB_OVERHEAD = BLOB_MAGIC.size() + NONCE_BYTES + TAG_BYTES;

ApiSlot<ProtectApi>& slot() {
    // Allocated and never deleted, so the slot outlives other static objects and stays usable
    // while they are destroyed.
    static ApiSlot<ProtectApi>& s = *new ApiSlot<ProtectApi>;
    return s;
}

// Wipes the key when it goes out of scope.
struct Key {
    std::array<unsigned char, KEY_BYTES> bytes{};
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Owns one OpenSSL cipher context; ctx is null if allocation failed, and the seal and open paths
// test for that before any use.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Closes the descriptor on scope exit; -1 means nothing to close, so the early returns in read_key
// and create_key leave no descriptor open.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// mkdir -p where every folder made is 0700.
bool make_private_folders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    // Builds the path one component at a time, so for /a/b/c it tries /a, then /a/b, then /a/b/c.
    // A component that already exists counts as success and keeps its own mode, which load_key
    // then checks.
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Reads the key file; ENOENT when it is missing, EPERM when it is not ours,
// not private or not a key.
int read_key(const std::filesystem::path& path, Key& key) {
    // O_NOFOLLOW refuses a symlink in place of the key file, and the checks below run on the open
    // descriptor, so they test the same file that is read.
    Fd file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) return errno;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return errno;
    // The file must be a regular file owned by the effective user, with no group or other
    // permission bits, and exactly 32 bytes long.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        st.st_size != static_cast<off_t>(KEY_BYTES))
        return EPERM;
    std::size_t got = 0;
    // Reads until all 32 bytes are in, retrying after EINTR; an end of file before that (n == 0)
    // is reported as EPERM, not a key.
    while (got < KEY_BYTES) {
        ssize_t n = ::read(file.fd, key.bytes.data() + got, KEY_BYTES - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EPERM;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

// Makes the key under a temporary name and links it into place, so that two
// processes starting together agree on one key.
int create_key(const std::filesystem::path& path) {
    Key key;
    ProcessPrng(key.bytes.data(), key.bytes.size());
    std::array<unsigned char, 8> tag{};
    ProcessPrng(tag.data(), tag.size());
    std::string suffix;
    // Each of the 8 random bytes gives one hex digit from its low four bits, so the temporary name
    // is the key path plus a dot, 8 hex digits and ".tmp".
    for (unsigned char b : tag) suffix += "0123456789abcdef"[b & 15];
    auto temp = path;
    temp += "." + suffix + ".tmp";
    {
        // O_EXCL with mode 0600 either makes a new private file or fails. The key is written and
        // fsynced before it gets its real name, so that name never shows a partial key.
        Fd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (file.fd < 0) return errno;
        std::size_t put = 0;
        while (put < KEY_BYTES) {
            ssize_t n = ::write(file.fd, key.bytes.data() + put, KEY_BYTES - put);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                int code = errno;
                ::unlink(temp.c_str());
                return code;
            }
            put += static_cast<std::size_t>(n);
        }
        if (::fsync(file.fd) != 0) {
            int code = errno;
            ::unlink(temp.c_str());
            return code;
        }
    }
    // link fails with EEXIST when another process placed its key first, and that counts as
    // success. The temporary name is removed either way, so the caller's second read gets
    // whichever key won.
    int code = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    ::unlink(temp.c_str());
    return code == EEXIST ? 0 : code;
}

// Only the errno values listed get their own Win32 code; any other becomes ERROR_INVALID_FUNCTION.
DWORD win32_of_errno(int code) {
    switch (code) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_INVALID_FUNCTION;
    }
}

// Each call loads the key afresh into a local Key that is wiped on return, so the object itself
// holds only the folder path.
class KeyFileProtector final : public ProtectApi {
public:
    explicit KeyFileProtector(std::filesystem::path folder) : folder_(std::move(folder)) {}

    BOOL CryptProtectData(const DATA_BLOB* data_in, const char16_t*, const DATA_BLOB* entropy, void* reserved,
                          void* prompt, DWORD flags, DATA_BLOB* data_out) override {
        // Entropy, reserved and prompt must be null. The description is accepted and ignored, and
        // CRYPTPROTECT_LOCAL_MACHINE is the only flag looked at.
        if (data_in == nullptr || data_out == nullptr || (data_in->cbData > 0 && data_in->pbData == nullptr) ||
            entropy != nullptr || reserved != nullptr || prompt != nullptr)
            return fail_with(ERROR_INVALID_PARAMETER);
        if ((flags & CRYPTPROTECT_LOCAL_MACHINE) != 0) return fail_with(ERROR_NOT_SUPPORTED);
        // Keeps the blob size within a DWORD: the input may be at most 0xFFFFFFFF minus 32 bytes.
        if (data_in->cbData > 0xFFFFFFFFu - BLOB_OVERHEAD) return fail_with(ERROR_INVALID_PARAMETER);
        Key key;
        if (DWORD code = load_key(key, true); code != ERROR_SUCCESS) return fail_with(code);

        // Layout: magic at 0, nonce at 4, ciphertext at 16, then the tag; for example 10 input
        // bytes give a 42-byte blob with its tag at 26.
        const std::size_t size = BLOB_OVERHEAD + data_in->cbData;
        auto* out = static_cast<BYTE*>(std::malloc(size));
        if (out == nullptr) return fail_with(ERROR_NOT_ENOUGH_MEMORY);
        std::memcpy(out, BLOB_MAGIC.data(), BLOB_MAGIC.size());
        BYTE* nonce = out + BLOB_MAGIC.size();
        // A fresh random nonce for each seal, so sealing the same data twice under one key gives
        // different blobs.
        ProcessPrng(nonce, NONCE_BYTES);
        BYTE* sealed = nonce + NONCE_BYTES;
        BYTE* tag = sealed + data_in->cbData;

        CipherCtx c;
        int len = 0;
        // The magic goes in as additional authenticated data (null output buffer), which binds it
        // into the tag. The data update is skipped when there is no data, and GCM's final step
        // writes no bytes.
        bool ok = c.ctx != nullptr &&
                  EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
                  EVP_EncryptUpdate(c.ctx, nullptr, &len, BLOB_MAGIC.data(), BLOB_MAGIC.size()) == 1 &&
                  (data_in->cbData == 0 ||
                   EVP_EncryptUpdate(c.ctx, sealed, &len, data_in->pbData, static_cast<int>(data_in->cbData)) == 1) &&
                  EVP_EncryptFinal_ex(c.ctx, sealed + data_in->cbData, &len) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, TAG_BYTES, tag) == 1;
        if (!ok) {
            std::free(out);
            return fail_with(ERROR_INVALID_FUNCTION);
        }
        // The caller owns the buffer from here and frees it with LocalFree.
        data_out->cbData = static_cast<DWORD>(size);
        data_out->pbData = out;
        return 1;
    }

    BOOL CryptUnprotectData(const DATA_BLOB* data_in, char16_t** description, const DATA_BLOB* entropy,
                            void* reserved, void* prompt, DWORD, DATA_BLOB* data_out) override {
        // Here, unlike sealing, a non-null description pointer is refused, and the flags are not
        // read at all.
        if (data_in == nullptr || data_out == nullptr || (data_in->cbData > 0 && data_in->pbData == nullptr) ||
            description != nullptr || entropy != nullptr || reserved != nullptr || prompt != nullptr)
            return fail_with(ERROR_INVALID_PARAMETER);
        // Anything shorter than the 32 bytes of overhead, or not starting with the magic, is
        // rejected before any key is read.
        if (data_in->cbData < BLOB_OVERHEAD ||
            std::memcmp(data_in->pbData, BLOB_MAGIC.data(), BLOB_MAGIC.size()) != 0)
            return fail_with(ERROR_INVALID_DATA);
        Key key;
        // Opening never makes a key: a blob sealed before the key was lost stays unreadable.
        if (DWORD code = load_key(key, false); code != ERROR_SUCCESS)
            return fail_with(code == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_DATA : code);

        const BYTE* nonce = data_in->pbData + BLOB_MAGIC.size();
        const BYTE* sealed = nonce + NONCE_BYTES;
        // For example, a 42-byte blob holds 10 bytes of ciphertext at offset 16 and its tag at 26.
        const std::size_t plain_size = data_in->cbData - BLOB_OVERHEAD;
        const BYTE* tag = sealed + plain_size;
        // At least one byte is asked for, so an empty plaintext still gets a non-null buffer for
        // LocalFree, and a null result can only mean out of memory.
        auto* out = static_cast<BYTE*>(std::malloc(plain_size == 0 ? 1 : plain_size));
        if (out == nullptr) return fail_with(ERROR_NOT_ENOUGH_MEMORY);

        CipherCtx c;
        int len = 0;
        // The expected tag must be set before EVP_DecryptFinal_ex, which does the check; a changed
        // byte anywhere or a different key fails there.
        bool ok = c.ctx != nullptr &&
                  EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
                  EVP_DecryptUpdate(c.ctx, nullptr, &len, BLOB_MAGIC.data(), BLOB_MAGIC.size()) == 1 &&
                  (plain_size == 0 ||
                   EVP_DecryptUpdate(c.ctx, out, &len, sealed, static_cast<int>(plain_size)) == 1) &&
                  EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, TAG_BYTES, const_cast<BYTE*>(tag)) == 1 &&
                  EVP_DecryptFinal_ex(c.ctx, out + plain_size, &len) == 1;
        if (!ok) {
            // Whatever plaintext the update wrote before the tag check failed is wiped before the
            // buffer is freed.
            OPENSSL_cleanse(out, plain_size);
            std::free(out);
            return fail_with(ERROR_INVALID_DATA);
        }
        data_out->cbData = static_cast<DWORD>(plain_size);
        data_out->pbData = out;
        return 1;
    }

private:
    // Sets the Win32 last-error code and returns FALSE, the failure shape of both ProtectApi
    // calls.
    static BOOL fail_with(DWORD code) {
        SetLastError(code);
        return 0;
    }

    // With create, the folder path is made first and a missing key file is generated. Without it
    // nothing is made, and a missing folder gives ERROR_FILE_NOT_FOUND. A folder that exists but
    // fails user_folders::is_private_folder gives ERROR_ACCESS_DENIED.
    DWORD load_key(Key& key, bool create) const {
        if (create && !make_private_folders(folder_)) return win32_of_errno(errno);
        if (!user_folders::is_private_folder(folder_)) return create || std::filesystem::exists(folder_)
                                                                 ? ERROR_ACCESS_DENIED
                                                                 : ERROR_FILE_NOT_FOUND;
        const auto path = folder_ / PROTECT_KEY_FILE;
        int code = read_key(path, key);
        if (code == ENOENT && create) {
            code = create_key(path);
            // Reads the file again rather than keeping the generated bytes, because create_key
            // also succeeds when another process's key took the name.
            if (code == 0) code = read_key(path, key);
        }
        return code == 0 ? ERROR_SUCCESS : win32_of_errno(code);
    }

    std::filesystem::path folder_;
};

}  // namespace

Result<std::filesystem::path> protect_key_folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only when it holds an absolute path. Otherwise HOME must be absolute,
    // or the result is an error.
    if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / "com.quillmar";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return fail("no home folder for the protection key");
    return std::filesystem::path(home) / ".config" / "com.quillmar";
}

std::shared_ptr<ProtectApi> make_key_file_protector(std::filesystem::path folder) {
    return std::make_shared<KeyFileProtector>(std::move(folder));
}

std::shared_ptr<ProtectApi> protect_api() {
    return slot().get([] {
        // Without a home folder there is nowhere private for the key: every seal fails.
        auto folder = protect_key_folder();
        return make_key_file_protector(folder ? *folder : std::filesystem::path());
    });
}

void set_protect_api(std::shared_ptr<ProtectApi> api) { slot().exchange(std::move(api)); }

BOOL CryptProtectData(const DATA_BLOB* data_in, const char16_t* description, const DATA_BLOB* entropy,
                      void* reserved, void* prompt, DWORD flags, DATA_BLOB* data_out) {
    return protect_api()->CryptProtectData(data_in, description, entropy, reserved, prompt, flags, data_out);
}

BOOL CryptUnprotectData(const DATA_BLOB* data_in, char16_t** description, const DATA_BLOB* entropy,
                        void* reserved, void* prompt, DWORD flags, DATA_BLOB* data_out) {
    return protect_api()->CryptUnprotectData(data_in, description, entropy, reserved, prompt, flags, data_out);
}

// Pairs with the malloc behind every blob handed out; returns null whatever it is given.
void* LocalFree(void* memory) {
    std::free(memory);
    return nullptr;
}

BOOL ProcessPrng(BYTE* data, SIZE_T size) {
    while (size > 0) {
        // getrandom may return fewer bytes than asked, so the loop moves on and asks for the rest.
        // It retries after EINTR and aborts on any other error, so the function only ever returns
        // TRUE.
        ssize_t n = ::getrandom(data, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The kernel's generator is the only source we trust; going on without it is worse.
            std::abort();
        }
        data += n;
        size -= static_cast<SIZE_T>(n);
    }
    return 1;
}

// exchange hands back the protector it replaced, which is kept so the destructor can restore it;
// nested scopes restore correctly only when they end in reverse order.
ScopedProtectApi::ScopedProtectApi(std::shared_ptr<ProtectApi> api) : previous_(slot().exchange(std::move(api))) {}
ScopedProtectApi::~ScopedProtectApi() { slot().exchange(std::move(previous_)); }

}  // namespace quillmar::platform
