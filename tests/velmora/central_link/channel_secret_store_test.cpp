/*
 * Checks that a channel record survives being sealed to disk and opened again, and that damaged or
 * foreign content is refused. The fixture puts a machine id, one directory per user and the sealed
 * file in a temporary directory, then builds a store over that file with the owner's protector.
 * Tests plant content with save, or by writing the file directly, and then read it back through
 * load or update. Saving accepts records that loading refuses, so invalid ones can be planted with
 * save itself.
 */
#include "velmora/central_link/channel_secret_store.h"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "temp_dir.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/infrastructure/user_scope_protector.h"

namespace velmora::central_link {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// Exactly 24 characters (4 + 10 + 10), the shortest token that load accepts; dropping the first
// one gives the refused length of 23.
const std::string kToken24 = "tok-0123456789abcdefghij";

std::string read_text(const std::filesystem::path& file)
{
    // Binary mode leaves line ends untranslated, so the size and line break checks see the bytes
    // as they are on disk.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ChannelRecord full_record()
{
    return {"https://central.example.com/api", kToken24, true, "clave-legado-16c", "EMPRESA-7", "sede-norte"};
}

class ChannelSecretStoreTest : public testing::Test
{
protected:
    ChannelSecretStoreTest()
    {
        // The member initialisers have already run here, so the protector is built before the
        // machine id exists. The temporary stream closes at the end of the statement, which
        // completes the file before a test body saves.
        std::ofstream(machine_id) << "0123456789abcdef0123456789abcdef\n";
    }

    std::unique_ptr<infrastructure::UserScopeProtector> protector_for(const char* user) const
    {
        // Users share the machine id and differ in their directory, which is enough to keep one
        // from opening what another sealed.
        return infrastructure::make_user_scope_protector({temp.path() / user / "protect", std::nullopt, machine_id});
    }

    // Declaration order matters: the protector needs temp and machine_id, and the store needs the
    // file path and the protector.
    test::TempDir temp;
    std::filesystem::path machine_id = temp.path() / "machine-id";
    std::unique_ptr<infrastructure::UserScopeProtector> protector = protector_for("owner");
    std::filesystem::path file = temp.path() / "data" / kChannelFileName;
    ChannelSecretStore store{file, *protector};
};

TEST_F(ChannelSecretStoreTest, SavedRecordLoadsBackFromOneSealedBase64Line)
{
    ChannelRecord record = full_record();
    // The extra slashes are gone after loading, so the result equals the record without them.
    record.endpoint += "//";
    store.save(record);

    EXPECT_EQ(store.load(), full_record());
    const std::string text = read_text(file);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.size() % 4, 0U);
    EXPECT_NO_THROW(domain::base64_decode(text));
    EXPECT_EQ(text.find(kToken24), std::string::npos);
    // Sixteen base64 characters cover the first 12 bytes, whole groups of three, so this prefix
    // does not depend on what follows the token.
    EXPECT_EQ(text.find(domain::base64_encode(domain::to_bytes(kToken24)).substr(0, 16)), std::string::npos);
    EXPECT_EQ(text.find("clave-legado"), std::string::npos);
}

TEST_F(ChannelSecretStoreTest, LoadRefusesStoredRecordsThatBreakTheRules)
{
    struct Case
    {
        const char* name;
        ChannelRecord record;
        const char* message; // empty: loads
    };
    ChannelRecord token23 = full_record();
    token23.token = kToken24.substr(1);
    ChannelRecord no_endpoint = full_record();
    // Nothing is left of this endpoint once its trailing slashes are dropped, so it counts as
    // missing.
    no_endpoint.endpoint = "///";
    ChannelRecord password11 = full_record();
    password11.installation_key_password = "clave-11-ch";
    ChannelRecord password12 = full_record();
    password12.installation_key_password = "clave-12-chr";
    const Case cases[] = {
        {"23-character token", token23, kChannelInvalidMessage},
        {"24-character token", full_record(), ""},
        {"endpoint of slashes only", no_endpoint, kChannelInvalidMessage},
        {"11-character key password", password11, "La clave de instalacion almacenada no es valida"},
        {"12-character key password", password12, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.save(c.record);
        // An accepted row yields an empty text because nothing is thrown.
        EXPECT_EQ(test::message_of<domain::ValueError>([&] { (void)store.load(); }), c.message);
    }
    EXPECT_STREQ(kChannelInvalidMessage, "El canal central almacenado no es valido");
}

TEST_F(ChannelSecretStoreTest, EmptyOptionalTextsAndAMissingFlagReadAsNoValue)
{
    // Empty and absent texts both load as nullopt, so a caller has one case to test.
    store.save({"https://central.example.com", kToken24, false, "", std::nullopt, ""});
    const auto loaded = store.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->allow_private_http_testing);
    EXPECT_EQ(loaded->installation_key_password, std::nullopt);
    EXPECT_EQ(loaded->mobile_client_code, std::nullopt);
    EXPECT_EQ(loaded->mobile_default_branch, std::nullopt);
}

TEST_F(ChannelSecretStoreTest, AFileThisUserCannotOpenIsRefusedWithTheDecryptionMessage)
{
    store.save(full_record());
    const std::string sealed = read_text(file);
    auto stranger = protector_for("stranger");
    ChannelSecretStore strangers_view(file, *stranger);

    struct Case
    {
        const char* name;
        std::string content;
        // Differs from the owner's store in the first row alone, where the content is intact and
        // the reader is wrong.
        ChannelSecretStore& reader;
    };
    const Case cases[] = {
        {"sealed by another user", sealed, strangers_view},
        {"line break added at the end", sealed + "\n", store},
        {"last character cut", sealed.substr(0, sealed.size() - 1), store},
        {"not base64", "%%%%", store},
        {"base64 of no sealed blob", domain::base64_encode(domain::to_bytes("{\"endpoint\":\"x\"}")), store},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        // Bad base64, a blob that does not open and a foreign user all give the same text.
        EXPECT_THAT([&] { (void)c.reader.load(); },
                    ThrowsMessage<domain::ValueError>(
                        StrEq("No se pudo descifrar el canal central de esta cuenta de Windows")));
    }
}

TEST_F(ChannelSecretStoreTest, UpdateChangesOnlyTheNamedMembers)
{
    ChannelRecordChanges new_code;
    // The outer optional says whether a member is changed, the inner one holds its new value; an
    // inner nullopt therefore clears the member.
    new_code.mobile_client_code = std::optional<std::string>("EMPRESA-9");
    ChannelRecordChanges clear_password;
    clear_password.installation_key_password = std::optional<std::string>();

    // A file that does not exist loads as nullopt, but update needs a record to change, and its
    // refusal creates no file.
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_THAT([&] { store.update(new_code); },
                ThrowsMessage<domain::ValueError>(StrEq("El canal central aun no esta configurado")));
    EXPECT_FALSE(std::filesystem::exists(file));

    store.save(full_record());
    ChannelRecord expected = full_record();
    expected.mobile_client_code = "EMPRESA-9";
    EXPECT_EQ(store.update(new_code), expected);

    // Builds on the previous expectation, so the second update must also keep the code set by the
    // first.
    expected.installation_key_password = std::nullopt;
    EXPECT_EQ(store.update(clear_password), expected);
    EXPECT_EQ(store.load(), expected);
}

} // namespace
} // namespace velmora::central_link
