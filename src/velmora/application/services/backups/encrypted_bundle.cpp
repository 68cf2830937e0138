/*
 * Encrypts an archive into a self-describing bundle file and turns such a bundle back into the
 * archive, one chunk at a time. Both directions share the cipher setup and the chunk helper, and
 * differ in the direction flag and in how the tag is handled at the end. The stored header carries
 * the salt and nonce that decryption needs, so only the password comes from outside. The header's
 * exact bytes are also fed to the cipher before the data, which ties them to the tag. The output
 * is a newly created file that is deleted again when a later step throws.
 */
#include "velmora/application/services/backups/encrypted_bundle.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/support/posix_file.h"

namespace velmora::application {

namespace {

// 256 bits, as AES-256 requires. start_cipher hands OpenSSL the key pointer without a length, so
// every key given to it must have this size.
constexpr std::size_t kKeySize = 32;
// scrypt with N 32768 and r 8 needs 32 MiB; OpenSSL's default ceiling is exactly that, so it is raised.
constexpr std::uint64_t kScryptMaxMemory = 64ull << 20;
// Written into each header and compared on reading, so changing the text makes existing bundles
// unreadable.
constexpr const char* kCipherName = "AES-256-GCM";

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX* context) const
    {
        EVP_CIPHER_CTX_free(context);
    }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

[[noreturn]] void crypto_failure()
{
    throw domain::OsError("Fallo el cifrado de la copia");
}

std::string base64url_padded(const domain::Bytes& data)
{
    // The encoder's text is filled up to a multiple of four: a 16-byte salt gives 22 characters
    // plus "==", while a 12-byte nonce gives exactly 16 and needs none.
    std::string text = domain::base64url_encode(data);
    while (text.size() % 4 != 0) {
        text.push_back('=');
    }
    return text;
}

std::size_t count_code_points(std::string_view text)
{
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "ñ" (C3 B1) counts once.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

support::FileDescriptor create_output(const std::filesystem::path& output)
{
    // O_EXCL refuses a path that already exists, so nothing is overwritten, and O_NOFOLLOW refuses
    // a symbolic link as the last component.
    support::FileDescriptor fd(::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        support::throw_os_error("No se pudo crear el archivo", output, errno);
    }
    // The umask can clear bits of the mode given to open, so the exact mode is set again on the
    // descriptor.
    if (::fchmod(fd.get(), 0600) != 0) {
        // Saved first because close and unlink may overwrite errno.
        const int error = errno;
        fd.close();
        ::unlink(output.c_str());
        support::throw_os_error("No se pudieron fijar los permisos de", output, error);
    }
    return fd;
}

// Reads up to `size` bytes at the current position; fewer only at the end of the file.
std::size_t read_some(int fd, char* data, std::size_t size, const std::filesystem::path& path)
{
    std::size_t done = 0;
    // A single read may return less than asked, so it repeats until the buffer is full or the file
    // ends. Callers can therefore treat a short count as end of file, and zero as nothing left.
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            support::throw_os_error("No se pudo leer el archivo", path, errno);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// The returned string is both stored in the file and used as associated data. It must be built
// once and passed on unchanged, since a second serialisation that differed in one byte would fail
// the tag check.
std::string build_header(const domain::Bytes& salt, const domain::Bytes& nonce)
{
    domain::Json header = domain::Json::object();
    header["version"] = 1;
    header["cipher"] = kCipherName;
    header["kdf"] = "scrypt";
    header["salt"] = base64url_padded(salt);
    header["nonce"] = base64url_padded(nonce);
    header["n"] = kBundleScryptN;
    header["r"] = kBundleScryptR;
    header["p"] = kBundleScryptP;
    return domain::dump_compact_ascii(header);
}

bool is_exact_integer(const domain::Json& header, const char* key, std::int64_t expected)
{
    // The type is tested before the value is read, so 1.0 or "1" does not pass for 1.
    const auto found = header.find(key);
    return found != header.end() && found->is_number_integer() && found->get<std::int64_t>() == expected;
}

struct ParsedHeader
{
    domain::Bytes salt;
    domain::Bytes nonce;
};

// The kdf member is not examined: it is bound to the ciphertext as associated data like the rest of the header.
ParsedHeader parse_header(const std::string& text)
{
    try {
        const domain::Json header = domain::parse_json(text);
        // The order matters: each member is known to exist before it is indexed, because indexing
        // a const JSON object with a missing key is not allowed. The scrypt costs must equal the
        // constants, so a header cannot choose its own memory or time cost.
        if (!header.is_object() || !is_exact_integer(header, "version", 1) || !header.contains("cipher") ||
            header["cipher"] != kCipherName || !is_exact_integer(header, "n", kBundleScryptN) ||
            !is_exact_integer(header, "r", kBundleScryptR) || !is_exact_integer(header, "p", kBundleScryptP) ||
            !header.contains("salt") || !header["salt"].is_string() || !header.contains("nonce") ||
            !header["nonce"].is_string()) {
            throw domain::ValueError(kBundleHeaderInvalidMessage);
        }
        ParsedHeader parsed{domain::base64url_decode(header["salt"].get<std::string>()),
                            domain::base64url_decode(header["nonce"].get<std::string>())};
        if (parsed.salt.size() != kBundleSaltSize || parsed.nonce.size() != kBundleNonceSize) {
            throw domain::ValueError(kBundleHeaderInvalidMessage);
        }
        return parsed;
    } catch (const std::exception&) {
        // Malformed JSON, bad base64 and the refusals above all end in the same message.
        throw domain::ValueError(kBundleHeaderInvalidMessage);
    }
}

CipherContext start_cipher(bool encrypt, const domain::Bytes& key, const domain::Bytes& nonce, const std::string& aad)
{
    // The cipher is chosen first without key or nonce, because the nonce length has to be set
    // before the nonce is supplied. The last call passes a null output, which tells OpenSSL that
    // the input is associated data: authenticated but not encrypted.
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data(), encrypt ? 1 : 0) != 1 ||
        EVP_CipherUpdate(context.get(),
                         nullptr,
                         &length,
                         reinterpret_cast<const unsigned char*>(aad.data()),
                         static_cast<int>(aad.size())) != 1) {
        crypto_failure();
    }
    return context;
}

// Runs one chunk through the cipher and writes the result.
void cipher_chunk(EVP_CIPHER_CTX* context,
                  const std::vector<char>& input,
                  std::size_t size,
                  std::vector<unsigned char>& output,
                  int fd,
                  const std::filesystem::path& path)
{
    int produced = 0;
    // GCM works as a stream, so each call yields as many bytes as it takes and chunk boundaries
    // leave no trace in the result. `output` must hold at least `size` bytes.
    if (EVP_CipherUpdate(context,
                         output.data(),
                         &produced,
                         reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(size)) != 1) {
        crypto_failure();
    }
    support::write_all(
        fd, std::string_view(reinterpret_cast<const char*>(output.data()), static_cast<std::size_t>(produced)), path);
}

} // namespace

void check_backup_password(std::string_view password)
{
    // Counts characters, not bytes: 15 four-byte emoji make 60 bytes and are still refused.
    if (count_code_points(password) < kMinBackupPasswordLength) {
        throw domain::ValueError(kBackupPasswordTooShortMessage);
    }
}

domain::Bytes derive_bundle_key(std::string_view password, const domain::Bytes& salt)
{
    domain::Bytes key(kKeySize);
    if (EVP_PBE_scrypt(password.data(),
                       password.size(),
                       salt.data(),
                       salt.size(),
                       kBundleScryptN,
                       kBundleScryptR,
                       kBundleScryptP,
                       kScryptMaxMemory,
                       key.data(),
                       key.size()) != 1) {
        crypto_failure();
    }
    return key;
}

BundleKey new_bundle_key(std::string_view password)
{
    BundleKey key;
    key.salt = domain::random_bytes(kBundleSaltSize);
    // The salt must stay with its key, because the header stores it and a restore can derive the
    // same key only from that salt.
    key.key = derive_bundle_key(password, key.salt);
    return key;
}

void write_encrypted_bundle(const std::filesystem::path& archive,
                            const std::filesystem::path& output,
                            std::string_view password)
{
    // The key is derived before the other overload opens the archive, so scrypt's cost is paid
    // here even when the archive cannot be opened.
    write_encrypted_bundle(archive, output, new_bundle_key(password));
}

void write_encrypted_bundle(const std::filesystem::path& archive,
                            const std::filesystem::path& output,
                            const BundleKey& bundle_key)
{
    support::FileDescriptor in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        support::throw_os_error("No se pudo abrir el archivo", archive, errno);
    }
    const domain::Bytes& salt = bundle_key.salt;
    // Drawn on every call, even for a reused BundleKey, because GCM must never see the same nonce
    // twice under one key.
    const domain::Bytes nonce = domain::random_bytes(kBundleNonceSize);
    const std::string header = build_header(salt, nonce);
    const domain::Bytes& key = bundle_key.key;

    // Kept outside the try block: if the path already exists, this throws without reaching the
    // unlink below, and the existing file stays.
    support::FileDescriptor out = create_output(output);
    try {
        std::string prefix(ENCRYPTED_BACKUP_MAGIC);
        const auto length = static_cast<std::uint32_t>(header.size());
        // Most significant byte first: a header of 300 bytes (0x012C) is stored as 00 00 01 2C.
        for (int shift = 24; shift >= 0; shift -= 8) {
            prefix.push_back(static_cast<char>((length >> shift) & 0xFF));
        }
        prefix += header;
        support::write_all(out.get(), prefix, output);

        CipherContext context = start_cipher(true, key, nonce, header);
        std::vector<char> chunk(kBundleChunkSize);
        std::vector<unsigned char> encrypted(kBundleChunkSize + kBundleTagSize);
        while (const std::size_t got = read_some(in.get(), chunk.data(), chunk.size(), archive)) {
            cipher_chunk(context.get(), chunk, got, encrypted, out.get(), output);
        }
        int final_length = 0;
        unsigned char tag[kBundleTagSize];
        // The tag exists only after the final call, which produces no further bytes in GCM, so
        // nothing but the tag is left to write.
        if (EVP_CipherFinal_ex(context.get(), encrypted.data(), &final_length) != 1 ||
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kBundleTagSize), tag) != 1) {
            crypto_failure();
        }
        support::write_all(out.get(), std::string_view(reinterpret_cast<const char*>(tag), kBundleTagSize), output);
        // Forces the data to disk before returning, so a caller that then renames the file into
        // place does not publish a name whose contents are still only in memory.
        if (::fsync(out.get()) != 0) {
            support::throw_os_error("No se pudo asegurar en disco el archivo", output, errno);
        }
        if (const int error = out.close(); error != 0) {
            support::throw_os_error("No se pudo cerrar el archivo", output, error);
        }
    } catch (...) {
        out.close();
        ::unlink(output.c_str());
        throw;
    }
}

void decrypt_bundle(const std::filesystem::path& bundle,
                    const std::filesystem::path& output,
                    const BundleKeyDerivation& derive_key)
{
    support::FileDescriptor in(::open(bundle.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        support::throw_os_error("No se pudo abrir el archivo", bundle, errno);
    }
    struct stat info = {};
    if (::fstat(in.get(), &info) != 0) {
        support::throw_os_error("No se pudo leer el archivo", bundle, errno);
    }
    const auto file_size = static_cast<std::uint64_t>(info.st_size);

    std::string magic(ENCRYPTED_BACKUP_MAGIC.size(), '\0');
    if (read_some(in.get(), magic.data(), magic.size(), bundle) != magic.size() || magic != ENCRYPTED_BACKUP_MAGIC) {
        throw domain::ValueError(kBundleNotCompatibleMessage);
    }
    unsigned char length_bytes[4];
    if (read_some(in.get(), reinterpret_cast<char*>(length_bytes), sizeof length_bytes, bundle) != 4) {
        throw domain::ValueError(kBundleHeaderIncompleteMessage);
    }
    const std::uint32_t header_length = (static_cast<std::uint32_t>(length_bytes[0]) << 24) |
                                        (static_cast<std::uint32_t>(length_bytes[1]) << 16) |
                                        (static_cast<std::uint32_t>(length_bytes[2]) << 8) | length_bytes[3];
    // Checked before the string is allocated, as the 32-bit field could otherwise ask for almost 4
    // GiB.
    if (header_length < kBundleMinHeaderLength || header_length > kBundleMaxHeaderLength) {
        throw domain::ValueError(kBundleHeaderInvalidMessage);
    }
    std::string header(header_length, '\0');
    if (read_some(in.get(), header.data(), header.size(), bundle) != header.size()) {
        throw domain::ValueError(kBundleHeaderInvalidMessage);
    }
    const ParsedHeader parsed = parse_header(header);

    const std::uint64_t prefix_size = ENCRYPTED_BACKUP_MAGIC.size() + 4 + header_length;
    // The format stores no ciphertext length, so it follows from the file size. With the 20-byte
    // magic and a 180-byte header the prefix is 204 bytes, and a file of 1000220 bytes holds
    // 1000000 encrypted ones. At least one encrypted byte is required.
    if (file_size <= prefix_size + kBundleTagSize) {
        throw domain::ValueError(kBundleIncompleteMessage);
    }
    const std::uint64_t encrypted_size = file_size - prefix_size - kBundleTagSize;
    unsigned char tag[kBundleTagSize];
    // pread leaves the file position at the first encrypted byte, where the loop below starts
    // reading.
    if (::pread(in.get(), tag, kBundleTagSize, static_cast<off_t>(prefix_size + encrypted_size)) !=
        static_cast<ssize_t>(kBundleTagSize)) {
        throw domain::ValueError(kBundleTruncatedMessage);
    }

    const domain::Bytes key = derive_key(parsed.salt);
    support::FileDescriptor out = create_output(output);
    try {
        CipherContext context = start_cipher(false, key, parsed.nonce, header);
        std::vector<char> chunk(kBundleChunkSize);
        std::vector<unsigned char> plain(kBundleChunkSize + kBundleTagSize);
        std::uint64_t left = encrypted_size;
        while (left > 0) {
            // Limited by what is left, so the tag never enters the cipher as data: 2.5 MiB is read
            // as 1 MiB, 1 MiB and 512 KiB.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
            if (read_some(in.get(), chunk.data(), want, bundle) != want) {
                throw domain::ValueError(kBundleTruncatedMessage);
            }
            left -= want;
            cipher_chunk(context.get(), chunk, want, plain, out.get(), output);
        }
        int final_length = 0;
        if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kBundleTagSize), tag) != 1) {
            crypto_failure();
        }
        // The tag is compared only here, so what was written to `output` until now is unverified.
        // On a mismatch the handler below deletes it. A wrong password and altered data look the
        // same at this point.
        if (EVP_CipherFinal_ex(context.get(), plain.data(), &final_length) != 1) {
            throw domain::ValueError(kBundleWrongKeyMessage);
        }
        if (const int error = out.close(); error != 0) {
            support::throw_os_error("No se pudo cerrar el archivo", output, error);
        }
    } catch (...) {
        out.close();
        ::unlink(output.c_str());
        throw;
    }
}

void decrypt_bundle(const std::filesystem::path& bundle, const std::filesystem::path& output, std::string_view password)
{
    // The lambda holds only a view of the password, which is enough because it is called before
    // this function returns.
    decrypt_bundle(bundle, output, [password](const domain::Bytes& salt) { return derive_bundle_key(password, salt); });
}

} // namespace velmora::application
