#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/bytes.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"

namespace velmora::test {

/// The seeds a FakePhone uses unless told otherwise; tools/vectors/phone_vectors.py uses the same ones.
domain::Bytes fake_phone_signing_seed();
domain::Bytes fake_phone_reply_seed();

/// PKCS#8 PEM of an X25519 private key from its 32 raw bytes (the installation's key in tests).
std::string x25519_private_key_pem_from_seed(const domain::Bytes& seed);
/// The raw 32-byte public half of an X25519 private key given by its seed.
domain::Bytes x25519_public_key_from_seed(const domain::Bytes& seed);

/// "YYYY-MM-DDTHH:MM:SS[.ffffff]Z", as a phone writes protocol times.
std::string phone_time(const domain::LocalDateTime& utc);

/// Who the phone is. `device_kind` is the platform text it enrols with.
struct FakePhoneIdentity
{
    std::string device_id = "phone-1";
    std::int64_t employee_id = 0;
    std::string installation_id = "inst-1";
    std::string branch_id = "B1";
    std::string device_kind = "ANDROID";
};

/// One location fix as a phone reports it.
struct LocationSample
{
    double latitude = 0.0;
    double longitude = 0.0;
    double accuracy_meters = 10.0;
    domain::LocalDateTime captured_at;
    bool is_mocked = false;
};

/// Plays an enrolled phone in tests: an Ed25519 device key and an X25519 reply key from fixed seeds, payloads built
/// as a phone builds them (one-time token, event and request ids numbered per phone: "tok-<device>-<n>"), signed
/// documents, the QR forms a kiosk camera reads, online markings with location samples, and sealed state requests.
/// Payload builders return the payload unsigned so a test can change a member and sign it with `sign`.
class FakePhone
{
public:
    explicit FakePhone(FakePhoneIdentity identity,
                       domain::Bytes signing_seed = fake_phone_signing_seed(),
                       domain::Bytes reply_seed = fake_phone_reply_seed());

    const FakePhoneIdentity& identity() const
    {
        return m_identity;
    }
    /// The raw Ed25519 public key as base64url without padding, as the phone sends it at enrolment.
    std::string public_key_base64url() const;
    const std::string& public_key_pem() const
    {
        return m_public_key_pem;
    }
    /// The raw X25519 reply key as base64url without padding.
    std::string reply_public_key_base64url() const;

    domain::Json sign(const domain::Json& payload) const;

    // QR answers to a station challenge: the 14 members of the compact form, in its order.
    domain::Json qr_payload(const domain::Json& challenge,
                            std::string_view event_type,
                            const domain::LocalDateTime& now_utc,
                            int lifetime_seconds = 30);
    /// "Q2:" + base45 of the zlib stream of the compact list (payload values in order, then the signature).
    static std::string q2_text(const domain::Json& signed_document);
    /// "Q1:" + base45 of the zlib stream of the document.
    static std::string q1_text(const domain::Json& signed_document);
    /// {"f": "Q1", "d": base64url of the zlib stream of the document}.
    static domain::Json wrapped_document(const domain::Json& signed_document);
    static std::string plain_text(const domain::Json& signed_document);
    /// The text cut into `count` "M1:" frames of nearly equal size, in order.
    static std::vector<std::string> frames(const std::string& text, int count);

    // Online markings with location evidence.
    /// A fix `distance_meters` from the centre along `bearing_degrees` (0 north, 90 east), on the same sphere the
    /// distance check uses.
    static LocationSample sample_at(double centre_latitude,
                                    double centre_longitude,
                                    double distance_meters,
                                    double bearing_degrees,
                                    double accuracy_meters,
                                    const domain::LocalDateTime& captured_at);
    domain::Json online_payload(std::string_view event_type,
                                const domain::LocalDateTime& now_utc,
                                const std::vector<LocationSample>& samples,
                                int lifetime_seconds = 60);

    // State requests.
    domain::Json state_request_payload(const domain::LocalDateTime& now_utc, int lifetime_seconds = 60);
    /// The signed request sealed to the installation's X25519 public key (PEM).
    domain::Json sealed_state_request(const domain::Json& signed_request,
                                      std::string_view installation_public_key_pem,
                                      std::string_view envelope_id) const;
    /// Opens a reply sealed to the phone's reply key.
    domain::Json open_reply(const domain::Json& envelope) const;
    /// Opens a reply and looks through its plaintext (the canonical bytes that were sealed) for the phone's reply
    /// key in any usual form: raw, base64 with or without padding, base64url, hex, PEM.
    bool reply_reveals_reply_key(const domain::Json& envelope) const;

private:
    int next_number();
    std::string nonce_for(int number) const;

    FakePhoneIdentity m_identity;
    std::string m_private_key_pem;
    std::string m_public_key_pem;
    domain::Bytes m_public_key_raw;
    std::string m_reply_private_key_pem;
    domain::Bytes m_reply_public_key_raw;
    int m_issued = 0;
};

} // namespace velmora::test
