/*
 * Checks the encrypted form of a backup, from the bytes of a bundle to its restore. A bundle is a
 * ZIP of the database and its two companion files, encrypted under a key derived from the
 * password, and a restore undoes these layers in turn: header, decryption, archive, members. The
 * tests break one layer at a time and expect the message of that layer, while a decryption written
 * directly on OpenSSL confirms the format without the service's own reader. Nearly every test also
 * looks at the scratch folder, where plaintext exists during an operation and must be gone
 * afterwards.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "backup_fixture.h"
#include "error_text.h"
#include "velmora/application/services/backups/backup_files.h"
#include "velmora/application/services/backups/encrypted_bundle.h"
#include "velmora/domain/errors.h"
#include "velmora/support/zip_archive.h"

namespace velmora::test {
namespace {

// Well above the minimum of 16 characters, so tests that use it fail for other reasons than the
// password length.
constexpr const char* kPassword = "una clave de respaldo larga";

// Binary mode keeps the bytes unchanged, which matters for ciphertext.
std::string read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed before the function returns and the file
// can be read at once.
void write_bytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Turns the URL alphabet into the standard one, because EVP_DecodeBlock knows only the latter.
// That function counts padding as decoded bytes: 24 characters ending in "==" are reported as 18
// bytes, and taking off the two gives the real 16. The text must be padded to a multiple of four.
std::string base64url_decode_with_openssl(std::string text)
{
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    std::string out(text.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    const auto padding = static_cast<std::size_t>(std::count(text.end() - 2, text.end(), '='));
    return out.substr(0, static_cast<std::size_t>(length) - padding);
}

/// Decrypts a bundle the way a reader of the documented format would, on OpenSSL alone.
std::string decrypt_independently(const std::string& bundle, const std::string& password)
{
    // The fixed part is 20 bytes of signature and 4 bytes of header length, highest byte first.
    // Reading through unsigned char matters, as a length byte like 0x86 could otherwise be
    // sign-extended into a huge number.
    const auto* bytes = reinterpret_cast<const unsigned char*>(bundle.data());
    const std::size_t header_length = (std::size_t{bytes[20]} << 24) | (std::size_t{bytes[21]} << 16) |
                                      (std::size_t{bytes[22]} << 8) | std::size_t{bytes[23]};
    const std::string header = bundle.substr(24, header_length);
    const auto json = domain::parse_json(header);
    const std::string salt = base64url_decode_with_openssl(json["salt"].get<std::string>());
    const std::string nonce = base64url_decode_with_openssl(json["nonce"].get<std::string>());

    unsigned char key[32];
    // The cost values are written out here and not taken from the header, so a change of the
    // format makes this fail. scrypt needs 128 * 32768 * 8 bytes, or 32 MiB, plus some working
    // space; the limit of 64 MiB leaves room for that.
    EXPECT_EQ(EVP_PBE_scrypt(password.data(),
                             password.size(),
                             reinterpret_cast<const unsigned char*>(salt.data()),
                             salt.size(),
                             32768,
                             8,
                             1,
                             64u << 20,
                             key,
                             sizeof key),
              1);
    // With a 134-byte header the ciphertext starts at byte 158 and ends 16 bytes before the end of
    // the bundle, where the tag begins.
    const std::size_t start = 24 + header_length;
    const std::string ciphertext = bundle.substr(start, bundle.size() - start - 16);
    const std::string tag = bundle.substr(bundle.size() - 16);

    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // GCM does not pad, so the plaintext is exactly as long as the ciphertext.
    std::string plain(ciphertext.size(), '\0');
    int length = 0;
    int final_length = 0;
    // The order is fixed by the cipher interface: the nonce length before the nonce, the header
    // before the ciphertext, the tag before the final call. The update without an output buffer
    // feeds the header as authenticated data, so a changed header fails the tag as well. The &&
    // chain stops at the first step that fails.
    const bool ok =
        EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
        EVP_DecryptInit_ex(context, nullptr, nullptr, key, reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
        EVP_DecryptUpdate(context,
                          nullptr,
                          &length,
                          reinterpret_cast<const unsigned char*>(header.data()),
                          static_cast<int>(header.size())) == 1 &&
        EVP_DecryptUpdate(context,
                          reinterpret_cast<unsigned char*>(plain.data()),
                          &length,
                          reinterpret_cast<const unsigned char*>(ciphertext.data()),
                          static_cast<int>(ciphertext.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(tag.data())) == 1 &&
        EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + length, &final_length) == 1;
    // The result is kept in a flag and tested afterwards, so the context is released on failure
    // too.
    EVP_CIPHER_CTX_free(context);
    EXPECT_TRUE(ok);
    return plain;
}

// Adds helpers that make a bundle, capture the text of a failed restore and list what is left in
// the scratch folder. Its members also point TMPDIR at a folder that does not exist for the
// duration of each test.
class EncryptedBackupTest : public BackupServiceFixture
{
protected:
    std::filesystem::path bundle_now()
    {
        // The file name has a resolution of one second, so moving the clock gives each bundle its
        // own timestamp.
        m_clock->advance(std::chrono::seconds(1));
        return m_service->create_encrypted_backup(kPassword, std::nullopt, std::nullopt);
    }

    std::string restore_error(const std::filesystem::path& path, const std::string& password = kPassword)
    {
        // Catching std::exception covers the different error types of the restore path. An empty
        // text means that the restore went through.
        return message_of<std::exception>(
            [&] { m_service->restore_from_encrypted_backup(path, password, std::nullopt); });
    }

    /// Nothing of a backup or restore may stay in the scratch folder.
    std::vector<std::string> scratch_left() const
    {
        // A folder that was not created counts as empty, so the check also holds for operations
        // refused early.
        return std::filesystem::exists(scratch_dir()) ? names_in(scratch_dir()) : std::vector<std::string>{};
    }

    // Plaintext never goes to the system temporary folder: one that cannot be used fails nothing.
    std::filesystem::path m_missing_system_temp = m_db.folder() / "no-system-temp";
    // Declared after the path because it takes the path's text while being constructed.
    ScopedEnv m_tmpdir{"TMPDIR", m_missing_system_temp.c_str()};
};

TEST_F(EncryptedBackupTest, BundleBytesFollowTheDocumentedLayout)
{
    add_employee("E-1");
    m_clock->set_local(domain::make_date_time(2026, 3, 2, 14, 0, 5));
    const auto path = m_service->create_encrypted_backup(kPassword, std::nullopt, m_user_id);
    EXPECT_EQ(path.filename(), "attendance_backup_20260302_140005.attbackup");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const std::string bundle = read_bytes(path);
    EXPECT_EQ(bundle.substr(0, 20), "ATTENDANCE-BACKUP-1\n");
    // The explicit length of 4 is needed because the text begins with zero bytes, which would
    // otherwise end it at once.
    EXPECT_EQ(bundle.substr(20, 4), std::string("\0\0\0\x86", 4)); // 134
    const std::string header = bundle.substr(24, 134);
    const auto json = domain::parse_json(header);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
    }
    // The list is compared in order, so the parser must keep the order of the text. The header
    // bytes are authenticated, which makes their exact form part of the format.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "cipher", "kdf", "salt", "nonce", "n", "r", "p"}));
    EXPECT_EQ(header.substr(0, 51), "{\"version\":1,\"cipher\":\"AES-256-GCM\",\"kdf\":\"scrypt\",");
    // Fixed sizes keep the header length constant: 51 characters up to the salt, 34 for the salt
    // entry, 27 for the nonce entry and 22 for the costs add up to the 134 that other tests here
    // rely on.
    EXPECT_EQ(json["salt"].get<std::string>().size(), 24u);
    EXPECT_EQ(json["nonce"].get<std::string>().size(), 16u);
    EXPECT_EQ(header.substr(header.size() - 22), "\"n\":32768,\"r\":8,\"p\":1}");

    write_bytes(m_db.folder() / "inner.zip", decrypt_independently(bundle, kPassword));
    support::ZipReader archive(m_db.folder() / "inner.zip");
    std::vector<std::string> names;
    for (const auto& entry : archive.entries()) {
        names.push_back(entry.name);
        // 8 is the ZIP number for deflate, so the members are compressed before encryption;
        // afterwards there would be nothing left to gain.
        EXPECT_EQ(entry.method, 8);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"database.db", "database.profiles.json", "database.settings.json"}));
    EXPECT_TRUE(scratch_left().empty());

    const auto rows = audit_rows(m_factory, "MANUAL_ENCRYPTED_BACKUP");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(domain::parse_json(rows[0].metadata_json.value_or("")),
              domain::parse_json("{\"target_path\": \"" + path.string() + "\", \"encrypted\": true}"));
}

TEST_F(EncryptedBackupTest, ABundleRestoresItsRowsAndSidecarsWithTheSamePassword)
{
    add_employee("E-1");
    const auto bundle = bundle_now();
    // Read before the second user is added, so it is the state the bundle holds.
    const std::string profiles = file_text(m_db.folder() / "user_profiles.json");
    add_employee("E-2");
    (void)m_users.create("luis", "Luis", "hash");

    m_service->restore_from_encrypted_backup(bundle, kPassword, std::nullopt);

    EXPECT_EQ(count("employees"), 1);
    EXPECT_EQ(file_text(m_db.folder() / "user_profiles.json"), profiles);
    // The restore itself leaves one plain copy in restore_safety, apart from the folder of regular
    // backups.
    EXPECT_EQ(application::list_plain_backups(m_db.folder() / "restore_safety").size(), 1u);
    EXPECT_TRUE(scratch_left().empty());
}

TEST_F(EncryptedBackupTest, DamagedOrForeignBundlesAreRefusedWithTheirTexts)
{
    const auto bundle = bundle_now();
    const std::string good = read_bytes(bundle);
    const std::size_t header_end = 24 + 134;
    // Replacements must have the same length as the text they replace, since the stored header
    // length stays at 134. Both uses below keep to that.
    const auto with_header = [&](const std::string& from, const std::string& to) {
        std::string header = good.substr(24, 134);
        header.replace(header.find(from), from.size(), to);
        return good.substr(0, 24) + header + good.substr(header_end);
    };
    // Changing a single bit is enough for the tag to fail.
    const auto flipped = [&](std::size_t at) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    // Rewrites just the four length bytes, highest first, and leaves the bundle behind them as it
    // was.
    const auto with_length = [&](std::uint32_t length) {
        std::string bytes = good;
        bytes[20] = static_cast<char>(length >> 24);
        bytes[21] = static_cast<char>(length >> 16);
        bytes[22] = static_cast<char>(length >> 8);
        bytes[23] = static_cast<char>(length);
        return bytes;
    };
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string password;
        const char* message;
    };
    // Each case stops at a different point. A changed n is caught while the header is checked, but
    // a changed kdf gets as far as decryption and fails there because the header is authenticated.
    // 23 bytes are one short of the fixed part, and the lengths 31 and 16385 are both refused as
    // invalid headers. A damaged tag and a wrong password share one text, as the cipher cannot
    // tell them apart.
    const Case cases[] = {
        {"flipped ciphertext byte", flipped(header_end + 10), kPassword, application::kBundleWrongKeyMessage},
        {"flipped tag byte", flipped(good.size() - 3), kPassword, application::kBundleWrongKeyMessage},
        {"wrong password", good, "una clave de respaldo largo", application::kBundleWrongKeyMessage},
        {"changed kdf", with_header("\"scrypt\"", "\"scrypX\""), kPassword, application::kBundleWrongKeyMessage},
        {"changed n", with_header("32768", "16384"), kPassword, application::kBundleHeaderInvalidMessage},
        {"23 bytes", good.substr(0, 23), kPassword, application::kBundleHeaderIncompleteMessage},
        {"header length 31", with_length(31), kPassword, application::kBundleHeaderInvalidMessage},
        {"header length 16385", with_length(16385), kPassword, application::kBundleHeaderInvalidMessage},
        {"ends after the header", good.substr(0, header_end), kPassword, application::kBundleIncompleteMessage},
        {"other file", "SQLite format 3", kPassword, application::kBundleNotCompatibleMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = m_db.folder() / "candidate.attbackup";
        write_bytes(path, c.bytes);
        EXPECT_EQ(restore_error(path, c.password), c.message);
        EXPECT_TRUE(scratch_left().empty());
    }
    // The live database and its companions are never read as a bundle: that would take SQLite's locks away.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(restore_error(m_db.database_path().string() + suffix), application::kBackupIsLiveDatabaseMessage);
    }
    // No refusal above got as far as preparing the safety copy.
    EXPECT_FALSE(std::filesystem::exists(m_db.folder() / "restore_safety"));
}

TEST_F(EncryptedBackupTest, ArchivesWithOtherMembersAreRefused)
{
    std::ofstream(m_db.folder() / "member") << "{}";
    // Gives every member the same small content, so the bundles differ in their names alone. Files
    // of an earlier call are removed first, because both paths are reused.
    const auto bundle_of = [&](const std::vector<std::string>& members) {
        const auto archive = m_db.folder() / "custom.zip";
        const auto output = m_db.folder() / "custom.attbackup";
        std::filesystem::remove(archive);
        std::filesystem::remove(output);
        support::ZipWriter writer(archive);
        for (const auto& member : members) {
            writer.add_file(member, m_db.folder() / "member");
        }
        // A ZIP keeps its directory at the end, so the archive must be finished before it is
        // encrypted.
        writer.finish();
        application::write_encrypted_bundle(archive, output, kPassword);
        return output;
    };
    // The member list has to match exactly: one name too many is refused here, and one too few
    // below, although both bundles decrypt correctly.
    EXPECT_EQ(
        restore_error(bundle_of({"database.db", "database.profiles.json", "database.settings.json", "extra.txt"})),
        application::kBundleContentInvalidMessage);
    EXPECT_EQ(restore_error(bundle_of({"database.db", "database.profiles.json"})),
              application::kBundleContentInvalidMessage);

    // Encrypted but no archive at all.
    std::ofstream(m_db.folder() / "not.zip") << "plain text";
    std::filesystem::remove(m_db.folder() / "custom.attbackup");
    application::write_encrypted_bundle(m_db.folder() / "not.zip", m_db.folder() / "custom.attbackup", kPassword);
    // The password is right and the tag is valid, so the failure comes from opening the decrypted
    // content as an archive.
    EXPECT_EQ(restore_error(m_db.folder() / "custom.attbackup"), application::kBundleArchiveUnreadableMessage);
    EXPECT_TRUE(scratch_left().empty());
}

TEST_F(EncryptedBackupTest, AShortPasswordIsRefusedBeforeAnyFileIsTouched)
{
    const std::string fifteen = "quince-letras-x";
    // Guards the premise of the test: one character below the minimum. size() counts bytes, which
    // equals characters here because the text is plain ASCII.
    ASSERT_EQ(fifteen.size(), 15u);
    const auto folder = m_db.folder() / "never";
    EXPECT_EQ(message_of<domain::ValueError>(
                  [&] { (void)m_service->create_encrypted_backup(fifteen, folder, std::nullopt); }),
              application::kBackupPasswordTooShortMessage);
    EXPECT_FALSE(std::filesystem::exists(folder));
    // The file is missing as well, yet the password is what gets reported, so it is checked first.
    // With a valid password the next line gets the missing-file text.
    EXPECT_EQ(restore_error(folder / "missing.attbackup", fifteen), application::kBackupPasswordTooShortMessage);
    EXPECT_EQ(restore_error(folder / "missing.attbackup"), application::kBundleMissingMessage);
    // Sixteen characters, some of them beyond ASCII, are enough.
    EXPECT_NO_THROW(application::check_backup_password("contraseña-ñandú"));
}

TEST_F(EncryptedBackupTest, FourBundlesLeaveThreeAndPlainCopiesAreNotCounted)
{
    (void)m_service->create_backup(std::nullopt, false, std::nullopt);
    std::vector<std::filesystem::path> bundles;
    for (int i = 0; i < 4; ++i) {
        bundles.push_back(bundle_now());
    }
    // Newest first; the bundle made first has been pruned.
    EXPECT_EQ(application::list_backup_bundles(backups()),
              (std::vector<std::filesystem::path>{bundles[3], bundles[2], bundles[1]}));
    // Bundles and plain copies are counted separately, so four bundles do not push out the single
    // plain copy.
    EXPECT_EQ(application::list_plain_backups(backups()).size(), 1u);
}

TEST_F(EncryptedBackupTest, ThePasswordVariableTurnsEveryBackupIntoABundle)
{
    // Set for the rest of this test only; the variable acts on the ordinary backup calls without a
    // change to their arguments.
    ScopedEnv password{application::BackupService::PASSWORD_VARIABLE, kPassword};
    // The overwrite flag is passed as true, yet the result is still a bundle.
    const auto manual = m_service->create_backup(std::nullopt, true, std::nullopt);
    EXPECT_EQ(manual.extension(), ".attbackup");
    // This action name differs from the MANUAL_ENCRYPTED_BACKUP that an explicit call to
    // create_encrypted_backup records, so the audit log tells the two routes apart.
    EXPECT_EQ(count("audit_log WHERE action = 'MANUAL_BACKUP_ENCRYPTED'"), 1);

    (void)m_settings.set_bool("backup_auto_enabled", true, std::nullopt);
    // One second after the default 23:00 slot. The manual copy above did not mark a slot, so this
    // one is due.
    m_clock->set_local(domain::make_date_time(2026, 3, 2, 23, 0, 1));
    const auto scheduled = m_service->run_scheduled_backup_if_due(std::nullopt);
    ASSERT_TRUE(scheduled.has_value());
    EXPECT_EQ(scheduled->extension(), ".attbackup");
    EXPECT_EQ(count("audit_log WHERE action = 'AUTO_SCHEDULED_ENCRYPTED_BACKUP'"), 1);
    EXPECT_EQ(application::list_plain_backups(backups()).size(), 0u);
}

TEST_F(EncryptedBackupTest, AMissingSnapshotFailsTheBundleAndWritesNothing)
{
    // Without this file the bundle could not be restored in full, so the backup has to fail now
    // and not at restore time.
    std::filesystem::remove(m_db.folder() / "user_profiles.json");
    // The text names the member as it would be called inside the archive, not the file that is
    // absent from the database folder.
    EXPECT_EQ(message_of<domain::ValueError>(
                  [&] { (void)m_service->create_encrypted_backup(kPassword, std::nullopt, std::nullopt); }),
              "La copia esta incompleta; faltan: database.profiles.json");
    EXPECT_TRUE(names_in(backups()).empty());
    EXPECT_TRUE(scratch_left().empty());
    // The last path stays empty, so the settings do not point at a bundle that was never written.
    EXPECT_EQ(m_settings.get_str("backup_last_path", ""), "");
}

TEST_F(EncryptedBackupTest, StaleScratchOfAKilledOperationIsRemovedAtTheNextStart)
{
    // What a backup or restore killed half way leaves: a database copy and the password hashes in clear.
    const std::filesystem::path stale = scratch_dir() / "attendance-restore-Ab12Cd";
    std::filesystem::create_directories(stale);
    write_bytes(stale / "database.db", "copia");
    write_bytes(stale / "database.profiles.json", "{\"users\": []}");
    write_bytes(scratch_dir() / ".attendance-1f2e.restore.db", "copia preparada");
    // Where earlier versions staged a restore: beside the live database.
    const std::filesystem::path staged_beside = m_db.folder() / ".attendance-9a8b7c.restore.db";
    write_bytes(staged_beside, "copia preparada");
    // Opened wide on purpose, to show that the start narrows an existing folder again.
    std::filesystem::permissions(scratch_dir(), std::filesystem::perms::all);

    {
        // An operation of another service still running keeps its folder, and with it everything else there.
        const application::ScratchFolder running(scratch_dir(), "attendance-backup-");
        m_service = make_service();
        EXPECT_TRUE(std::filesystem::exists(running.path()));
        EXPECT_TRUE(std::filesystem::exists(stale / "database.db"));
    }

    // The running operation has ended with its scope, so this start may clear both the scratch
    // folder and the copy beside the database.
    m_service = make_service();

    EXPECT_TRUE(scratch_left().empty());
    EXPECT_FALSE(std::filesystem::exists(staged_beside));
    EXPECT_EQ(std::filesystem::status(scratch_dir()).permissions(), std::filesystem::perms::owner_all);
    // The folder serves the next operation as before.
    const auto bundle = bundle_now();
    // Shows that the cleaned folder with its narrowed permissions still serves a complete backup
    // and restore.
    m_service->restore_from_encrypted_backup(bundle, kPassword, std::nullopt);
    EXPECT_TRUE(scratch_left().empty());
}

} // namespace
} // namespace velmora::test
