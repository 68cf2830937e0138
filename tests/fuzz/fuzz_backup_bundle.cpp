#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include <unistd.h>

#include "velmora/application/services/backups/encrypted_bundle.h"
#include "velmora/domain/bytes.h"
#include "velmora/domain/errors.h"
#include "velmora/support/zip_archive.h"

// A file chosen as a backup bundle, opened as a restore opens it: magic, length and header, decryption with a fixed
// password, then the inner archive. The archive reader also gets the raw input, since a changed byte of a bundle
// rarely gets past the authentication tag. The seed bundle is encrypted with kPassword.
namespace {

using velmora::domain::Bytes;

constexpr const char* kPassword = "fuzz-backup-password-0001";

// scrypt costs tens of milliseconds per call; mutations mostly keep the seed's salt, so its key is remembered.
Bytes cached_key(const Bytes& salt)
{
    static std::map<Bytes, Bytes> keys;
    if (const auto found = keys.find(salt); found != keys.end()) {
        return found->second;
    }
    if (keys.size() > 64) {
        keys.clear();
    }
    return keys[salt] = velmora::application::derive_bundle_key(kPassword, salt);
}

void remove_scratch();

const std::filesystem::path& scratch()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-backup-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return std::filesystem::path(pattern);
    }();
    // Registered after the folder exists, so it runs before the path itself is destroyed.
    static const bool cleanup_registered = std::atexit(remove_scratch) == 0;
    (void)cleanup_registered;
    return folder;
}

void remove_scratch()
{
    std::error_code error;
    std::filesystem::remove_all(scratch(), error);
}

void read_archive(const std::filesystem::path& archive)
{
    velmora::support::ZipLimits limits;
    limits.max_entries = 64;
    limits.max_entry_size = 16u << 20;
    limits.max_total_size = 32u << 20;
    try {
        velmora::support::ZipReader reader(archive, limits);
        std::uint64_t total = 0;
        for (const auto& entry : reader.entries()) {
            reader.read_entry(entry, [&total](std::string_view chunk) { total += chunk.size(); });
        }
        if (total > limits.max_total_size) {
            __builtin_trap();
        }
    } catch (const velmora::domain::ValueError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path input = scratch() / "input.attbackup";
    const std::filesystem::path output = scratch() / "bundle.zip";
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        velmora::application::decrypt_bundle(input, output, &cached_key);
        read_archive(output);
    } catch (const velmora::domain::ValueError&) {
        // A refused bundle must leave no plaintext behind.
        if (std::filesystem::exists(output)) {
            __builtin_trap();
        }
    }
    std::filesystem::remove(output);
    read_archive(input);
    return 0;
}
