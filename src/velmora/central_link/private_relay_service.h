#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/domain/json.h"

namespace velmora::central_link {

class PrivateRelayTransport;

inline constexpr const char* kRelayPurposeUnsupportedMessage = "El proposito del relay no es compatible";
inline constexpr const char* kRelayTransientFailureCode = "ONLINE_RELAY_TRANSIENT_FAILURE";
inline constexpr int kDefaultRelayLimit = 50;

/// The counts of one relay run: `processed` is the number of envelopes listed.
struct RelayRunResult
{
    int processed = 0;
    int accepted = 0;
    int rejected = 0;
    int failed = 0;

    bool operator==(const RelayRunResult&) const = default;
};

/// Opens the sealed envelopes that phones sent through the central relay, hands their signed content to the marking
/// authority by purpose and acknowledges each one: "ACCEPTED" (a state request with its sealed reply), "REJECTED"
/// for a refused envelope, or nothing for a transient failure (the database busy, the relay unreachable, a local
/// configuration error), so the relay offers it again. Keeps no state: build one per run with the key just loaded.
class PrivateRelayService
{
public:
    /// `encryption_private_key_pem`: the installation's X25519 key, unencrypted PKCS#8. Without a vendor key every
    /// envelope carrying a receipt is refused.
    PrivateRelayService(HybridAttendanceService& marking,
                        std::string encryption_private_key_pem,
                        std::optional<std::string> vendor_public_key_pem);

    /// Lists up to `limit` envelopes (a listing failure propagates before any is touched), opens them and checks
    /// the phones' signatures in parallel, then handles them in the order received in one write transaction, each
    /// in a savepoint of its own, and acknowledges them only once it committed (none when the commit fails). A
    /// refused "REJECTED" acknowledgement ends the run with its failure; the envelopes after it stay pending.
    RelayRunResult run_once(PrivateRelayTransport& transport, int limit = kDefaultRelayLimit);

private:
    /// An opened envelope with its receipts and, for an online marking, its verified signature; or why it failed.
    struct PreparedEnvelope
    {
        std::string envelope_id;
        std::string installation_id;
        std::string purpose;
        domain::Json content;
        std::optional<domain::Json> integrity;
        std::optional<domain::Json> cloud;
        std::optional<VerifiedOnlineMarking> verified;
        std::exception_ptr failure;
    };

    /// What needs no stored marking: opening, receipts, the phone's signature. Refusals throw domain::ValueError.
    PreparedEnvelope prepare(const domain::Json& envelope) const;
    /// The reply to send with the "ACCEPTED" acknowledgement, if any. Refusals throw domain::ValueError.
    std::optional<domain::Json> store(const PreparedEnvelope& prepared);
    std::optional<domain::Json> trusted_receipt(const domain::Json& envelope,
                                                std::string_view member,
                                                std::string_view purpose,
                                                const char* no_vendor_key_message,
                                                const char* mismatch_message) const;

    HybridAttendanceService& m_marking;
    std::string m_encryption_private_key_pem;
    std::optional<std::string> m_vendor_public_key_pem;
};

} // namespace velmora::central_link
