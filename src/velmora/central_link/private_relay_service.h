#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/json.h"

namespace velmora::central_link {

class HybridAttendanceService;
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

    /// Lists up to `limit` envelopes (a listing failure propagates before any is touched) and handles them in the
    /// order received. A refused "REJECTED" acknowledgement ends the run with its failure; the envelopes after it
    /// stay pending at the relay.
    RelayRunResult run_once(PrivateRelayTransport& transport, int limit = kDefaultRelayLimit);

private:
    /// The reply to send with the "ACCEPTED" acknowledgement, if any. Refusals throw domain::ValueError.
    std::optional<domain::Json> handle(const domain::Json& envelope);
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
