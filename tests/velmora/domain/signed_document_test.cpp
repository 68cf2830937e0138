#include "velmora/domain/signed_document.h"

#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/sealed_envelope.h"

namespace velmora::domain {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// RFC 8032, section 7.1, test 1.
const char* const kRfcSecret = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char* const kRfcPublic = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
const char* const kRfcEmptySignature =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc6"
    "1e39701cf9b46bd25bf5f0595bbe24655141438e7a100b";

Bytes from_hex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string canonical_text(const std::string& json_text)
{
    return to_string(canonical_json_bytes(parse_json(json_text)));
}

std::string verify_outcome(const Json& document, const std::string& key_pem)
{
    return test::message_of<ValueError>([&] { verify_document(document, key_pem); }, "OK");
}

TEST(SignedDocumentTest, CanonicalBytesFollowTheWireForm)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"nested objects sorted at every depth, arrays kept",
         R"({"b": {"z": 1, "a": [3, {"y": true, "x": null}]},
          "a": false})",
         R"({"a":false,"b":{"a":[3,{"x":null,"y":true}],"z":1}})"},
        {"keys by code point, not by UTF-16 unit",
         "{\"\xF0\x9F\x98\x80\":1,\"\xEF\xAC\x80\":2,\"z\":3,\"Z\":4,"
         "\"\xC3\xA9\":5}",
         R"({"Z":4,"z":3,"\u00e9":5,"\ufb00":2,"\ud83d\ude00":1})"},
        {"accented and astral text escaped in lower case",
         "{\"nombre\":\"Jos\xC3\xA9 \xF0\x9F\x98\x80\"}",
         R"({"nombre":"Jos\u00e9 \ud83d\ude00"})"},
        {"short escapes, other controls, DEL, slash kept",
         R"({"t":"\"\\\b\f\n\r\t\u0001\u001f/\u007f~"})",
         R"({"t":"\"\\\b\f\n\r\t\u0001\u001f/\u007f~"})"},
        {"integers of 64 bits",
         R"({"a":5,"b":-7,"c":0,"d":18446744073709551615,"e":-9223372036854775808})",
         R"({"a":5,"b":-7,"c":0,"d":18446744073709551615,"e":-9223372036854775808})"},
        {"reals in fixed notation",
         R"({"a":5.0,"b":1e2,"c":0.0001,"d":0.1,"e":1e15,"f":-0.0,"g":123.456})",
         R"({"a":5.0,"b":100.0,"c":0.0001,"d":0.1,"e":1000000000000000.0,"f":-0.0,"g":123.456})"},
        {"reals in exponent notation",
         R"({"a":0.00001,"b":1e16,"c":1.5e16,"d":1e300,"e":-2.5e-7})",
         R"({"a":1e-05,"b":1e+16,"c":1.5e+16,"d":1e+300,"e":-2.5e-07})"},
        {"empty containers", R"({"a":{},"b":[]})", R"({"a":{},"b":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canonical_text(c.input), c.expected);
    }
}

TEST(SignedDocumentTest, CanonicalBytesRefuseWhatIsNotAnObject)
{
    for (const Json& value : {Json::array({1}), Json("x"), Json(5), Json()}) {
        EXPECT_THAT([&] { (void)canonical_json_bytes(value); },
                    ThrowsMessage<ValueError>(StrEq("El payload firmado debe ser un objeto")));
    }
    Json not_finite = Json::object();
    not_finite["x"] = std::numeric_limits<double>::infinity();
    EXPECT_THROW((void)canonical_json_bytes(not_finite), ValueError);
}

TEST(SignedDocumentTest, RfcTestKeySignsAndVerifies)
{
    const std::string private_pem = ed25519_private_key_pem_from_raw(from_hex(kRfcSecret));
    const std::string public_pem = ed25519_public_key_pem_from_raw(from_hex(kRfcPublic));
    EXPECT_EQ(to_hex(ed25519_sign({}, private_pem)), kRfcEmptySignature);

    const Json payload = parse_json(R"({"purpose":"CONTROL_STATE","revision":7,"nombre":"Jos\u00e9"})");
    const Json document = sign_document(payload, private_pem);
    EXPECT_EQ(document["signature"].get<std::string>().size(), 86u);
    EXPECT_EQ(verify_document(document, public_pem), payload);
    EXPECT_EQ(verify_document(document, to_bytes(public_pem)), payload);

    // Signed by another implementation over {"n":5,"purpose":"EXAMPLE","t":"Jos\u00e9"}; sent unsorted, raw UTF-8.
    const Json foreign =
        parse_json("{\"algorithm\": \"Ed25519\", \"payload\": {\"purpose\": \"EXAMPLE\", \"n\": 5, "
                   "\"t\": \"Jos\xC3\xA9\"}, \"signature\": \"M2j_2k-CEJvcwKizfJThjof7Jua7AXNYzHXCRrQzfcksTvPX_U9b"
                   "omO74p_3yZSP6jIdIQBbVY-N_gaV8dN_Bw\"}");
    EXPECT_EQ(verify_document(foreign, public_pem), foreign["payload"]);
}

TEST(SignedDocumentTest, EachMutationGivesItsRefusal)
{
    const std::string private_pem = ed25519_private_key_pem_from_raw(from_hex(kRfcSecret));
    const std::string public_pem = ed25519_public_key_pem_from_raw(from_hex(kRfcPublic));
    const std::string other_public = generate_ed25519_keypair().public_key_pem;
    const std::string x25519_public = generate_x25519_keypair().public_key_pem;
    const Json payload = parse_json(R"({"b":[1,2],"a":"x","n":5})");
    const Json good = sign_document(payload, private_pem);
    const std::string signature = good["signature"];

    auto with = [&](const char* member, Json value) {
        Json copy = good;
        copy[member] = std::move(value);
        return copy;
    };
    auto without = [&](const char* member) {
        Json copy = good;
        copy.erase(member);
        return copy;
    };
    Json reordered = good;
    reordered["payload"] = parse_json("{ \"n\" : 5 ,\n \"a\" : \"x\", \"b\" : [ 1 , 2 ] }");
    Json changed = good;
    changed["payload"]["n"] = 6;
    Json real_instead_of_integer = good;
    real_instead_of_integer["payload"]["n"] = 5.0;
    Json added = good;
    added["payload"]["extra"] = true;
    Json extra_member = good;
    extra_member["comment"] = "ignored";

    const std::string invalid = "Documento firmado invalido o algoritmo no permitido";
    const std::string incomplete = "Documento firmado incompleto";
    const std::string bad_signature = "La firma digital no es valida";
    const std::string not_ed25519 = "La clave publica no es Ed25519";
    const std::string not_base64url = "La firma del documento no contiene base64url valido";

    struct Case
    {
        const char* name;
        Json document;
        std::string key;
        std::string expected;
    };
    const Case cases[] = {
        {"valid", good, public_pem, "OK"},
        {"padded signature", with("signature", signature + "=="), public_pem, "OK"},
        {"members reordered with white space", reordered, public_pem, "OK"},
        {"unknown outer member ignored", extra_member, public_pem, "OK"},
        {"not an object", Json::array({good}), public_pem, invalid},
        {"lower-case algorithm", with("algorithm", "ed25519"), public_pem, invalid},
        {"other algorithm", with("algorithm", "RS256"), public_pem, invalid},
        {"no algorithm", without("algorithm"), public_pem, invalid},
        {"payload is an array", with("payload", Json::array()), public_pem, incomplete},
        {"payload is a text", with("payload", payload.dump()), public_pem, incomplete},
        {"no payload", without("payload"), public_pem, incomplete},
        {"no signature", without("signature"), public_pem, incomplete},
        {"empty signature", with("signature", ""), public_pem, incomplete},
        {"signature not a text", with("signature", 12), public_pem, incomplete},
        {"signature in another alphabet", with("signature", "+/" + signature.substr(2)), public_pem, not_base64url},
        {"signature of impossible length", with("signature", signature.substr(0, 85)), public_pem, not_base64url},
        {"signature of 63 bytes", with("signature", signature.substr(0, 84)), public_pem, bad_signature},
        {"signature of 66 bytes", with("signature", signature + "AA"), public_pem, bad_signature},
        {"changed value", changed, public_pem, bad_signature},
        {"5.0 where 5 was signed", real_instead_of_integer, public_pem, bad_signature},
        {"added member", added, public_pem, bad_signature},
        {"another Ed25519 key", good, other_public, bad_signature},
        {"X25519 key", good, x25519_public, not_ed25519},
        {"key that is not PEM", good, "not a key", "La clave publica no es valida"},
        {"signature checked before key", with("signature", "@@@@"), x25519_public, not_base64url},
        {"key checked before signature length", with("signature", signature.substr(0, 84)), x25519_public, not_ed25519},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verify_outcome(c.document, c.key), c.expected);
    }
}

TEST(SignedDocumentTest, IntegersBeyond64BitsAreSignedAsTheirDigits)
{
    const std::string private_pem = ed25519_private_key_pem_from_raw(from_hex(kRfcSecret));
    const std::string public_pem = ed25519_public_key_pem_from_raw(from_hex(kRfcPublic));
    const std::string long_integer = "1" + std::string(400, '7');
    // A peer signs the canonical text it writes itself, digits included.
    const std::string payloads[] = {
        R"({"n":18446744073709551616})",
        R"({"a":[-9223372036854775809,1.5],"n":18446744073709551616})",
        R"({"n":)" + long_integer + "}",
    };
    for (const auto& payload : payloads) {
        SCOPED_TRACE(payload.substr(0, 40));
        const std::string signature = base64url_encode(ed25519_sign(to_bytes(payload), private_pem));
        const auto document_text = [&](const std::string& signed_payload) {
            return R"({"algorithm":"Ed25519","payload":)" + signed_payload + R"(,"signature":")" + signature + R"("})";
        };
        const Json document = parse_json(document_text(payload));
        EXPECT_EQ(to_string(canonical_json_bytes(document["payload"])), payload);
        EXPECT_EQ(verify_outcome(document, public_pem), "OK");
        EXPECT_EQ(verify_outcome(parse_json(dump_spaced(document)), public_pem), "OK");

        // The last digit of "n", which closes each payload.
        std::string changed = payload;
        char& last_digit = changed[changed.size() - 2];
        last_digit = last_digit == '7' ? '8' : '7';
        EXPECT_EQ(verify_outcome(parse_json(document_text(changed)), public_pem), "La firma digital no es valida");
    }

    // Signing our own payload writes the digits too, so a reader elsewhere gets them back.
    const Json payload = parse_json(R"({"n":18446744073709551616})");
    const Json document = sign_document(payload, private_pem);
    EXPECT_EQ(dump_canonical(document["payload"]), R"({"n":18446744073709551616})");
    EXPECT_EQ(verify_document(parse_json(dump_compact_utf8(document)), public_pem), payload);
}

TEST(SignedDocumentTest, GeneratedKeysAreFreshPemPairs)
{
    const PemKeyPair first = generate_ed25519_keypair();
    const PemKeyPair second = generate_ed25519_keypair();
    EXPECT_TRUE(first.private_key_pem.starts_with("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_TRUE(first.public_key_pem.starts_with("-----BEGIN PUBLIC KEY-----\n"));
    EXPECT_NE(first.private_key_pem, second.private_key_pem);

    const Json payload = {{"installation_id", "abc"}};
    EXPECT_EQ(verify_document(sign_document(payload, first.private_key_pem), first.public_key_pem), payload);
    EXPECT_EQ(verify_outcome(sign_document(payload, first.private_key_pem), second.public_key_pem),
              "La firma digital no es valida");
}

TEST(SignedDocumentTest, RawKeysOfTheWrongSizeAreRefused)
{
    EXPECT_THROW((void)ed25519_public_key_pem_from_raw(Bytes(31, 1)), ValueError);
    EXPECT_THROW((void)ed25519_private_key_pem_from_raw(Bytes(33, 1)), ValueError);
    EXPECT_THROW((void)ed25519_sign({}, generate_x25519_keypair().private_key_pem), ValueError);
}

} // namespace
} // namespace velmora::domain
