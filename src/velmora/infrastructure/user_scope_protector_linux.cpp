/*
 * Encrypts data for one user on one machine with AES-256-GCM. A random master key lives in a
 * private folder; the content key is derived from it and the machine id file each time, and is not
 * stored. Protecting creates the master key on first use, while unprotecting only reads it. The
 * folder and the key file are checked for owner and mode before the key is used, and a new key is
 * published without replacing one that another process has stored.
 */
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/infrastructure/user_scope_protector.h"
#include "velmora/support/atomic_file.h"
#include "velmora/support/posix_file.h"

namespace velmora::infrastructure {
namespace {

using domain::Bytes;
using support::FileDescriptor;

constexpr std::size_t kMasterKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Marks the blob format. It is compared in clear before any decryption and is not part of the
// authenticated data.
constexpr std::string_view kMagic = "VUP1";
constexpr std::string_view kKeyFileName = "user.key";
// Changing the label makes every sealed blob unreadable.
constexpr std::string_view kKdfInfo = "velmora-user-scope-protector-v1";

const char* const kNotPrivateMessage = "La clave de protección de datos de esta cuenta no es privada del usuario";
const char* const kUnreadableMessage = "Los datos protegidos no se pueden abrir con la clave de esta cuenta";

// Frees the cipher context on every way out, including the throws. A failed allocation leaves ctx
// null, which callers test and EVP_CIPHER_CTX_free accepts.
struct CipherContext
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext()
    {
        EVP_CIPHER_CTX_free(ctx);
    }
};

// Refuses any permission for group or others: 0600 & 0077 is 0 and passes, while 0640 & 0077 is
// 0040 and throws. The same rule serves the folder and the key file.
void require_private(const struct stat& info, std::uint32_t owner, const std::filesystem::path& path)
{
    if (info.st_uid != owner || (info.st_mode & 0077) != 0) {
        throw domain::PermissionError(std::string(kNotPrivateMessage) + ": " + path.string());
    }
}

class LinuxUserScopeProtector final : public UserScopeProtector
{
public:
    explicit LinuxUserScopeProtector(const UserScopeProtectorOptions& options)
        : m_key_dir(options.key_dir.empty() ? default_protector_key_dir() : std::filesystem::absolute(options.key_dir))
        , m_owner(options.owner_uid.value_or(static_cast<std::uint32_t>(::geteuid())))
        , m_machine_id_file(options.machine_id_file)
    {}

    // The blob is magic (4 bytes), nonce (12), ciphertext, tag (16). For 100 bytes of data the
    // ciphertext starts at offset 16, the tag at 116, and the blob is 132 bytes long.
    Bytes protect(const Bytes& data, const Bytes& entropy) override
    {
        const Bytes key = content_key(load_or_create_master_key());
        const Bytes nonce = domain::random_bytes(kNonceSize);

        CipherContext cipher;
        int length = 0;
        const std::size_t body = kMagic.size() + kNonceSize;
        Bytes out(body + data.size() + kTagSize);
        std::copy(kMagic.begin(), kMagic.end(), out.begin());
        std::copy(nonce.begin(), nonce.end(), out.begin() + static_cast<std::ptrdiff_t>(kMagic.size()));
        bool ok = cipher.ctx != nullptr &&
                  EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1;
        // The entropy is authenticated as associated data, so it is not stored in the blob and has
        // to be given again to open it. It must precede the data, and unprotect skips it when
        // empty in the same way.
        if (ok && !entropy.empty()) {
            ok = EVP_EncryptUpdate(cipher.ctx, nullptr, &length, entropy.data(), static_cast<int>(entropy.size())) == 1;
        }
        if (ok && !data.empty()) {
            ok = EVP_EncryptUpdate(
                     cipher.ctx, out.data() + body, &length, data.data(), static_cast<int>(data.size())) == 1;
        }
        ok = ok && EVP_EncryptFinal_ex(cipher.ctx, out.data() + body + data.size(), &length) == 1 &&
             EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + body + data.size()) == 1;
        if (!ok) {
            throw domain::OsError("No se pudieron proteger los datos de esta cuenta");
        }
        return out;
    }

    Bytes unprotect(const Bytes& blob, const Bytes& entropy) override
    {
        const std::size_t header = kMagic.size() + kNonceSize;
        // The smallest valid blob is 32 bytes, the sealed form of empty data. The size test comes
        // first, so that the comparison and the subtractions below stay within the blob.
        if (blob.size() < header + kTagSize || !std::equal(kMagic.begin(), kMagic.end(), blob.begin())) {
            throw domain::OsError(kUnreadableMessage);
        }
        // No key is created here: a new one could not open an existing blob, so a missing key is
        // reported like any other blob that cannot be opened.
        const auto master = load_master_key();
        if (!master) {
            throw domain::OsError(kUnreadableMessage);
        }
        const Bytes key = content_key(*master);
        const std::uint8_t* nonce = blob.data() + kMagic.size();
        const std::size_t text_size = blob.size() - header - kTagSize;
        Bytes tag(blob.end() - kTagSize, blob.end());

        CipherContext cipher;
        int length = 0;
        Bytes plain(text_size);
        bool ok =
            cipher.ctx != nullptr && EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1;
        if (ok && !entropy.empty()) {
            ok = EVP_DecryptUpdate(cipher.ctx, nullptr, &length, entropy.data(), static_cast<int>(entropy.size())) == 1;
        }
        if (ok && text_size > 0) {
            ok = EVP_DecryptUpdate(
                     cipher.ctx, plain.data(), &length, blob.data() + header, static_cast<int>(text_size)) == 1;
        }
        // The final call compares the tag, so it must be set first, and plain may be returned only
        // after that call succeeds. A wrong entropy, another master key, a changed machine id or
        // altered bytes all end in the same error.
        ok = ok && EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
             EVP_DecryptFinal_ex(cipher.ctx, plain.data() + text_size, &length) == 1;
        if (!ok) {
            throw domain::OsError(kUnreadableMessage);
        }
        return plain;
    }

private:
    std::filesystem::path key_file() const
    {
        return m_key_dir / kKeyFileName;
    }

    void check_key_dir() const
    {
        struct stat info
        {
        };
        if (::stat(m_key_dir.c_str(), &info) != 0) {
            support::throw_os_error("No se pudo abrir la carpeta de claves", m_key_dir, errno);
        }
        // The stat call succeeded, so errno says nothing about this case and ENOTDIR is passed
        // explicitly.
        if (!S_ISDIR(info.st_mode)) {
            support::throw_os_error("No se pudo abrir la carpeta de claves", m_key_dir, ENOTDIR);
        }
        require_private(info, m_owner, m_key_dir);
    }

    /// The master key, or nothing when the user has none yet.
    std::optional<Bytes> load_master_key() const
    {
        struct stat dir_info
        {
        };
        // Only a folder that does not exist means that there is no key yet. Other stat failures go
        // on to check_key_dir, which repeats the call and throws.
        if (::stat(m_key_dir.c_str(), &dir_info) != 0 && errno == ENOENT) {
            return std::nullopt;
        }
        check_key_dir();
        const std::filesystem::path path = key_file();
        // O_NOFOLLOW refuses a symbolic link in place of the key file. The checks below use fstat
        // on the open descriptor, so they apply to the very file that is then read, even if the
        // name is replaced meanwhile.
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd.valid()) {
            if (errno == ENOENT) {
                return std::nullopt;
            }
            support::throw_os_error("No se pudo abrir la clave de protección", path, errno);
        }
        struct stat info
        {
        };
        if (::fstat(fd.get(), &info) != 0) {
            support::throw_os_error("No se pudo abrir la clave de protección", path, errno);
        }
        if (!S_ISREG(info.st_mode)) {
            support::throw_os_error("No se pudo abrir la clave de protección", path, EINVAL);
        }
        require_private(info, m_owner, path);
        const std::string content = support::read_all(fd.get(), path);
        // A truncated or overlong file is an error and not a missing key; treating it as missing
        // would send the caller on to create a key where one is already stored.
        if (content.size() != kMasterKeySize) {
            throw domain::OsError("La clave de protección de esta cuenta está dañada: " + path.string());
        }
        return Bytes(content.begin(), content.end());
    }

    // Writes a new key in full under a temporary name, publishes it under the final name only if
    // that is free, then reads back what is stored. If two processes start together, both return
    // the key of the one that published first.
    Bytes load_or_create_master_key() const
    {
        if (auto existing = load_master_key()) {
            return *existing;
        }
        support::create_private_directories(m_key_dir);
        // Run again because the folder may have just been created, or may have existed without the
        // required owner and mode.
        check_key_dir();

        const Bytes fresh = domain::random_bytes(kMasterKeySize);
        const std::filesystem::path target = key_file();
        // The temporary file sits in the key folder because rename and link cannot cross file
        // systems. Its 8 random bytes give 16 digits, which keeps concurrent processes apart, and
        // O_EXCL below refuses a name that is already taken.
        const std::filesystem::path temporary =
            m_key_dir / ("." + std::string(kKeyFileName) + "." + domain::to_hex(domain::random_bytes(8)) + ".tmp");
        {
            FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (!fd.valid()) {
                support::throw_os_error("No se pudo crear la clave de protección", temporary, errno);
            }
            try {
                // The mode given to open is reduced by the umask; this sets exactly 0600 whatever
                // the umask is.
                if (::fchmod(fd.get(), 0600) != 0) {
                    support::throw_os_error("No se pudo crear la clave de protección", temporary, errno);
                }
                support::write_all(fd.get(), domain::to_string(fresh), temporary);
                // The contents must reach the disk before the final name exists, or a crash could
                // leave an empty or partial key under that name.
                if (::fsync(fd.get()) != 0) {
                    support::throw_os_error("No se pudo crear la clave de protección", temporary, errno);
                }
                // Closed by hand because a destructor could not report a late write error.
                if (const int error = fd.close(); error != 0) {
                    support::throw_os_error("No se pudo crear la clave de protección", temporary, error);
                }
            } catch (...) {
                ::unlink(temporary.c_str());
                throw;
            }
        }
        // Never replace a key another process has just created: blobs may already be sealed with it.
        int result = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        // A file system without support for RENAME_NOREPLACE answers EINVAL. A hard link keeps the
        // guarantee, since link also fails with EEXIST when the target exists.
        if (result != 0 && errno == EINVAL) {
            result = ::link(temporary.c_str(), target.c_str());
        }
        // Saved before unlink can overwrite errno. The unlink removes the second name left by link
        // or the unused file of a lost race; after a successful rename there is nothing left to
        // remove.
        const int error = errno;
        ::unlink(temporary.c_str());
        // EEXIST is not a failure here: another process has published its key, and the read below
        // picks that one up.
        if (result != 0 && error != EEXIST) {
            support::throw_os_error("No se pudo crear la clave de protección", target, error);
        }
        // Makes the new directory entry durable as well; the fsync above covered only the file's
        // contents.
        support::sync_folder(m_key_dir);
        if (auto stored = load_master_key()) {
            return *stored;
        }
        support::throw_os_error("No se pudo crear la clave de protección", target, ENOENT);
    }

    // Derives the AES key with HKDF-SHA256 from the master key, with the machine id file's
    // contents as salt and a fixed label as info. The same inputs give the same key, which is why
    // it need not be stored; if the contents of the machine id file change, earlier blobs no
    // longer open.
    Bytes content_key(const Bytes& master) const
    {
        Bytes salt;
        FileDescriptor fd(::open(m_machine_id_file.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.valid()) {
            try {
                salt = domain::to_bytes(support::read_all(fd.get(), m_machine_id_file));
            } catch (const domain::OsError&) {
                // A failed read counts as an empty salt, just like a file that cannot be opened.
                salt.clear();
            }
        }

        Bytes key(32);
        EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
        EVP_KDF_CTX* ctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
        // The context holds its own reference to the algorithm, so this one can be dropped at
        // once; a null pointer is accepted.
        EVP_KDF_free(kdf);
        char digest[] = "SHA256";
        std::string info(kKdfInfo);
        // Room for digest, key, salt, info and the end marker. Without a salt only four entries
        // are used, and the marker then sits at index 3.
        std::array<OSSL_PARAM, 5> params{};
        std::size_t count = 0;
        params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
        params[count++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(master.data()), master.size());
        if (!salt.empty()) {
            params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size());
        }
        params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size());
        params[count] = OSSL_PARAM_construct_end();
        const bool ok = ctx != nullptr && EVP_KDF_derive(ctx, key.data(), key.size(), params.data()) == 1;
        EVP_KDF_CTX_free(ctx);
        if (!ok) {
            throw domain::OsError("No se pudo derivar la clave de protección de esta cuenta");
        }
        return key;
    }

    std::filesystem::path m_key_dir;
    std::uint32_t m_owner;
    std::filesystem::path m_machine_id_file;
};

// HOME counts only when it is an absolute path; otherwise the account database entry of the
// effective user decides.
std::filesystem::path home_dir()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    throw domain::OsError("No se pudo determinar la carpeta personal del usuario");
}

} // namespace

// Only composes the path and creates nothing. With XDG_DATA_HOME set to "/data" the result is
// "/data/Velmora/protect"; with "data" it falls back to the home folder.
std::filesystem::path default_protector_key_dir()
{
    std::filesystem::path data_home;
    // Relative values are to be ignored, as the XDG base-directory rules say.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        data_home = xdg;
    } else {
        data_home = home_dir() / ".local" / "share";
    }
    return data_home / "Velmora" / "protect";
}

// Reads no key and creates no folder; problems with the key folder surface at the first protect or
// unprotect.
std::unique_ptr<UserScopeProtector> make_user_scope_protector(const UserScopeProtectorOptions& options)
{
    return std::make_unique<LinuxUserScopeProtector>(options);
}

} // namespace velmora::infrastructure
