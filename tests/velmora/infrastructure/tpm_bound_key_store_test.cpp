#include "velmora/infrastructure/tpm_bound_key_store.h"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "software_tpm_key_provider.h"
#include "temp_dir.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/json.h"
#include "velmora/infrastructure/tpm_key_provider.h"

namespace velmora::infrastructure {
namespace {

using domain::Bytes;
using testing::StrEq;
using testing::ThrowsMessage;

std::string read_text(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

class TpmBoundKeyStoreTest : public testing::Test
{
protected:
    test::TempDir temp;
    std::filesystem::path file = temp.path() / "secrets" / "installation-private.tpm";
    test::SoftwareTpmKeyProvider tpm;
    const Bytes secret = domain::to_bytes("-----BEGIN PRIVATE KEY-----\nsecreto\n-----END PRIVATE KEY-----\n");
};

TEST_F(TpmBoundKeyStoreTest, SealsACompactEnvelopeBoundToPathAndPurposeThatOpensAgain)
{
    TpmBoundKeyStore store(file, "INSTALLATION_SIGNING", tpm);
    EXPECT_FALSE(store.is_configured());
    store.seal(secret);

    EXPECT_TRUE(store.is_configured());
    EXPECT_EQ(store.unseal(), secret);
    const std::string text = read_text(file);
    EXPECT_EQ(text.find("secreto"), std::string::npos);
    EXPECT_EQ(text.find("\": "), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const domain::Json envelope = domain::parse_json(text);
    std::vector<std::string> members;
    for (const auto& [name, value] : envelope.items()) {
        members.push_back(name);
    }
    EXPECT_THAT(
        members,
        testing::ElementsAre("version", "provider", "key_name", "purpose", "wrapped_key", "nonce", "ciphertext"));
    EXPECT_EQ(envelope["version"], 1);
    EXPECT_EQ(envelope["provider"], "Microsoft Platform Crypto Provider");
    EXPECT_EQ(envelope["purpose"], "INSTALLATION_SIGNING");
    const std::string expected_name =
        "Horalis-" +
        domain::sha256_hex("attendance:" + std::filesystem::absolute(file).string() + ":INSTALLATION_SIGNING")
            .substr(0, 32);
    EXPECT_EQ(envelope["key_name"], expected_name);
    EXPECT_EQ(store.key_name(), expected_name);
    EXPECT_EQ(tpm.keys.count(expected_name), 1U);
    const std::string nonce = envelope["nonce"];
    EXPECT_EQ(nonce.find('='), std::string::npos);
    EXPECT_EQ(domain::base64url_decode(nonce).size(), 12U);
    EXPECT_EQ(domain::base64url_decode(envelope["ciphertext"].get<std::string>()).size(), secret.size() + 16);
}

TEST_F(TpmBoundKeyStoreTest, EveryUnsealFailureGivesTheOneMessage)
{
    TpmBoundKeyStore signing(file, "INSTALLATION_SIGNING", tpm);
    signing.seal(secret);
    const std::filesystem::path moved = temp.path() / "elsewhere.tpm";
    std::filesystem::copy_file(file, moved);
    const std::filesystem::path tampered = temp.path() / "tampered.tpm";
    {
        TpmBoundKeyStore tampered_store(tampered, "INSTALLATION_SIGNING", tpm);
        tampered_store.seal(secret);
        domain::Json envelope = domain::parse_json(read_text(tampered));
        Bytes body = domain::base64url_decode(envelope["ciphertext"].get<std::string>());
        body[0] ^= 0x01;
        envelope["ciphertext"] = domain::base64url_encode(body);
        write_text(tampered, domain::dump_compact_ascii(envelope));
    }
    const std::filesystem::path garbage = temp.path() / "garbage.tpm";
    write_text(garbage, "{no es json");
    test::SoftwareTpmKeyProvider other_computer;

    struct Case
    {
        const char* name;
        std::filesystem::path path;
        const char* purpose;
        TpmKeyProvider& provider;
    };
    const Case cases[] = {
        {"other purpose over the same file", file, "INSTALLATION_ENCRYPTION", tpm},
        {"file moved to another path", moved, "INSTALLATION_SIGNING", tpm},
        {"another computer's TPM", file, "INSTALLATION_SIGNING", other_computer},
        {"ciphertext changed", tampered, "INSTALLATION_SIGNING", tpm},
        {"not JSON", garbage, "INSTALLATION_SIGNING", tpm},
        {"missing file", temp.path() / "missing.tpm", "INSTALLATION_SIGNING", tpm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TpmBoundKeyStore store(c.path, c.purpose, c.provider);
        EXPECT_THAT(
            [&] { (void)store.unseal(); },
            ThrowsMessage<TpmKeyStoreError>(StrEq("La clave privada no puede abrirse fuera del TPM de este PC")));
    }
}

TEST_F(TpmBoundKeyStoreTest, ARefusedSealWritesNothingAndKeepsThePreviousFile)
{
    auto linux_tpm = make_tpm_key_provider();
    TpmBoundKeyStore unavailable(file, "INSTALLATION_SIGNING", *linux_tpm);
    EXPECT_THAT([&] { unavailable.seal(secret); },
                ThrowsMessage<std::runtime_error>(StrEq("El sellado TPM solo esta disponible en Windows")));
    EXPECT_FALSE(unavailable.is_configured());
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));

    TpmBoundKeyStore store(file, "INSTALLATION_SIGNING", tpm);
    store.seal(secret);
    const std::string before = read_text(file);
    tpm.fail_wrap_call = tpm.wrap_calls + 1;
    EXPECT_THROW(store.seal(domain::to_bytes("otra clave")), domain::OsError);
    EXPECT_EQ(read_text(file), before);
    EXPECT_EQ(store.unseal(), secret);
}

} // namespace
} // namespace velmora::infrastructure
