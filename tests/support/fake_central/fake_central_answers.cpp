/*
 * Builds the JSON values that the fake service stores or signs, without locking, saving or signing
 * them here. The record for a new installation is what the route handlers later read and change,
 * and the control state payload copies part of such a record. Each payload takes its start and
 * expiry from the one `now` the caller passes, so the two times cannot drift apart.
 */
#include "fake_central_answers.h"

#include "velmora/domain/crypto.h"
#include "velmora/support/clock.h"

namespace velmora::test::fake_central {

domain::LocalDateTime utc_now()
{
    return support::utc_date_time(std::chrono::system_clock::now());
}

// The "Z" is appended without any conversion, so the caller must already hold UTC; a local time
// would be mislabelled.
std::string protocol_time(const domain::LocalDateTime& utc)
{
    return domain::format_iso_seconds(utc) + "Z";
}

// Revision 1 matches the "1" that the long poll reports for an installation with no record yet, so
// creating the record does not look like a change.
domain::Json new_installation_state()
{
    return domain::Json{{"revision", 1},
                        {"messages", domain::Json::array()},
                        {"geofences", domain::Json::object()},
                        {"updates", domain::Json::array()},
                        {"report_requests", domain::Json::array()},
                        {"windows_users", domain::Json::object()},
                        {"recovery_sessions", domain::Json::object()},
                        {"activations", domain::Json::array()},
                        {"enrollment_claims", domain::Json::array()},
                        {"completed_claims", domain::Json::object()},
                        {"relay_envelopes", domain::Json::array()},
                        {"relay_acks", domain::Json::object()},
                        {"relay_devices", domain::Json::array()},
                        {"attendance_policy", nullptr},
                        {"attendance_states", domain::Json::array()},
                        {"local_users", domain::Json::array()},
                        {"usage", nullptr},
                        {"report_outcomes", domain::Json::object()}};
}

domain::Json control_state_payload(const std::string& installation_id,
                                   const domain::Json& installation,
                                   const domain::LocalDateTime& now)
{
    // Geofences are stored by branch id but sent as a plain list, so the key is dropped here.
    domain::Json geofences = domain::Json::array();
    for (const auto& [branch_id, geofence] : installation["geofences"].items()) {
        geofences.push_back(geofence);
    }
    return domain::Json{{"protocol_version", 1},
                        {"installation_id", installation_id},
                        {"generated_at", protocol_time(now)},
                        {"expires_at", protocol_time(domain::add_minutes(now, 10))},
                        {"messages", installation["messages"]},
                        {"updates", installation["updates"]},
                        {"geofences", geofences},
                        {"report_requests", installation["report_requests"]}};
}

// The expiry is `now` plus the lifetime: 600 seconds from 10:00:00 gives 10:10:00. Every call
// makes a new grant id.
domain::Json recovery_grant_payload(const std::string& installation_id,
                                    const std::string& username,
                                    const domain::LocalDateTime& now,
                                    std::chrono::seconds lifetime)
{
    return domain::Json{{"purpose", "LOCAL_PASSWORD_RECOVERY"},
                        {"version", 1},
                        {"grant_id", domain::uuid4()},
                        {"username", username},
                        {"issued_at", protocol_time(now)},
                        {"expires_at", protocol_time(domain::add_seconds(now, lifetime.count()))},
                        {"installation_id", installation_id}};
}

std::string mask_email(const std::string& email)
{
    const auto at = email.find('@');
    // With no "@", or with "@" first, there is no leading letter to keep, so "abc" and "@x.com"
    // both become "***".
    if (email.empty() || at == std::string::npos || at == 0) {
        return email.empty() ? std::string() : "***";
    }
    return email.substr(0, 1) + "***" + email.substr(at);
}

} // namespace velmora::test::fake_central
