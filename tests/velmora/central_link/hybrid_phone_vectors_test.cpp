/*
 * Checks the fake phone and the domain decoders against a JSON file of known results. The fixture
 * loads the file for each test and gives the phone the identity recorded in it. The tests then
 * rebuild the same documents at the recorded times and compare keys, canonical text, signatures
 * and QR forms. Where content arrives encoded or sealed, it is read back with the domain functions
 * and compared after decoding. Equality of signatures relies on signing being deterministic: the
 * same seed and payload must give the same signature.
 */
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fake_phone.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"
#include "velmora/domain/qr_transport.h"
#include "velmora/domain/sealed_envelope.h"
#include "velmora/domain/signed_document.h"

// The test phone against vectors that tools/vectors/phone_vectors.py made with another implementation of the same
// wire formats, so the phone side of the marking tests is not only checked against itself.
namespace velmora::test {
namespace {

using domain::Json;

// The path is a macro that the build has to define. A file that cannot be opened yields an empty
// text, so the trouble shows up in parse_json and not at the open.
Json vectors()
{
    std::ifstream file(VELMORA_PHONE_VECTORS);
    std::stringstream text;
    text << file.rdbuf();
    return domain::parse_json(text.str());
}

// Reads two digits per byte, so "0aff" becomes 0x0a and 0xff. An empty text gives no bytes, a
// leftover odd digit is ignored, and a pair such as "zz" makes std::stoi throw.
domain::Bytes from_hex(const std::string& hex)
{
    domain::Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// For vector times that are known to parse: the result is dereferenced directly.
domain::LocalDateTime utc(const Json& text)
{
    return *domain::parse_date_time_utc(text.get<std::string>());
}

class PhoneVectorsTest : public ::testing::Test
{
protected:
    // The order of these three members matters: m_device refers into m_vectors, and identity()
    // reads m_device while m_phone is being constructed.
    Json m_vectors = vectors();
    const Json& m_device = m_vectors.at("device");
    FakePhone m_phone{identity()};

    FakePhoneIdentity identity() const
    {
        FakePhoneIdentity identity;
        identity.device_id = m_device.at("device_id");
        identity.employee_id = m_device.at("employee_id");
        identity.installation_id = m_device.at("installation_id");
        identity.branch_id = m_device.at("branch_id");
        return identity;
    }
};

TEST_F(PhoneVectorsTest, KeysComeFromTheSameSeeds)
{
    // If a seed differs, the keys below and the signatures in the other tests differ too, so this
    // is the failure to look at first.
    EXPECT_EQ(domain::to_hex(fake_phone_signing_seed()), m_device.at("signing_seed_hex"));
    EXPECT_EQ(domain::to_hex(fake_phone_reply_seed()), m_device.at("reply_seed_hex"));
    EXPECT_EQ(m_phone.public_key_base64url(), m_device.at("public_key_base64url"));
    EXPECT_EQ(m_phone.public_key_pem(), m_device.at("public_key_pem"));
    EXPECT_EQ(m_phone.reply_public_key_base64url(), m_device.at("reply_public_key_base64url"));
    const Json& installation = m_vectors.at("installation");
    // The PEM is derived from the recorded seed, which ties this private key to the public key
    // that the envelope test derives from the same seed.
    EXPECT_EQ(x25519_private_key_pem_from_seed(from_hex(installation.at("encryption_seed_hex"))),
              installation.at("encryption_private_key_pem"));
}

TEST_F(PhoneVectorsTest, QrAnswerIsTheSameInEveryForm)
{
    const Json& qr = m_vectors.at("qr");
    const Json& expected = qr.at("document");
    const Json payload = m_phone.qr_payload(qr.at("challenge"), "CLOCK_IN", utc(qr.at("now")));
    // Comparing the canonical text before the signature makes a wrong payload visible as text,
    // where a differing signature alone would not show what changed.
    EXPECT_EQ(domain::dump_canonical(payload), qr.at("canonical"));
    const Json document = m_phone.sign(payload);
    EXPECT_EQ(document.at("signature"), expected.at("signature"));

    const std::string q2 = FakePhone::q2_text(document);
    EXPECT_EQ(q2, qr.at("q2_text"));
    // The frames are wrapped in a Json array so that their number, order and text are compared at
    // once.
    EXPECT_EQ(Json(FakePhone::frames(q2, 3)), qr.at("q2_frames_3"));
    EXPECT_EQ(FakePhone::q1_text(document), qr.at("q1_text"));
    EXPECT_EQ(FakePhone::wrapped_document(document), qr.at("wrapped"));
    EXPECT_EQ(FakePhone::plain_text(document), qr.at("plain_text"));

    // The other implementation's texts read back, through the camera's decoding, as the signed document.
    domain::QrFrameAssembler assembler;
    std::optional<std::string> joined;
    for (const auto& frame : qr.at("q2_frames_3")) {
        // Overwritten on each frame, so what counts is the state after the last one, when the
        // assembler must hold the complete text.
        joined = assembler.add(frame.get<std::string>()).text;
    }
    ASSERT_TRUE(joined.has_value());
    for (const std::string& text :
         {*joined, qr.at("q1_text").get<std::string>(), qr.at("plain_text").get<std::string>()}) {
        SCOPED_TRACE(text.substr(0, 3));
        // Both sides go through the canonical form, so differences in layout between the QR forms
        // do not matter, only content.
        EXPECT_EQ(domain::dump_canonical(domain::decode_camera_qr_text(text)), domain::dump_canonical(expected));
    }
    EXPECT_EQ(domain::decode_camera_qr_document(qr.at("wrapped")), expected);
    // Verification hands back the payload, so this shows both that the recorded signature holds
    // under the phone's key and what it covers.
    EXPECT_EQ(domain::verify_document(expected, m_phone.public_key_pem()), expected.at("payload"));
}

TEST_F(PhoneVectorsTest, OnlineMarkingPlacesAndSignsItsSamplesAlike)
{
    const Json& online = m_vectors.at("online");
    const double latitude = online.at("centre").at(0);
    const double longitude = online.at("centre").at(1);
    for (const auto& placement : online.at("placements")) {
        SCOPED_TRACE(domain::dump_compact_ascii(placement));
        const auto sample = FakePhone::sample_at(
            latitude, longitude, placement.at("distance"), placement.at("bearing"), 10.0, utc(online.at("now")));
        // The tolerance of 1e-12 degrees is about a tenth of a micrometre on the ground. It
        // absorbs rounding in the last digits of the trigonometry and nothing more.
        EXPECT_NEAR(sample.latitude, placement.at("latitude").get<double>(), 1e-12);
        EXPECT_NEAR(sample.longitude, placement.at("longitude").get<double>(), 1e-12);
    }

    const Json& expected = online.at("document");
    std::vector<LocationSample> samples;
    for (const auto& listed : expected.at("payload").at("location_evidence").at("samples")) {
        // The samples are taken from the recorded document and not from sample_at(), because the
        // text and signature below must match exactly and a rounding difference in a coordinate
        // would change them.
        samples.push_back({listed.at("latitude"),
                           listed.at("longitude"),
                           listed.at("accuracy_meters"),
                           utc(listed.at("captured_at"))});
    }
    const Json document = m_phone.sign(m_phone.online_payload("CLOCK_IN", utc(online.at("now")), samples));
    EXPECT_EQ(domain::dump_canonical(document.at("payload")), domain::dump_canonical(expected.at("payload")));
    EXPECT_EQ(document.at("signature"), expected.at("signature"));
}

TEST_F(PhoneVectorsTest, StateRequestAndReplyCrossTheEnvelopeBothWays)
{
    const Json& request = m_vectors.at("state_request");
    const Json document = m_phone.sign(m_phone.state_request_payload(utc(request.at("now"))));
    EXPECT_EQ(document.at("signature"), request.at("document").at("signature"));

    const std::string installation_key = m_vectors.at("installation").at("encryption_private_key_pem");
    // First direction: an envelope sealed by the other implementation is opened with the
    // installation's private key.
    EXPECT_EQ(domain::dump_canonical(domain::open_json(request.at("envelope"), installation_key)),
              domain::dump_canonical(request.at("document")));
    // Derived from the same seed as the private key above, so what the phone seals for it can be
    // opened with installation_key.
    const auto installation_public = domain::x25519_public_key_pem_from_raw(
        x25519_public_key_from_seed(from_hex(m_vectors.at("installation").at("encryption_seed_hex"))));
    const Json sealed = m_phone.sealed_state_request(document, installation_public, "req-env-1");
    // The phone's own envelope is judged by what it opens to, not by comparing its bytes with the
    // recorded one.
    EXPECT_EQ(domain::dump_canonical(domain::open_json(sealed, installation_key)),
              domain::dump_canonical(request.at("document")));

    const Json& reply = m_vectors.at("state_reply");
    // The way back: a recorded reply is opened by the phone itself.
    EXPECT_EQ(domain::dump_canonical(m_phone.open_reply(reply.at("envelope"))),
              domain::dump_canonical(reply.at("content")));
}

} // namespace
} // namespace velmora::test
