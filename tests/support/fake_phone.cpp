#include "fake_phone.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

#include <openssl/evp.h>

#include "velmora/domain/base45.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/qr_transport.h"
#include "velmora/domain/sealed_envelope.h"
#include "velmora/domain/signed_document.h"
#include "velmora/domain/text.h"

namespace velmora::test {

namespace {

constexpr double kEarthRadiusMeters = 6371000.0;
constexpr const char* kCompactMembers[] = {"protocol_version",
                                           "token_id",
                                           "event_id",
                                           "installation_id",
                                           "employee_id",
                                           "device_id",
                                           "branch_id",
                                           "event_type",
                                           "occurred_at",
                                           "issued_at",
                                           "expires_at",
                                           "nonce",
                                           "challenge_id",
                                           "offline"};

domain::Bytes byte_run(std::uint8_t first)
{
    domain::Bytes bytes(32);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

domain::Bytes raw_public_key(int type, const domain::Bytes& seed)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(type, nullptr, seed.data(), seed.size()), &EVP_PKEY_free);
    domain::Bytes raw(32);
    std::size_t length = raw.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 || length != raw.size()) {
        throw std::runtime_error("fake phone: unusable key seed");
    }
    return raw;
}

double radians(double degrees)
{
    return degrees * M_PI / 180.0;
}

double degrees(double radians)
{
    return radians * 180.0 / M_PI;
}

} // namespace

domain::Bytes fake_phone_signing_seed()
{
    return byte_run(0x40);
}

domain::Bytes fake_phone_reply_seed()
{
    return byte_run(0x60);
}

std::string x25519_private_key_pem_from_seed(const domain::Bytes& seed)
{
    // PKCS#8 of an X25519 key is a fixed 16-byte header followed by the 32 raw bytes.
    static constexpr std::uint8_t kHeader[] = {
        0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x6e, 0x04, 0x22, 0x04, 0x20};
    domain::Bytes der;
    der.reserve(sizeof(kHeader) + seed.size());
    for (std::uint8_t byte : kHeader) {
        der.push_back(byte);
    }
    for (std::uint8_t byte : seed) {
        der.push_back(byte);
    }
    return "-----BEGIN PRIVATE KEY-----\n" + domain::base64_encode(der) + "\n-----END PRIVATE KEY-----\n";
}

domain::Bytes x25519_public_key_from_seed(const domain::Bytes& seed)
{
    return raw_public_key(EVP_PKEY_X25519, seed);
}

std::string phone_time(const domain::LocalDateTime& utc)
{
    return domain::format_iso(utc) + "Z";
}

FakePhone::FakePhone(FakePhoneIdentity identity, domain::Bytes signing_seed, domain::Bytes reply_seed)
    : m_identity(std::move(identity))
    , m_private_key_pem(domain::ed25519_private_key_pem_from_raw(signing_seed))
    , m_public_key_raw(raw_public_key(EVP_PKEY_ED25519, signing_seed))
    , m_reply_private_key_pem(x25519_private_key_pem_from_seed(reply_seed))
    , m_reply_public_key_raw(x25519_public_key_from_seed(reply_seed))
{
    m_public_key_pem = domain::ed25519_public_key_pem_from_raw(m_public_key_raw);
}

std::string FakePhone::public_key_base64url() const
{
    return domain::base64url_encode(m_public_key_raw);
}

std::string FakePhone::reply_public_key_base64url() const
{
    return domain::base64url_encode(m_reply_public_key_raw);
}

domain::Json FakePhone::sign(const domain::Json& payload) const
{
    return domain::sign_document(payload, m_private_key_pem);
}

int FakePhone::next_number()
{
    return ++m_issued;
}

std::string FakePhone::nonce_for(int number) const
{
    return domain::base64url_encode(domain::sha256(m_identity.device_id + ":" + std::to_string(number)));
}

domain::Json FakePhone::qr_payload(const domain::Json& challenge,
                                   std::string_view event_type,
                                   const domain::LocalDateTime& now_utc,
                                   int lifetime_seconds)
{
    const int number = next_number();
    const std::string suffix = m_identity.device_id + "-" + std::to_string(number);
    return domain::Json{{"protocol_version", 1},
                        {"token_id", "tok-" + suffix},
                        {"event_id", "evt-" + suffix},
                        {"installation_id", m_identity.installation_id},
                        {"employee_id", m_identity.employee_id},
                        {"device_id", m_identity.device_id},
                        {"branch_id", challenge.at("branch_id")},
                        {"event_type", event_type},
                        {"occurred_at", phone_time(now_utc)},
                        {"issued_at", phone_time(now_utc)},
                        {"expires_at", phone_time(domain::add_seconds(now_utc, lifetime_seconds))},
                        {"nonce", challenge.at("nonce")},
                        {"challenge_id", challenge.at("challenge_id")},
                        {"offline", true}};
}

std::string FakePhone::q2_text(const domain::Json& signed_document)
{
    domain::Json list = domain::Json::array();
    for (const char* member : kCompactMembers) {
        list.push_back(signed_document.at("payload").value(member, domain::Json()));
    }
    list.push_back(signed_document.at("signature"));
    const std::string text = domain::dump_compact_ascii(list);
    return "Q2:" + domain::base45_encode(domain::zlib_compress(domain::to_bytes(text)));
}

std::string FakePhone::q1_text(const domain::Json& signed_document)
{
    const std::string text = domain::dump_compact_ascii(signed_document);
    return "Q1:" + domain::base45_encode(domain::zlib_compress(domain::to_bytes(text)));
}

domain::Json FakePhone::wrapped_document(const domain::Json& signed_document)
{
    const std::string text = domain::dump_compact_ascii(signed_document);
    return domain::Json{{"f", "Q1"}, {"d", domain::base64url_encode(domain::zlib_compress(domain::to_bytes(text)))}};
}

std::string FakePhone::plain_text(const domain::Json& signed_document)
{
    return domain::dump_compact_ascii(signed_document);
}

std::vector<std::string> FakePhone::frames(const std::string& text, int count)
{
    const std::size_t size = (text.size() + count - 1) / count;
    std::vector<std::string> chunks;
    for (std::size_t start = 0; start < text.size(); start += size) {
        chunks.push_back(text.substr(start, size));
    }
    const std::string checksum = domain::qr_answer_checksum(text);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        out.push_back("M1:" + checksum + ":" + std::to_string(i + 1) + ":" + std::to_string(chunks.size()) + ":" +
                      chunks[i]);
    }
    return out;
}

LocationSample FakePhone::sample_at(double centre_latitude,
                                    double centre_longitude,
                                    double distance_meters,
                                    double bearing_degrees,
                                    double accuracy_meters,
                                    const domain::LocalDateTime& captured_at)
{
    const double phi = radians(centre_latitude);
    const double lambda = radians(centre_longitude);
    const double delta = distance_meters / kEarthRadiusMeters;
    const double theta = radians(bearing_degrees);
    const double phi2 = std::asin(std::sin(phi) * std::cos(delta) + std::cos(phi) * std::sin(delta) * std::cos(theta));
    const double lambda2 = lambda + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi),
                                               std::cos(delta) - std::sin(phi) * std::sin(phi2));
    return LocationSample{degrees(phi2), degrees(lambda2), accuracy_meters, captured_at, false};
}

domain::Json FakePhone::online_payload(std::string_view event_type,
                                       const domain::LocalDateTime& now_utc,
                                       const std::vector<LocationSample>& samples,
                                       int lifetime_seconds)
{
    const int number = next_number();
    const std::string suffix = m_identity.device_id + "-" + std::to_string(number);
    domain::Json listed = domain::Json::array();
    for (const auto& sample : samples) {
        listed.push_back(domain::Json{{"latitude", sample.latitude},
                                      {"longitude", sample.longitude},
                                      {"accuracy_meters", sample.accuracy_meters},
                                      {"captured_at", phone_time(sample.captured_at)},
                                      {"is_mocked", sample.is_mocked},
                                      {"is_simulated_by_software", false}});
    }
    return domain::Json{{"protocol_version", 1},
                        {"purpose", "ONLINE_ATTENDANCE"},
                        {"event_id", "evt-" + suffix},
                        {"token_id", "tok-" + suffix},
                        {"installation_id", m_identity.installation_id},
                        {"device_id", m_identity.device_id},
                        {"employee_id", m_identity.employee_id},
                        {"branch_id", m_identity.branch_id},
                        {"event_type", event_type},
                        {"occurred_at", phone_time(now_utc)},
                        {"issued_at", phone_time(now_utc)},
                        {"expires_at", phone_time(domain::add_seconds(now_utc, lifetime_seconds))},
                        {"nonce", nonce_for(number)},
                        {"location_evidence", {{"samples", std::move(listed)}}}};
}

domain::Json FakePhone::state_request_payload(const domain::LocalDateTime& now_utc, int lifetime_seconds)
{
    const int number = next_number();
    return domain::Json{{"protocol_version", 1},
                        {"purpose", "MOBILE_ATTENDANCE_STATE_REQUEST"},
                        {"request_id", "req-" + m_identity.device_id + "-" + std::to_string(number)},
                        {"installation_id", m_identity.installation_id},
                        {"device_id", m_identity.device_id},
                        {"employee_id", m_identity.employee_id},
                        {"branch_id", m_identity.branch_id},
                        {"nonce", nonce_for(number)},
                        {"issued_at", phone_time(now_utc)},
                        {"expires_at", phone_time(domain::add_seconds(now_utc, lifetime_seconds))},
                        {"reply_public_key_base64", reply_public_key_base64url()}};
}

domain::Json FakePhone::sealed_state_request(const domain::Json& signed_request,
                                             std::string_view installation_public_key_pem,
                                             std::string_view envelope_id) const
{
    return domain::seal_json(signed_request,
                             installation_public_key_pem,
                             envelope_id,
                             m_identity.installation_id,
                             "MOBILE_ATTENDANCE_STATE_REQUEST");
}

domain::Json FakePhone::open_reply(const domain::Json& envelope) const
{
    return domain::open_json(envelope, m_reply_private_key_pem);
}

bool FakePhone::reply_reveals_reply_key(const domain::Json& envelope) const
{
    const std::string plaintext = domain::dump_canonical(open_reply(envelope));
    const std::string raw(m_reply_public_key_raw.begin(), m_reply_public_key_raw.end());
    std::string padded = domain::base64_encode(m_reply_public_key_raw);
    std::string unpadded = padded.substr(0, padded.find('='));
    const std::string pem = domain::x25519_public_key_pem_from_raw(m_reply_public_key_raw);
    const std::string pem_body = pem.substr(pem.find('\n') + 1, pem.find("\n-----END") - pem.find('\n') - 1);
    for (const std::string& form : {raw,
                                    padded,
                                    unpadded,
                                    domain::base64url_encode(m_reply_public_key_raw),
                                    domain::to_hex(m_reply_public_key_raw),
                                    domain::to_upper_ascii(domain::to_hex(m_reply_public_key_raw)),
                                    pem_body}) {
        if (plaintext.find(form) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace velmora::test
