/*
 * Gives account tests a database, the repositories over it and an AuthService whose time is set by
 * hand. The constructor builds m_auth with a security repository and a master key; make_service
 * builds further instances with either left out, over the same data and clock. A test acts through
 * a service, moves time with advance, and then reads the stored rows with audit and
 * revoke_reasons.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manual_clock.h"
#include "test_database.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/security_repository.h"
#include "velmora/persistence/repositories/user_repository.h"

namespace velmora::test {

/// A migrated database with the account services over it, on clocks the tests move by hand.
class AccountServicesTest : public ::testing::Test
{
protected:
    using AuditService = application::AuditService;
    using AuthService = application::AuthService;
    using AuthServiceOptions = application::AuthServiceOptions;
    using Json = domain::Json;
    using UserAccount = application::UserAccount;

    static constexpr const char* kPassword = "Clave-Segura 1";
    static constexpr const char* kMasterKey = "AAUIAtANDqtOTPzRFC1OWrPPAwXKESOQNOeeKrhjHt1=";
    static constexpr const char* kInvalid = "Usuario o contraseña inválidos";
    static constexpr const char* kMfaInvalid = "El codigo MFA no es valido";

    // Turns the outcome of a call into text that one expectation can compare: the message of the
    // exception, or "no error" if the call returns. Something thrown that does not derive from
    // std::exception passes through.
    template <class Call>
    static std::string error_of(Call&& call)
    {
        try {
            call();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }

    // For 30 the text ends in "en 30 segundos".
    static std::string wait_message(int seconds)
    {
        return "Demasiados intentos. Intente nuevamente en " + std::to_string(seconds) + " segundos";
    }

    // The optional fields are empty where the column is null.
    struct AuditRow
    {
        std::optional<std::int64_t> actor;
        std::string entity_type;
        std::optional<std::string> entity_id;
        Json details;
    };

    AccountServicesTest()
    {
        m_auth = make_service(true, kMasterKey);
    }
    // The options carry a raw pointer to m_security, so a service must not outlive the fixture. A
    // null pointer or an empty key builds one without that part.
    std::unique_ptr<AuthService> make_service(bool with_security, std::optional<std::string> master_key)
    {
        AuthServiceOptions options;
        options.clock = m_clock;
        options.security_repository = with_security ? &m_security : nullptr;
        options.mfa_master_key = std::move(master_key);
        options.password_hash_parameters = {16, 1, 1};
        return std::make_unique<AuthService>(m_users, m_audit, options);
    }

    void advance(double seconds)
    {
        m_clock->advance_seconds(seconds);
    }

    /// The wall time as the services store it: naive UTC.
    domain::LocalDateTime wall() const
    {
        return support::utc_date_time(m_clock->wall_now());
    }

    std::int64_t unix_now() const
    {
        return support::unix_seconds(m_clock->wall_now());
    }

    std::vector<AuditRow> audit(const std::string& action) const
    {
        auto session = m_factory.open();
        auto row = session.query(
            "SELECT actor_user_id, entity_type, entity_id, metadata_json FROM audit_log WHERE action = ? ORDER BY id",
            action);
        std::vector<AuditRow> rows;
        while (row.step()) {
            // Columns are read by position from 0, so this order has to follow both the SELECT
            // list and the fields of AuditRow.
            rows.push_back({row.column_optional_int64(0),
                            row.column_text(1),
                            row.column_optional_text(2),
                            domain::parse_json(row.column_text(3))});
        }
        return rows;
    }

    // Holds one element per session of the user, empty where no reason is stored, so its size is
    // also the number of sessions.
    std::vector<std::optional<std::string>> revoke_reasons(std::int64_t user_id) const
    {
        auto session = m_factory.open();
        auto row = session.query("SELECT revoke_reason FROM sessions WHERE user_id = ? ORDER BY id", user_id);
        std::vector<std::optional<std::string>> reasons;
        while (row.step()) {
            reasons.push_back(row.column_optional_text(0));
        }
        return reasons;
    }

    UserAccount admin()
    {
        // Both names are passed with outer spaces, which a test has to bear in mind when it
        // compares them with what was stored.
        return m_auth->create_initial_admin(" Ana.Perez ", " Ana Pérez ", kPassword);
    }

    // The order of these members matters: each is initialised from ones above it, and destruction
    // runs in reverse, so m_auth goes first and the database last.
    TestDatabase m_db;
    persistence::SessionFactory m_factory = m_db.session_factory();
    persistence::UserRepository m_users{m_factory, m_db.folder()};
    persistence::AuditRepository m_audit_repository{m_factory};
    AuditService m_audit{m_audit_repository};
    persistence::SecurityRepository m_security{m_factory};
    // Shared by the services that make_service builds, so one advance moves time for them all. The
    // wall clock starts at 1234567890 Unix seconds, which is 2009-02-13 23:31:30 UTC, and the
    // monotonic clock at 1000 seconds.
    std::shared_ptr<ManualClock> m_clock = [] {
        auto clock = std::make_shared<ManualClock>();
        clock->set_monotonic(std::chrono::steady_clock::time_point(std::chrono::seconds(1000)));
        clock->set_wall(std::chrono::system_clock::time_point(std::chrono::seconds(1'234'567'890)));
        return clock;
    }();
    std::unique_ptr<AuthService> m_auth;
};

} // namespace velmora::test
