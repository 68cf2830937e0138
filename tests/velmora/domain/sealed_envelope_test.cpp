#include "velmora/domain/sealed_envelope.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::domain {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Equal as JSON values, whatever the member order.
bool same(const Json& a, const Json& b)
{
    return canonical_json_bytes(a) == canonical_json_bytes(b);
}

class SealedEnvelopeTest : public ::testing::Test
{
protected:
    const PemKeyPair m_recipient = generate_x25519_keypair();
    const Json m_payload = parse_json(R"({"event_id":"ev-1","nombre":"Mar\u00eda","offline":false,"n":[1,2.5]})");

    Json seal() const
    {
        return seal_json(m_payload, m_recipient.public_key_pem, "env-1", "inst-1", "ONLINE_ATTENDANCE");
    }

    std::string open_outcome(const Json& envelope, const std::string& private_pem) const
    {
        try {
            Json content = open_json(envelope, private_pem);
            return same(content, m_payload) ? "OK" : "OTHER CONTENT " + content.dump();
        } catch (const ValueError& error) {
            return error.what();
        }
    }
};

TEST_F(SealedEnvelopeTest, SealsAndOpensWithTheMatchingKey)
{
    const Json envelope = seal();
    std::vector<std::string> keys;
    for (const auto& [key, value] : envelope.items()) {
        keys.push_back(key);
    }
    const std::vector<std::string> expected_keys = {"protocol_version",
                                                    "purpose",
                                                    "envelope_id",
                                                    "installation_id",
                                                    "key_agreement",
                                                    "content_encryption",
                                                    "ephemeral_public_key",
                                                    "nonce",
                                                    "ciphertext",
                                                    "ciphertext_sha256"};
    EXPECT_EQ(keys, expected_keys);
    EXPECT_EQ(envelope["protocol_version"], 1);
    EXPECT_EQ(envelope["key_agreement"], "X25519-HKDF-SHA256");
    EXPECT_EQ(envelope["content_encryption"], "AES-256-GCM");
    EXPECT_EQ(base64url_decode(envelope["ephemeral_public_key"].get<std::string>()).size(), 32u);
    EXPECT_EQ(base64url_decode(envelope["nonce"].get<std::string>()).size(), 12u);
    const Bytes ciphertext = base64url_decode(envelope["ciphertext"].get<std::string>());
    EXPECT_EQ(ciphertext.size(), canonical_json_bytes(m_payload).size() + 16);
    EXPECT_EQ(envelope["ciphertext_sha256"], sha256_hex(ciphertext));

    EXPECT_TRUE(same(open_json(envelope, m_recipient.private_key_pem), m_payload));
    // Fresh ephemeral key and nonce every time.
    EXPECT_NE(seal()["ciphertext"], envelope["ciphertext"]);
}

TEST_F(SealedEnvelopeTest, OpeningChecksRunInOrderWithTheirTexts)
{
    const Json good = seal();
    const std::string other_private = generate_x25519_keypair().private_key_pem;
    const std::string ed25519_private = generate_ed25519_keypair().private_key_pem;
    const std::string cipher_text = good["ciphertext"];

    auto with = [&](std::initializer_list<std::pair<const char*, Json>> changes) {
        Json copy = good;
        for (const auto& [member, value] : changes) {
            copy[member] = value;
        }
        return copy;
    };
    auto without = [&](const char* member) {
        Json copy = good;
        copy.erase(member);
        return copy;
    };
    Bytes flipped = base64url_decode(cipher_text);
    flipped[0] ^= 0x01;
    const std::string flipped_text = base64url_encode(flipped);
    const std::string small_order_key = base64url_encode(Bytes(32, 0));

    const std::string protocol0 = "El protocolo de sobre cifrado no es compatible (recibido 0; admitidos 1-1)";
    const std::string algorithm = "El algoritmo del sobre cifrado no es compatible";
    const std::string lengths = "El sobre cifrado tiene longitudes invalidas";
    const std::string hash = "El contenido cifrado no coincide con su hash";
    const std::string failed = "No se pudo autenticar o descifrar el sobre privado";
    const std::string metadata = "El sobre cifrado no tiene proposito, identificador o instalacion validos";

    struct Case
    {
        const char* name;
        Json envelope;
        std::string key;
        std::string expected;
    };
    const Case cases[] = {
        {"valid", good, m_recipient.private_key_pem, "OK"},
        {"upper-case hash",
         with({{"ciphertext_sha256", to_upper_ascii(good["ciphertext_sha256"].get<std::string>())}}),
         m_recipient.private_key_pem,
         "OK"},
        {"version as text", with({{"protocol_version", "1"}}), m_recipient.private_key_pem, "OK"},
        {"padded member",
         with({{"ephemeral_public_key", good["ephemeral_public_key"].get<std::string>() + "="}}),
         m_recipient.private_key_pem,
         "OK"},
        {"relay members ignored", with({{"receipt", Json::object()}}), m_recipient.private_key_pem, "OK"},
        {"not an object", Json::array(), m_recipient.private_key_pem, "El sobre cifrado es invalido"},
        {"no version", without("protocol_version"), m_recipient.private_key_pem, protocol0},
        {"empty version", with({{"protocol_version", ""}}), m_recipient.private_key_pem, protocol0},
        {"version 2",
         with({{"protocol_version", 2}}),
         m_recipient.private_key_pem,
         "El protocolo de sobre cifrado no es compatible (recibido 2; admitidos 1-1)"},
        {"version before algorithm",
         with({{"protocol_version", 2}, {"key_agreement", "ECDH"}}),
         m_recipient.private_key_pem,
         "El protocolo de sobre cifrado no es compatible (recibido 2; admitidos 1-1)"},
        {"key agreement", with({{"key_agreement", "ECDH-P256"}}), m_recipient.private_key_pem, algorithm},
        {"content encryption", with({{"content_encryption", "AES-128-GCM"}}), m_recipient.private_key_pem, algorithm},
        {"algorithm before key", with({{"content_encryption", "none"}}), ed25519_private, algorithm},
        {"Ed25519 private key", good, ed25519_private, "La clave privada de cifrado no es X25519"},
        {"key that is not PEM", good, "-----BEGIN PRIVATE KEY-----", "La clave privada de cifrado no es X25519"},
        {"key before base64url", with({{"nonce", "@@"}}), ed25519_private, "La clave privada de cifrado no es X25519"},
        {"ephemeral key not base64url",
         with({{"ephemeral_public_key", "a+b/"}}),
         m_recipient.private_key_pem,
         "ephemeral_public_key no contiene base64url valido"},
        {"nonce not base64url",
         with({{"nonce", "@@"}}),
         m_recipient.private_key_pem,
         "nonce no contiene base64url valido"},
        {"ciphertext not base64url",
         with({{"ciphertext", "x"}}),
         m_recipient.private_key_pem,
         "ciphertext no contiene base64url valido"},
        {"ephemeral key of 31 bytes",
         with({{"ephemeral_public_key", base64url_encode(Bytes(31, 9))}}),
         m_recipient.private_key_pem,
         lengths},
        {"no ephemeral key", without("ephemeral_public_key"), m_recipient.private_key_pem, lengths},
        {"nonce of 11 bytes", with({{"nonce", base64url_encode(Bytes(11, 9))}}), m_recipient.private_key_pem, lengths},
        {"lengths before hash",
         with({{"nonce", base64url_encode(Bytes(13, 9))}, {"ciphertext", flipped_text}}),
         m_recipient.private_key_pem,
         lengths},
        {"ciphertext changed alone", with({{"ciphertext", flipped_text}}), m_recipient.private_key_pem, hash},
        {"no hash", without("ciphertext_sha256"), m_recipient.private_key_pem, hash},
        {"no purpose", without("purpose"), m_recipient.private_key_pem, metadata},
        {"empty envelope id", with({{"envelope_id", ""}}), m_recipient.private_key_pem, metadata},
        {"installation id not a text", with({{"installation_id", 7}}), m_recipient.private_key_pem, metadata},
        {"ciphertext and hash changed",
         with({{"ciphertext", flipped_text}, {"ciphertext_sha256", sha256_hex(flipped)}}),
         m_recipient.private_key_pem,
         failed},
        {"purpose changed", with({{"purpose", "ONLINE_QR_ATTENDANCE"}}), m_recipient.private_key_pem, failed},
        {"envelope id changed", with({{"envelope_id", "env-2"}}), m_recipient.private_key_pem, failed},
        {"installation id changed", with({{"installation_id", "inst-2"}}), m_recipient.private_key_pem, failed},
        {"nonce changed", with({{"nonce", base64url_encode(Bytes(12, 0))}}), m_recipient.private_key_pem, failed},
        {"small-order ephemeral key",
         with({{"ephemeral_public_key", small_order_key}}),
         m_recipient.private_key_pem,
         failed},
        {"another recipient", good, other_private, failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_outcome(c.envelope, c.key), c.expected);
    }
}

TEST_F(SealedEnvelopeTest, DecryptedContentMustBeAJsonObject)
{
    struct Case
    {
        const char* name;
        std::string plaintext;
        std::string expected;
    };
    const Case cases[] = {
        {"array", "[1,2]", "El contenido descifrado no es un objeto"},
        {"text", "\"hola\"", "El contenido descifrado no es un objeto"},
        {"not JSON", "{\"a\":", "No se pudo autenticar o descifrar el sobre privado"},
        {"not UTF-8", "{\"a\":\"\xff\"}", "No se pudo autenticar o descifrar el sobre privado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json envelope = seal_bytes(to_bytes(c.plaintext), m_recipient.public_key_pem, "e", "i", "P");
        EXPECT_EQ(open_outcome(envelope, m_recipient.private_key_pem), c.expected);
    }
}

TEST_F(SealedEnvelopeTest, SealingRefusesBadInput)
{
    const std::string ed25519_public = generate_ed25519_keypair().public_key_pem;
    struct Case
    {
        const char* name;
        Json payload;
        std::string key;
        std::string envelope_id;
        std::string expected;
    };
    const Case cases[] = {
        {"payload not an object",
         Json::array(),
         m_recipient.public_key_pem,
         "e",
         "El contenido privado debe ser un objeto"},
        {"Ed25519 recipient", m_payload, ed25519_public, "e", "La clave publica de cifrado no es X25519"},
        {"private key as recipient",
         m_payload,
         m_recipient.private_key_pem,
         "e",
         "La clave publica de cifrado no es X25519"},
        {"no envelope id",
         m_payload,
         m_recipient.public_key_pem,
         "",
         "El sobre cifrado no tiene proposito, identificador o instalacion validos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT([&] { (void)seal_json(c.payload, c.key, c.envelope_id, "inst-1", "ONLINE_ATTENDANCE"); },
                    ThrowsMessage<ValueError>(StrEq(c.expected)));
    }
}

TEST(SealedEnvelopeVectorTest, OpensAnEnvelopeSealedByAnotherImplementation)
{
    // Sealed outside this code base with a fixed ephemeral key (bytes 1..32) and nonce (bytes 0..11); the same
    // vector is published for phone and relay implementers.
    const std::string recipient_private = "-----BEGIN PRIVATE KEY-----\n"
                                          "MC4CAQAwBQYDK2VuBCIEIMAp1vU0rWM2F41jik7YdcojPKJc9gvHRRKldhzISBRo\n"
                                          "-----END PRIVATE KEY-----\n";
    const Json envelope = parse_json(R"({
        "protocol_version": 1, "purpose": "MOBILE_ATTENDANCE_STATE", "envelope_id": "env-1",
        "installation_id": "inst-1", "key_agreement": "X25519-HKDF-SHA256", "content_encryption": "AES-256-GCM",
        "ephemeral_public_key": "B6N8vBQgk8i3VdwbEOhstCY3StFqqFPtC9_AsrhtHHw",
        "nonce": "AAECAwQFBgcICQoL",
        "ciphertext": "bnREwzST4PtvxtX-9Rt66_vinmyQlq0ywbNcnAR15YvkIXg-05CHkNLYYkQK-p8r",
        "ciphertext_sha256": "abeaf9ac2c8c74f781f2c5f81f883d942209b02350843bc613d03de1634684d0"})");
    const Json content = open_json(envelope, recipient_private);
    EXPECT_EQ(to_string(canonical_json_bytes(content)), R"({"nombre":"Jos\u00e9","ok":true})");
}

TEST_F(SealedEnvelopeTest, RawPublicKeysConvertBothWays)
{
    const Bytes raw = x25519_raw_public_key(m_recipient.public_key_pem);
    ASSERT_EQ(raw.size(), 32u);
    const std::string pem = x25519_public_key_pem_from_raw(raw);
    EXPECT_EQ(pem, m_recipient.public_key_pem);
    const Json envelope = seal_json(m_payload, pem, "env-9", "inst-1", "MOBILE_PRIVATE_PROFILE");
    EXPECT_TRUE(same(open_json(envelope, m_recipient.private_key_pem), m_payload));
    EXPECT_THROW((void)x25519_public_key_pem_from_raw(Bytes(31, 1)), ValueError);
    EXPECT_THROW((void)x25519_raw_public_key(generate_ed25519_keypair().public_key_pem), ValueError);
    EXPECT_EQ(kEnvelopeKdfLabel.size(), 26u);
}

} // namespace
} // namespace velmora::domain
