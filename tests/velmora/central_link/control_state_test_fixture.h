/*
 * Supplies what tests of the control state service run on: a transport that answers from fields
 * the test sets, and a gtest fixture that wires the service to repositories over one test
 * database. The fixture signs payloads with a key pair generated for each test and gives its
 * default service the public half. Database, repositories, clock and service are members of one
 * object, so a test can change stored state or time around a service that already exists.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "manual_clock.h"
#include "test_database.h"
#include "velmora/central_link/central_transport.h"
#include "velmora/central_link/control_state_service.h"
#include "velmora/domain/password_hash.h"
#include "velmora/domain/signed_document.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/control_state_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/persistence/repositories/recovery_grant_repository.h"
#include "velmora/persistence/repositories/security_repository.h"
#include "velmora/persistence/repositories/update_offer_repository.h"
#include "velmora/persistence/repositories/user_repository.h"

namespace velmora::central_link::test_fixture {

inline constexpr const char* kInstallationId = "inst-1";

/// "YYYY-MM-DDTHH:MM:SSZ".
inline std::string protocol_time(const domain::LocalDateTime& utc)
{
    // Appends the Z without converting anything, so the caller must pass a time that is already
    // UTC.
    return domain::format_iso_seconds(utc) + "Z";
}

/// Hands out a document set by the test, by fetch or by long poll, and counts the calls.
class ScriptedTransport final : public ControlStateTransport
{
public:
    domain::Json fetch(const std::string&) override
    {
        // Counted before the throws below, so a cancelled or failed attempt still shows in the
        // count.
        ++fetches;
        // Tested before failure, so cancellation wins when a test sets both.
        if (cancelled) {
            throw infrastructure::HttpCancelledError("La comunicacion con el servidor fue cancelada");
        }
        if (failure) {
            throw domain::ConnectionError(*failure);
        }
        return document;
    }
    bool offers_wait() const override
    {
        return has_wait;
    }
    // Answers at once instead of blocking, and keeps the revision and seconds it was given for the
    // test to inspect. It looks at neither cancelled nor failure; those act on fetch alone.
    ControlStateWaitAnswer wait(const std::string&, const std::optional<std::string>& after, int seconds) override
    {
        ++waits;
        last_after = after;
        last_wait = seconds;
        return {document, revision};
    }

    domain::Json document;
    bool has_wait = false;
    std::optional<std::string> revision;
    std::optional<std::string> failure;
    /// Plays the program closing while the request waits.
    bool cancelled = false;
    int fetches = 0;
    int waits = 0;
    std::optional<std::string> last_after;
    int last_wait = 0;
};

/// A migrated database with this installation's identity, the vendor key, a clock at 2025-03-01 13:00 UTC and the
/// service over the real repositories.
class ControlStateFixture : public ::testing::Test
{
protected:
    ControlStateFixture()
    {
        // The default member initialisers have already run here, so m_service exists before the
        // clock is set and the identity is stored.
        m_clock->set_wall_utc(m_now);
        (void)m_installation.create_installation(kInstallationId, "installation-public-key");
    }

    // The key is optional so that a test can build a further service with another key, or none,
    // over the same repositories and clock.
    std::unique_ptr<ControlStateService> make_service(std::optional<std::string> vendor_key)
    {
        return std::make_unique<ControlStateService>(
            ControlStateStores{m_installation, m_control, m_updates, m_grants, m_audit, m_users, &m_security},
            [](std::string_view password) {
                return domain::hash_password(password, {1024, 8, 1});
            },
            std::move(vendor_key),
            m_clock);
    }

    domain::Json sign(const domain::Json& payload) const
    {
        return domain::sign_document(payload, m_vendor.private_key_pem);
    }

    test::TestDatabase m_database;
    persistence::SessionFactory m_factory = m_database.session_factory();
    persistence::InstallationIdentityRepository m_installation{m_factory};
    persistence::ControlStateRepository m_control{m_factory};
    persistence::UpdateOfferRepository m_updates{m_factory};
    persistence::RecoveryGrantRepository m_grants{m_factory};
    persistence::AuditRepository m_audit{m_factory};
    persistence::UserRepository m_users{m_factory, m_database.folder()};
    persistence::SecurityRepository m_security{m_factory};
    domain::PemKeyPair m_vendor = domain::generate_ed25519_keypair();
    domain::LocalDateTime m_now = domain::make_date_time(2025, 3, 1, 13, 0);
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>();
    // Must stay the last member: initialisation follows declaration order, and make_service reads
    // the repositories, the vendor key and the clock declared above.
    std::unique_ptr<ControlStateService> m_service = make_service(m_vendor.public_key_pem);
};

} // namespace velmora::central_link::test_fixture
