/*
 * Exercises the life of an installation's signing and encryption keys against a test database and
 * a folder of key files. prepare_identity is the centre: it creates a first identity, migrates
 * older password-protected files, archives keys that have no row, or replaces an identity it
 * cannot read. The row holds the public keys and the folder the private ones, so several tests
 * prove that the two still match. The fixture chooses between a software TPM and per-user sealing,
 * and it can break the sealing or the audit entry to check that a failed replacement is undone.
 */
#include "velmora/central_link/installation_identity_service.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database_probe.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "platform_doubles.h"
#include "software_tpm_key_provider.h"
#include "test_database.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/private_key_pem.h"
#include "velmora/domain/sealed_envelope.h"
#include "velmora/domain/signed_document.h"
#include "velmora/infrastructure/tpm_key_provider.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/persistence/repositories/installation_identity_writer.h"

namespace velmora::central_link {
namespace {

namespace fs = std::filesystem;
using testing::StrEq;
using testing::ThrowsMessage;

const std::string kLegacyPassword = "clave-legado-16c";

// Reads in binary so that line ends stay as written; a file that cannot be opened gives an empty
// text rather than an error.
std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file when the function returns.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

/// Names in a folder, without the identity lock file that every operation leaves.
std::set<std::string> entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".identity.lock") == std::string::npos) {
            names.insert(name);
        }
    }
    return names;
}

// Fails the chosen protect call, so a sealing can break half-way.
class InterruptingProtector : public test::FakeUserScopeProtector
{
public:
    domain::Bytes protect(const domain::Bytes& data, const domain::Bytes& entropy) override
    {
        // protect_calls + 1 is the number of the call now arriving. With 3 calls done and the
        // target at 4, this one fails; it is still counted, so the next call is number 5 and goes
        // through.
        if (fail_protect_call && protect_calls + 1 == *fail_protect_call) {
            ++protect_calls;
            throw domain::OsError("sellado interrumpido por la prueba");
        }
        return FakeUserScopeProtector::protect(data, entropy);
    }
    // A call number counted over the protector's whole life, not an offset, so a test adds to
    // protect_calls to choose a later call. Empty means no failure.
    std::optional<int> fail_protect_call;
};

class InstallationIdentityServiceTest : public testing::Test
{
protected:
    InstallationIdentityServiceTest()
    {
        diagnostics::add_root_handler(capture);
        // This fixed time shows up again in the archive folder name, 20260105T101500Z, and with
        // its 250000 microseconds in archived_at.
        clock->set_wall_utc(domain::make_date_time(2026, 1, 5, 10, 15, 0, 250000));
    }

    std::unique_ptr<InstallationIdentityService> make_service(infrastructure::TpmKeyProvider& provider)
    {
        InstallationIdentityOptions options;
        // The path is taken when the service is made, so a test that changes secrets has to do so
        // first. The sealed files and the encryption key are expected in the same folder.
        options.signing_key_path = secrets / "installation-private.pem";
        options.clock = clock;
        return std::make_unique<InstallationIdentityService>(identities, writer, provider, protector, options);
    }

    std::optional<persistence::InstallationIdentity> row() const
    {
        return identities.get_installation();
    }

    bool logged(const std::string& code) const
    {
        for (const auto& record : capture->records()) {
            if (record.technical_code == code) {
                return true;
            }
        }
        return false;
    }

    // Proves the sealed private keys belong to the row's public keys.
    void expect_keys_match_row(InstallationIdentityService& service)
    {
        const auto current = row();
        ASSERT_TRUE(current.has_value());
        const std::string signing = domain::to_string(service.load_signing_private_key());
        const domain::Json payload = {{"installation", current->installation_id}};
        // What the loaded private key signs must verify with the public key in the row; a key from
        // another pair fails here.
        EXPECT_EQ(domain::verify_document(domain::sign_document(payload, signing), current->public_key_pem), payload);
        ASSERT_TRUE(current->encryption_public_key_pem.has_value());
        const domain::Json envelope = domain::seal_json(
            payload, *current->encryption_public_key_pem, "sobre-1", current->installation_id, "PRUEBA");
        // The encryption pair is tested the other way round: sealed with the row's public key,
        // then opened with the private key the service loads.
        EXPECT_EQ(domain::open_json(envelope, domain::to_string(service.load_encryption_private_key())), payload);
    }

    // A row and older password-protected key files, as an installation made before sealing existed.
    void make_legacy_installation(bool with_encryption_key)
    {
        const auto signing = domain::generate_ed25519_keypair();
        const auto encryption = domain::generate_x25519_keypair();
        legacy_signing_pem = signing.private_key_pem;
        legacy_encryption_pem = encryption.private_key_pem;
        // Without an encryption key the row holds nullopt and no second file is written, so row
        // and folder agree on what exists.
        writer.create("legado-1",
                      signing.public_key_pem,
                      with_encryption_key ? std::optional<std::string>(encryption.public_key_pem) : std::nullopt);
        write_text(secrets / "installation-private.pem",
                   domain::encrypt_private_key_pem(signing.private_key_pem, kLegacyPassword));
        if (with_encryption_key) {
            write_text(secrets / "installation-encryption-private.pem",
                       domain::encrypt_private_key_pem(encryption.private_key_pem, kLegacyPassword));
        }
    }

    test::RootLoggerGuard logger_guard;
    std::shared_ptr<test::CapturingHandler> capture = std::make_shared<test::CapturingHandler>();
    test::TestDatabase database;
    persistence::SessionFactory sessions = database.session_factory();
    bool fail_audit = false;
    persistence::InstallationIdentityRepository identities{sessions};
    // The audit step runs in the session the writer hands it. It reads fail_audit at call time, so
    // a test can turn the failure on and off without building a new writer.
    persistence::InstallationIdentityWriter writer{
        sessions, [this](persistence::Session& session, const persistence::AuditEntryInput& entry) {
            if (fail_audit) {
                throw std::runtime_error("auditoria interrumpida por la prueba");
            }
            return persistence::add_audit_entry(session, entry);
        }};
    InterruptingProtector protector;
    // Plays the machine without a TPM: services given this provider seal for the user, while those
    // given software_tpm leave TPM files.
    std::unique_ptr<infrastructure::TpmKeyProvider> linux_tpm = infrastructure::make_tpm_key_provider();
    test::SoftwareTpmKeyProvider software_tpm;
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    fs::path secrets = database.folder() / "secrets";
    std::string legacy_signing_pem;
    std::string legacy_encryption_pem;
};

TEST_F(InstallationIdentityServiceTest, WithoutTpmANewIdentityIsSealedForTheUserAndLogsTheFallback)
{
    auto service = make_service(*linux_tpm);
    // The mode reads WINDOWS_AUTOMATIC until keys have been sealed and names the protection really
    // used afterwards.
    EXPECT_EQ(service->key_protection_mode(), "WINDOWS_AUTOMATIC");
    const IdentityPreparation prepared = service->prepare_identity(std::nullopt);

    EXPECT_TRUE(std::regex_match(prepared.installation_id,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_FALSE(prepared.identity_renewed);
    ASSERT_TRUE(row().has_value());
    EXPECT_EQ(row()->installation_id, prepared.installation_id);
    EXPECT_EQ(row()->public_key_pem, prepared.public_key_pem);
    EXPECT_EQ(entries(secrets),
              (std::set<std::string>{"installation-private.dpapi", "installation-encryption-private.dpapi"}));
    EXPECT_EQ(service->key_protection_mode(), "WINDOWS_DPAPI");
    EXPECT_TRUE(logged("TPM_SEAL_FALLBACK_DPAPI"));
    const auto created = test::audit_rows(sessions, "INSTALLATION_IDENTITY_CREATED");
    ASSERT_EQ(created.size(), 1U);
    EXPECT_EQ(created[0].entity_type, "installation_identity");
    EXPECT_EQ(created[0].entity_id, prepared.installation_id);
    EXPECT_EQ(created[0].actor_user_id, std::nullopt);
    expect_keys_match_row(*service);

    // With renewal off, a second call finds readable keys and returns the same identity; the audit
    // count staying at one shows that nothing was created.
    const IdentityPreparation again = service->prepare_identity(std::nullopt, false);
    EXPECT_EQ(again.installation_id, prepared.installation_id);
    EXPECT_FALSE(again.identity_renewed);
    EXPECT_EQ(test::audit_rows(sessions, "INSTALLATION_IDENTITY_CREATED").size(), 1U);
}

TEST_F(InstallationIdentityServiceTest, WithATpmOnlyTpmFilesRemainUnderTheKeyNameOfTheirPath)
{
    auto service = make_service(software_tpm);
    service->prepare_identity(std::nullopt);

    EXPECT_EQ(entries(secrets),
              (std::set<std::string>{"installation-private.tpm", "installation-encryption-private.tpm"}));
    EXPECT_EQ(service->key_protection_mode(), "WINDOWS_TPM");
    EXPECT_FALSE(logged("TPM_SEAL_FALLBACK_DPAPI"));
    const struct
    {
        const char* file;
        const char* purpose;
    } sealed[] = {{"installation-private.tpm", "INSTALLATION_SIGNING"},
                  {"installation-encryption-private.tpm", "INSTALLATION_ENCRYPTION"}};
    for (const auto& s : sealed) {
        SCOPED_TRACE(s.file);
        // The key name is a fixed prefix and the first 32 hex digits of a hash over the absolute
        // file path and the purpose. A different folder therefore means a different name, and so
        // does the other purpose.
        const fs::path file = fs::absolute(secrets / s.file);
        const std::string expected =
            "Horalis-" + domain::sha256_hex("attendance:" + file.string() + ":" + s.purpose).substr(0, 32);
        EXPECT_EQ(domain::parse_json(read_text(file))["key_name"], expected);
    }
    expect_keys_match_row(*service);
}

TEST_F(InstallationIdentityServiceTest, KeysLeftWithoutARowAreArchivedInStampedFolders)
{
    // A key file without a row cannot be tied to an identity, so it is moved aside and the new
    // identity starts without it.
    write_text(secrets / "installation-private.tpm", "clave huerfana");
    auto service = make_service(*linux_tpm);
    const IdentityPreparation first = service->prepare_identity(std::nullopt);

    const fs::path archive = secrets / "identity-archives" / "20260105T101500Z";
    EXPECT_EQ(entries(archive), (std::set<std::string>{"identity.json", "installation-private.tpm"}));
    EXPECT_EQ(read_text(archive / "installation-private.tpm"), "clave huerfana");
    // The text is compared byte for byte, which fixes member order and indentation; the three
    // identity members are null because no row existed to fill them.
    EXPECT_EQ(read_text(archive / "identity.json"),
              "{\n"
              "  \"reason\": \"ORPHANED_KEYS_WITHOUT_IDENTITY\",\n"
              "  \"archived_at\": \"2026-01-05T10:15:00.250000+00:00\",\n"
              "  \"installation_id\": null,\n"
              "  \"public_key_pem\": null,\n"
              "  \"encryption_public_key_pem\": null\n"
              "}");
    EXPECT_FALSE(fs::exists(secrets / "installation-private.tpm"));

    // The row goes, the keys of the first identity are now orphans in the same second.
    sessions.write([](persistence::Session& session) { session.execute("DELETE FROM installation_identity"); });
    const IdentityPreparation second = service->prepare_identity(std::nullopt);
    EXPECT_NE(second.installation_id, first.installation_id);
    // The clock has not moved, so the stamp is already taken and the second archive gets -1 after
    // it instead of mixing with the first.
    EXPECT_EQ(entries(secrets / "identity-archives" / "20260105T101500Z-1"),
              (std::set<std::string>{
                  "identity.json", "installation-private.dpapi", "installation-encryption-private.dpapi"}));
    expect_keys_match_row(*service);
}

TEST_F(InstallationIdentityServiceTest, OlderPasswordProtectedKeysAreSealedAndDeleted)
{
    make_legacy_installation(true);
    // Stale per-user files of an earlier attempt must not survive a TPM seal.
    write_text(secrets / "installation-private.dpapi", "viejo");
    write_text(secrets / "installation-encryption-private.dpapi", "viejo");
    auto service = make_service(software_tpm);

    const IdentityPreparation prepared = service->prepare_identity(kLegacyPassword, false);
    EXPECT_EQ(prepared.installation_id, "legado-1");
    EXPECT_FALSE(prepared.identity_renewed);
    // Neither the password-protected files nor the stale per-user files remain, so a later load
    // cannot pick up an old key.
    EXPECT_EQ(entries(secrets),
              (std::set<std::string>{"installation-private.tpm", "installation-encryption-private.tpm"}));
    // The original is normalised first, so the comparison is about the key and not about how its
    // PEM text was laid out.
    EXPECT_EQ(domain::to_string(service->load_signing_private_key()),
              domain::normalize_private_key_pem(legacy_signing_pem));
    EXPECT_EQ(domain::to_string(service->load_encryption_private_key()),
              domain::normalize_private_key_pem(legacy_encryption_pem));
    expect_keys_match_row(*service);
}

TEST_F(InstallationIdentityServiceTest, MigrationRefusalsLeaveEveryFileWhereItWas)
{
    make_legacy_installation(true);
    const std::string signing_file = read_text(secrets / "installation-private.pem");
    auto service = make_service(software_tpm);
    // Both entries stop the migration with the same error, and the key files stay as they were.
    for (const auto& password : {std::optional<std::string>(), std::optional<std::string>("")}) {
        EXPECT_THAT([&] { (void)service->prepare_identity(password, false); },
                    ThrowsMessage<std::runtime_error>(StrEq("LEGACY_PASSWORD_UNAVAILABLE")));
    }
    EXPECT_THAT(
        [&] { (void)service->prepare_identity("otra-clave-16chr", false); },
        ThrowsMessage<domain::ValueError>(StrEq("La clave privada protegida no se pudo abrir con la contrasena")));
    EXPECT_EQ(entries(secrets),
              (std::set<std::string>{"installation-private.pem", "installation-encryption-private.pem"}));
    EXPECT_EQ(read_text(secrets / "installation-private.pem"), signing_file);
    EXPECT_EQ(row()->installation_id, "legado-1");
}

TEST_F(InstallationIdentityServiceTest, TheEncryptionKeyIsMissingOnlyWhenTheRowNamesOne)
{
    make_legacy_installation(true);
    fs::remove(secrets / "installation-encryption-private.pem");
    auto service = make_service(*linux_tpm);
    EXPECT_THAT([&] { (void)service->prepare_identity(kLegacyPassword, false); },
                ThrowsMessage<std::runtime_error>(StrEq("ENCRYPTION_PRIVATE_KEY_MISSING")));
    EXPECT_TRUE(fs::exists(secrets / "installation-private.pem"));
    // The signing key's password is right, yet its file stays in the old form: the missing
    // encryption key stops the migration before a sealed file is left behind, so the folder is not
    // half migrated.
    EXPECT_EQ(entries(secrets), (std::set<std::string>{"installation-private.pem"}));
}

TEST_F(InstallationIdentityServiceTest, ARowWithoutEncryptionKeyGetsANewPairSealedWithTheSigningKey)
{
    make_legacy_installation(false);
    auto service = make_service(*linux_tpm);
    // The row names no encryption key, so the missing file is no error here. The call makes a new
    // pair, puts its public half in the row and seals both private keys.
    const IdentityPreparation prepared = service->prepare_identity(kLegacyPassword, false);

    EXPECT_EQ(prepared.installation_id, "legado-1");
    EXPECT_EQ(entries(secrets),
              (std::set<std::string>{"installation-private.dpapi", "installation-encryption-private.dpapi"}));
    EXPECT_TRUE(row()->encryption_public_key_pem.has_value());
    expect_keys_match_row(*service);
}

TEST_F(InstallationIdentityServiceTest, AnUnreadableIdentityIsReplacedAndItsFilesArchived)
{
    auto service = make_service(*linux_tpm);
    const IdentityPreparation old = service->prepare_identity(std::nullopt);
    const auto old_row = row();
    write_text(secrets / "installation-private.dpapi", "{\"dañado\": true}");

    // Renewal must be asked for: with it off the call fails, and the damaged file is left for the
    // next call to archive.
    EXPECT_THROW((void)service->prepare_identity(std::nullopt, false), std::exception) << "renewal off";
    const IdentityPreparation renewed = service->prepare_identity(std::nullopt, true);
    EXPECT_TRUE(renewed.identity_renewed);
    EXPECT_NE(renewed.installation_id, old.installation_id);
    expect_keys_match_row(*service);

    const auto audits = test::audit_rows(sessions, "INSTALLATION_IDENTITY_AUTOMATICALLY_RENEWED");
    ASSERT_EQ(audits.size(), 1U);
    EXPECT_EQ(audits[0].entity_id, renewed.installation_id);
    const domain::Json details = domain::parse_json(audits[0].metadata_json.value_or("{}"));
    EXPECT_EQ(details,
              (domain::Json{{"previous_installation_id", old.installation_id},
                            {"labor_data_preserved", true},
                            {"protection", "WINDOWS_DPAPI"}}));
    const fs::path archive = secrets / "identity-archives" / "20260105T101500Z";
    const domain::Json record = domain::parse_json(read_text(archive / "identity.json"));
    EXPECT_EQ(record["reason"], "LEGACY_OR_UNREADABLE_IDENTITY_RENEWED");
    // The archive record holds the old row's id and encryption key, which the renewed row no
    // longer shows; the damaged file is kept as it was.
    EXPECT_EQ(record["installation_id"], old_row->installation_id);
    EXPECT_EQ(record["encryption_public_key_pem"], *old_row->encryption_public_key_pem);
    EXPECT_EQ(read_text(archive / "installation-private.dpapi"), "{\"dañado\": true}");
}

TEST_F(InstallationIdentityServiceTest, AFailedReplacementRestoresTheOldRowAndFiles)
{
    struct Case
    {
        const char* name;
        bool fail_sealing;
        bool fail_audit;
    };
    const Case cases[] = {
        {"sealing of the new encryption key fails", true, false},
        {"audit entry of the new identity fails", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and emptied tables give each case its own start; secrets is changed before
        // make_service because the service takes its path then.
        test::TempDir fresh;
        secrets = fresh.path() / "secrets";
        sessions.write([](persistence::Session& session) {
            session.execute("DELETE FROM installation_identity");
            session.execute("DELETE FROM audit_log");
        });
        auto service = make_service(*linux_tpm);
        service->prepare_identity(std::nullopt);
        const auto old_row = row();
        write_text(secrets / "installation-private.dpapi", "ilegible");
        const std::string old_encryption = read_text(secrets / "installation-encryption-private.dpapi");

        // The signing key is sealed first and the encryption key second, so adding 2 hits the
        // second. With the counter at 2, call 3 succeeds and call 4 fails, when one new key has
        // already been sealed.
        protector.fail_protect_call =
            c.fail_sealing ? std::optional<int>(protector.protect_calls + 2) : std::optional<int>();
        fail_audit = c.fail_audit;
        EXPECT_ANY_THROW((void)service->prepare_identity(std::nullopt, true));
        // Both switches outlive the loop pass, so they are cleared before the next case prepares
        // its first identity.
        protector.fail_protect_call.reset();
        fail_audit = false;

        EXPECT_EQ(row()->installation_id, old_row->installation_id);
        EXPECT_EQ(row()->public_key_pem, old_row->public_key_pem);
        EXPECT_EQ(row()->encryption_public_key_pem, old_row->encryption_public_key_pem);
        EXPECT_TRUE(test::audit_rows(sessions, "INSTALLATION_IDENTITY_AUTOMATICALLY_RENEWED").empty());
        EXPECT_EQ(entries(secrets),
                  (std::set<std::string>{
                      "identity-archives", "installation-private.dpapi", "installation-encryption-private.dpapi"}));
        // The archive folder itself may stay behind, but the archive of the failed renewal must be
        // gone from it.
        EXPECT_TRUE(fs::is_empty(secrets / "identity-archives"));
        // Undoing brings back the unreadable text too, not a repaired key, so a later renewal
        // starts from the same state.
        EXPECT_EQ(read_text(secrets / "installation-private.dpapi"), "ilegible");
        EXPECT_EQ(read_text(secrets / "installation-encryption-private.dpapi"), old_encryption);
    }
}

TEST_F(InstallationIdentityServiceTest, AKeyFileRewrittenElsewhereIsReadAgain)
{
    auto service = make_service(*linux_tpm);
    service->prepare_identity(std::nullopt);
    const domain::Bytes first = service->load_signing_private_key();

    const auto replacement = domain::generate_ed25519_keypair();
    // Writes through a separate key store with the same purpose and protector, so the service has
    // no part in the change and must find it by itself.
    infrastructure::WindowsDpapiKeyStore(secrets / "installation-private.dpapi", "INSTALLATION_SIGNING", protector)
        .seal(domain::to_bytes(replacement.private_key_pem));
    const domain::Bytes second = service->load_signing_private_key();
    // A first key kept in memory would be returned again here; the differing bytes show that the
    // load noticed the new file.
    EXPECT_NE(second, first);
    EXPECT_EQ(domain::to_string(second), replacement.private_key_pem);
}

TEST_F(InstallationIdentityServiceTest, AfterCloseNothingRunsAndNoKeyIsServed)
{
    auto service = make_service(*linux_tpm);
    service->prepare_identity(std::nullopt);
    service->close();
    // The refusal comes from the coordinator, which closes with the service and guards loading as
    // well as preparing.
    EXPECT_THAT([&] { (void)service->load_signing_private_key(); },
                ThrowsMessage<std::runtime_error>(StrEq("El coordinador de identidad ya está cerrado")));
    EXPECT_THROW((void)service->prepare_identity(std::nullopt), std::runtime_error);
    EXPECT_NO_THROW(service->close());
}

} // namespace
} // namespace velmora::central_link
