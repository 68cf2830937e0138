/*
 * Checks the refresh of the signed control state, from fetching or long polling through validation
 * to storing and auditing. Most tests script a transport with a signed document, refresh, and then
 * read the result, the tables and the audit log; one runs against a fake central over HTTP.
 * Payloads are stamped relative to m_now while the service reads m_clock, so tests control
 * validity by moving one against the other. The last stored state matters to the next refresh: a
 * repeat is not stored again and an older one is refused.
 */
#include "velmora/central_link/control_state_service.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "control_state_test_fixture.h"
#include "database_probe.h"
#include "error_text.h"
#include "fake_central.h"
#include "people_seed.h"
#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/central_link/control_state_checks.h"
#include "velmora/persistence/repositories/geofence_repository.h"

namespace velmora::central_link {
namespace {

using domain::add_minutes;
using domain::add_seconds;
using domain::Json;
using domain::LocalDateTime;
using test::count_rows;
using test_fixture::kInstallationId;
using test_fixture::protocol_time;
using test_fixture::ScriptedTransport;

class ControlStateServiceTest : public test_fixture::ControlStateFixture
{
protected:
    // The update carries its own signature, separate from that of the state around it, so a test
    // can put a foreign update into a properly signed state.
    Json manifest(const std::string& update_id, const std::string& private_key) const
    {
        return domain::sign_document(Json{{"update_id", update_id}, {"version", "2.0.0"}, {"channel", "stable"}},
                                     private_key);
    }

    // A state issued now, valid ten minutes, with one message, one geofence and one update offer.
    Json valid_payload() const
    {
        return Json{
            {"protocol_version", 1},
            {"installation_id", kInstallationId},
            {"generated_at", protocol_time(m_now)},
            {"expires_at", protocol_time(add_minutes(m_now, 10))},
            {"messages",
             Json::array({Json{{"message_id", "m1"},
                               {"severity", "INFO"},
                               {"title", "Aviso"},
                               {"body", "Mantenimiento"},
                               {"requires_ack", true},
                               {"created_at", protocol_time(m_now)}}})},
            {"updates", Json::array({manifest("u-1", m_vendor.private_key_pem)})},
            {"geofences",
             Json::array({Json{{"branch_id", "norte"},
                               {"latitude", 4.6},
                               {"longitude", -74.08},
                               {"radius_meters", 150},
                               {"max_accuracy_meters", 50}}})},
            {"report_requests",
             Json::array({Json{{"request_id", "r-1"}, {"from_date", "2025-02-01"}, {"to_date", "2025-02-28"}}})},
            {"mobile_client_code", "ACME"}};
    }

    // Signs after the payload has been edited, so a refusal comes from the rule under test and not
    // from a broken signature.
    ControlStateRefresh refresh_with(const Json& payload)
    {
        m_transport.document = sign(payload);
        return m_service->refresh(m_transport);
    }

    // Tests set what it answers (document, revision, failure, cancellation, long poll or not) and
    // read how often and with what arguments it was asked.
    ScriptedTransport m_transport;
};

TEST_F(ControlStateServiceTest, AValidSignedStateIsStoredAndAudited)
{
    const auto result = refresh_with(valid_payload());

    ASSERT_TRUE(result.refreshed) << result.error.value_or("");
    EXPECT_EQ(result.messages, 1);
    EXPECT_EQ(result.geofences, 1);
    EXPECT_EQ(result.updates, 1);
    // Report requests and the client code are handed back to the caller in the result.
    EXPECT_EQ(result.report_requests, valid_payload()["report_requests"]);
    EXPECT_EQ(result.mobile_client_code, "ACME");
    EXPECT_EQ(result.generated_at, "2025-03-01T13:00:00Z");
    // A plain fetch reports no revision; that comes with the long poll.
    EXPECT_FALSE(result.revision);
    EXPECT_EQ(m_transport.fetches, 1);

    EXPECT_EQ(count_rows(m_factory, "central_control_messages WHERE active = 1"), 1);
    EXPECT_EQ(count_rows(m_factory, "work_locations WHERE branch_id = 'norte'"), 1);
    EXPECT_EQ(count_rows(m_factory, "available_updates WHERE update_id = 'u-1' AND status = 'AVAILABLE'"), 1);
    const auto audits = test::audit_rows(m_factory, "CENTRAL_CONTROL_STATE_REFRESHED");
    ASSERT_EQ(audits.size(), 1U);
    EXPECT_EQ(audits[0].entity_type, "installation_identity");
    EXPECT_EQ(audits[0].entity_id, kInstallationId);
    // The refresh is not the act of a user, so the audit row has no actor.
    EXPECT_FALSE(audits[0].actor_user_id);
    EXPECT_EQ(domain::parse_json(audits[0].metadata_json.value_or("")),
              (Json{{"messages", 1}, {"geofences", 1}, {"updates", 1}}));

    const auto summary = m_service->get_summary();
    ASSERT_EQ(summary.messages.size(), 1U);
    EXPECT_TRUE(summary.messages[0].requires_ack);
    ASSERT_EQ(summary.updates.size(), 1U);
    // The manifest comes back as JSON equal to the signed one. Signing the same content again
    // gives the same signature, so it can be rebuilt for the comparison.
    EXPECT_EQ(summary.updates[0].signed_manifest, manifest("u-1", m_vendor.private_key_pem));
}

// Every row changes a valid state (or the clock) in one way; a refusal stores nothing and is audited with its text.
TEST_F(ControlStateServiceTest, ValidatesTheStateAtItsBoundaries)
{
    using Edit = std::function<void(Json&)>;
    // Captures by copy because the returned edit outlives this call. The key pointers refer to
    // string literals and stay valid.
    const auto geofence_member = [](const char* key, Json value) -> Edit {
        return [key, value](Json& p) {
            p["geofences"][0][key] = value;
        };
    };
    // Both ends are dates and the limit is 366 days apart. From 2024-01-01 to 2025-01-01 is
    // exactly 366, because 2024 is a leap year, and one more day is refused. A date-time counts by
    // its written date: 23:30-05:00 on 1 January is already the 2nd in UTC, yet a range ending on
    // the 1st is accepted.
    const auto report_range = [](const char* from, const char* to) -> Edit {
        return [from, to](Json& p) {
            p["report_requests"] = Json::array({Json{{"request_id", "r-2"}, {"from_date", from}, {"to_date", to}}});
        };
    };
    // The list's first item repeated up to `count` (only the size matters for the limit).
    const auto repeat_first = [](const char* key, std::size_t count) -> Edit {
        return [key, count](Json& p) {
            // Copied before the list is replaced, since the assignment below destroys the original
            // item.
            const Json first = p[key][0];
            p[key] = Json::array();
            for (std::size_t i = 0; i < count; ++i) {
                p[key].push_back(first);
            }
        };
    };
    // Counts from the issue time, which is m_now in the valid payload, and not from the time on
    // the clock.
    const auto valid_for = [this](int seconds) -> Edit {
        return [this, seconds](Json& p) {
            p["expires_at"] = protocol_time(add_seconds(m_now, seconds));
        };
    };
    struct Case
    {
        const char* name;
        Edit edit;
        // Moves the service's clock against the issue time; the payload itself keeps its stamps.
        int now_offset_seconds;
        const char* refusal; // null: accepted
    };
    // Validity must be longer than zero and at most 30 minutes: 1800 seconds pass, 1801 and 0 do
    // not.
    const char* kWindow = "La vigencia del estado central es invalida";
    // The valid payload lasts 600 seconds. It is accepted from 120 seconds before its issue, to
    // allow for clocks that differ, up to and including its expiry: -120 and 600 pass, -121 and
    // 601 fail.
    const char* kStale = "El estado central esta vencido o aun no es valido";
    // The limits themselves are allowed: a radius of 20100000 passes and half a metre more fails,
    // an accuracy of 500 passes and 501 fails. A radius of 4.9 is too small.
    const char* kLimits = "La geocerca contiene limites invalidos";
    const Case cases[] = {
        {"valid exactly 30 minutes", valid_for(30 * 60), 0, nullptr},
        {"valid 30 minutes 1 second", valid_for(30 * 60 + 1), 0, kWindow},
        {"expires when issued", valid_for(0), 0, kWindow},
        {"now 2 minutes before issue", {}, -120, nullptr},
        {"now 2 minutes 1 second before issue", {}, -121, kStale},
        {"now at expiry exactly", {}, 600, nullptr},
        {"now 1 second after expiry", {}, 601, kStale},
        {"report range 366 days", report_range("2024-01-01", "2025-01-01"), 0, nullptr},
        {"report range 367 days", report_range("2024-01-01", "2025-01-02"), 0, "Rango de informe fuera de limites"},
        {"report range backwards", report_range("2024-01-02", "2024-01-01"), 0, "Rango de informe fuera de limites"},
        {"report date-time counts by its date", report_range("2024-01-01T23:30:00-05:00", "2024-01-01"), 0, nullptr},
        {"report date unreadable", report_range("2024-01-01", "mañana"), 0, "Rango de informe invalido"},
        {"report request without id",
         [](Json& p) { p["report_requests"][0]["request_id"] = " "; },
         0,
         "Solicitud de informe invalida"},
        {"report requests not a list",
         [](Json& p) { p["report_requests"] = Json::object(); },
         0,
         "Solicitudes de informe invalidas"},
        {"radius 20100000", geofence_member("radius_meters", 20100000), 0, nullptr},
        {"radius 20100000.5", geofence_member("radius_meters", 20100000.5), 0, kLimits},
        {"radius 4.9", geofence_member("radius_meters", 4.9), 0, kLimits},
        {"accuracy 500", geofence_member("max_accuracy_meters", 500), 0, nullptr},
        {"accuracy 501", geofence_member("max_accuracy_meters", 501), 0, kLimits},
        {"latitude as numeric text", geofence_member("latitude", " 4.6 "), 0, nullptr},
        {"latitude as other text", geofence_member("latitude", "norte"), 0, "La geocerca contiene valores invalidos"},
        {"latitude infinite text", geofence_member("latitude", "inf"), 0, "La geocerca contiene valores no finitos"},
        {"latitude 90.5", geofence_member("latitude", 90.5), 0, "La geocerca contiene coordenadas invalidas"},
        {"longitude -180", geofence_member("longitude", -180), 0, nullptr},
        {"geofence without branch", geofence_member("branch_id", " "), 0, "La geocerca no identifica una sede"},
        {"geofences not a list", [](Json& p) { p["geofences"] = Json::object(); }, 0, "Geocercas invalidas"},
        {"missing updates and expiry",
         [](Json& p) {
             // Removed in one order and reported in another: a single message names both,
             // expires_at first.
             p.erase("updates");
             p.erase("expires_at");
         },
         0,
         "El estado central no contiene: expires_at, updates"},
        {"version 2",
         [](Json& p) { p["protocol_version"] = 2; },
         0,
         "El protocolo de estado central no es compatible (recibido 2; admitidos 1-1)"},
        {"another installation",
         [](Json& p) { p["installation_id"] = "inst-2"; },
         0,
         "El estado central pertenece a otra instalacion"},
        {"messages not a list", [](Json& p) { p["messages"] = "m1"; }, 0, "Mensajes o actualizaciones invalidos"},
        {"500 messages", repeat_first("messages", kMaxControlMessages), 0, nullptr},
        {"501 messages",
         repeat_first("messages", kMaxControlMessages + 1),
         0,
         "El estado central trae demasiados mensajes (maximo 500)"},
        {"2001 geofences",
         repeat_first("geofences", kMaxControlGeofences + 1),
         0,
         "El estado central trae demasiadas geocercas (maximo 2000)"},
        {"51 updates",
         repeat_first("updates", kMaxControlUpdates + 1),
         0,
         "El estado central trae demasiadas actualizaciones (maximo 50)"},
        {"101 report requests",
         repeat_first("report_requests", kMaxControlReportRequests + 1),
         0,
         "El estado central trae demasiadas solicitudes de informe (maximo 100)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row from a fresh valid state, so edits do not pile up. Accepted rows share
        // one issue time, and a state as old as the stored one is not refused for its age.
        Json payload = valid_payload();
        // Rows that move just the clock have an empty edit, and calling an empty std::function
        // would throw.
        if (c.edit) {
            c.edit(payload);
        }
        // Set from m_now and not advanced, so an offset does not carry over into the next row.
        m_clock->set_wall_utc(add_seconds(m_now, c.now_offset_seconds));
        // Earlier accepted rows have already stored an offer, so a refusal is checked against this
        // count and not against zero.
        const auto updates_before = count_rows(m_factory, "available_updates");
        const auto result = refresh_with(payload);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(result.refreshed) << result.error.value_or("");
            continue;
        }
        EXPECT_FALSE(result.refreshed);
        EXPECT_EQ(result.reason, kControlStateValidationFailed);
        EXPECT_EQ(result.error, c.refusal);
        const auto failures = test::audit_rows(m_factory, "CENTRAL_CONTROL_STATE_REFRESH_FAILED");
        // Must hold before back() is used below. The last failure is the one this row has just
        // caused.
        ASSERT_FALSE(failures.empty());
        EXPECT_EQ(domain::parse_json(failures.back().metadata_json.value_or(""))["error"], c.refusal);
        EXPECT_EQ(count_rows(m_factory, "available_updates"), updates_before);
    }
}

TEST_F(ControlStateServiceTest, OneBadlySignedUpdateRefusesTheWholeState)
{
    ASSERT_TRUE(refresh_with(valid_payload()).refreshed);
    // The state is still signed by the vendor; the second update alone carries a foreign
    // signature.
    const auto stranger = domain::generate_ed25519_keypair();
    Json payload = valid_payload();
    // Empty lists would withdraw the stored message and geofence if the state were applied in
    // part, so finding both still there proves that nothing was.
    payload["messages"] = Json::array();
    payload["geofences"] = Json::array();
    payload["updates"].push_back(manifest("u-2", stranger.private_key_pem));

    const auto result = refresh_with(payload);

    EXPECT_EQ(result.reason, kControlStateValidationFailed);
    EXPECT_EQ(result.error, "La firma digital no es valida");
    EXPECT_EQ(count_rows(m_factory, "central_control_messages WHERE active = 1"), 1) << "messages kept";
    EXPECT_EQ(count_rows(m_factory, "work_locations"), 1) << "geofences kept";
    EXPECT_EQ(count_rows(m_factory, "available_updates WHERE update_id = 'u-2'"), 0);

    // Correctly signed this time, but without an update id or channel, so it is refused for its
    // content and not for its signature.
    payload["updates"] = Json::array({sign(Json{{"version", "2.0.0"}})});
    EXPECT_EQ(refresh_with(payload).error, "El estado contiene una actualizacion invalida");
}

TEST_F(ControlStateServiceTest, AnyFailureIsAuditedWithItsTextCutTo500Characters)
{
    const std::string long_text(800, 'x');
    // An error from the transport takes the same path as a failed check: same reason, and one
    // audit row.
    m_transport.failure = long_text;
    const auto fetch_failed = m_service->refresh(m_transport);
    EXPECT_EQ(fetch_failed.reason, kControlStateValidationFailed);

    // Cleared so that the second refresh gets as far as the signature check.
    m_transport.failure.reset();
    m_transport.document = domain::sign_document(valid_payload(), domain::generate_ed25519_keypair().private_key_pem);
    EXPECT_EQ(m_service->refresh(m_transport).error, "La firma digital no es valida");

    const auto failures = test::audit_rows(m_factory, "CENTRAL_CONTROL_STATE_REFRESH_FAILED");
    ASSERT_EQ(failures.size(), 2U);
    // Of the 800 characters the audit row keeps the first 500.
    EXPECT_EQ(domain::parse_json(failures[0].metadata_json.value_or(""))["error"], std::string(500, 'x'));
    EXPECT_EQ(failures[0].entity_type, "installation_identity");
    EXPECT_EQ(count_rows(m_factory, "central_control_messages"), 0);
}

// Closing the program cuts the request short; that says nothing about the central service.
TEST_F(ControlStateServiceTest, ARequestCancelledByTheClosingProgramIsNotAudited)
{
    m_transport.cancelled = true;
    const auto result = m_service->refresh(m_transport);
    EXPECT_FALSE(result.refreshed);
    // The reason is the same as for any failure, so a caller cannot tell a cancelled request by
    // it; the absence of an audit row is the difference.
    EXPECT_EQ(result.reason, kControlStateValidationFailed);
    EXPECT_EQ(count_rows(m_factory, "audit_log"), 0);
}

TEST_F(ControlStateServiceTest, WithoutInstallationOrVendorKeyNothingIsFetchedOrAudited)
{
    // Without the vendor's public key no signature can be checked, so the refresh ends before it
    // touches the transport.
    const auto no_key = make_service(std::nullopt);
    EXPECT_EQ(no_key->refresh(m_transport).reason, kVendorKeyNotConfigured);

    test::TestDatabase empty;
    // Reads from a database with no installation. The other stores stay on the fixture's database,
    // where a stray audit row would show up in the count below.
    persistence::InstallationIdentityRepository no_installation{empty.session_factory()};
    ControlStateService service({no_installation, m_control, m_updates, m_grants, m_audit, m_users, &m_security},
                                {},
                                m_vendor.public_key_pem,
                                m_clock);
    EXPECT_EQ(service.refresh(m_transport).reason, kInstallationNotConfigured);

    EXPECT_EQ(m_transport.fetches, 0);
    EXPECT_EQ(count_rows(m_factory, "audit_log"), 0);
}

TEST_F(ControlStateServiceTest, LongPollsOnlyWhenAWaitIsAskedAndOffered)
{
    m_transport.document = sign(valid_payload());
    m_transport.has_wait = true;
    m_transport.revision = "rev-8";

    // With a wait of zero the service fetches even though the transport offers a long poll, and
    // the known revision plays no part.
    EXPECT_FALSE(m_service->refresh(m_transport, "rev-7", 0).revision) << "no wait: fetch";
    EXPECT_EQ(m_transport.fetches, 1);

    // The known revision and the wait reach the transport unchanged, and the new revision comes
    // back for the caller to pass next time.
    const auto waited = m_service->refresh(m_transport, "rev-7", 10);
    EXPECT_EQ(waited.revision, "rev-8");
    EXPECT_EQ(m_transport.waits, 1);
    EXPECT_EQ(m_transport.last_after, "rev-7");
    EXPECT_EQ(m_transport.last_wait, 10);

    // Asking for a wait is then not an error: the service falls back to a fetch, and the result
    // has no revision.
    m_transport.has_wait = false;
    EXPECT_FALSE(m_service->refresh(m_transport, "rev-8", 10).revision);
    EXPECT_EQ(m_transport.fetches, 2) << "a transport without long poll is fetched";
}

// The long poll answers back to back; an answer that repeats the stored state is not news.
TEST_F(ControlStateServiceTest, AnUnchangedStateIsNeitherStoredNorAuditedAgain)
{
    m_transport.has_wait = true;
    Json changed = valid_payload();
    // The message keeps its id and differs in its body alone, so the comparison has to look at the
    // content.
    changed["messages"][0]["body"] = "Mantenimiento esta noche";
    struct Step
    {
        const char* name;
        // Without a value the step uses a plain fetch, with a wait of zero.
        std::optional<std::string> revision;
        Json payload;
        bool stored;
    };
    // A state is skipped when both its revision and its content match the last one stored; a
    // change in either stores it again. The first fetch has no revision where rev-2 was stored, so
    // it counts as different, and its repeat does not. Four of the seven steps store.
    const Step steps[] = {
        {"first state", "rev-1", valid_payload(), true},
        {"same revision and content", "rev-1", valid_payload(), false},
        {"same content, new revision", "rev-2", valid_payload(), true},
        {"same revision, new content", "rev-2", changed, true},
        {"repeated again", "rev-2", changed, false},
        {"fetch without revision", std::nullopt, changed, true},
        {"fetch repeated", std::nullopt, changed, false},
    };
    std::size_t audits = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Gives each step its own second, so the time of receipt shows whether this step wrote it.
        // Seven seconds stay well inside the ten minutes of validity.
        m_clock->advance(std::chrono::seconds(1));
        m_transport.revision = step.revision;
        m_transport.document = sign(step.payload);
        const auto result = m_service->refresh(m_transport, std::nullopt, step.revision ? 10 : 0);

        ASSERT_TRUE(result.refreshed) << result.error.value_or("") << ": still counts as refreshed";
        // The counts are filled in for a skipped state too, so a caller sees the same result
        // either way.
        EXPECT_EQ(result.messages, 1);
        EXPECT_EQ(result.revision, step.revision);
        audits += step.stored ? 1 : 0;
        // Compares the running total, so a step that should be skipped must leave it where it was.
        EXPECT_EQ(test::audit_rows(m_factory, "CENTRAL_CONTROL_STATE_REFRESHED").size(), audits);
        const auto received = m_control.last_receipt()->received_at;
        // The receipt carries the current second if this step stored the state, and an earlier one
        // if it was skipped.
        EXPECT_EQ(received == support::utc_date_time(m_clock->wall_now()), step.stored) << "stored again or not";
    }
}

// A delayed or replayed state, still valid, would otherwise undo what a newer one set.
TEST_F(ControlStateServiceTest, AStateIssuedBeforeTheStoredOneIsRefused)
{
    // The stored state is issued 60 seconds after m_now, which leaves room for older ones. The
    // expiry stays at 600 seconds after m_now.
    const auto issued_at = [this](int offset_seconds, const char* body) {
        Json payload = valid_payload();
        payload["generated_at"] = protocol_time(add_seconds(m_now, 60 + offset_seconds));
        payload["messages"][0]["body"] = body;
        return payload;
    };
    // At 120 seconds the clock is past every issue time used here (0, 59, 60 and 90) and before
    // the expiry, so age against the stored state is the one thing left to refuse.
    m_clock->set_wall_utc(add_seconds(m_now, 120));
    ASSERT_TRUE(refresh_with(issued_at(0, "stored")).refreshed);
    struct Case
    {
        const char* name;
        int offset_seconds; // against the stored state's issue time
        bool accepted;
    };
    // In order: a refused case leaves the stored state as it was for the next one.
    const Case cases[] = {
        {"one second older", -1, false},
        {"a minute older", -60, false},
        {"issued at the same time", 0, true},
        {"newer", 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before each refresh, because an accepted row changes the body that a refused one
        // must leave alone.
        const std::string before = m_service->list_messages().at(0).body;
        const auto result = refresh_with(issued_at(c.offset_seconds, c.name));
        EXPECT_EQ(result.refreshed, c.accepted) << result.error.value_or("");
        if (c.accepted) {
            // The case name travels as the message body, which shows whose state is stored now.
            EXPECT_EQ(m_service->list_messages().at(0).body, c.name);
            continue;
        }
        EXPECT_EQ(result.error, kOlderControlStateMessage);
        EXPECT_EQ(m_service->list_messages().at(0).body, before) << "nothing of it stored";
        const auto failures = test::audit_rows(m_factory, "CENTRAL_CONTROL_STATE_REFRESH_FAILED");
        ASSERT_FALSE(failures.empty());
        EXPECT_EQ(domain::parse_json(failures.back().metadata_json.value_or(""))["error"], kOlderControlStateMessage);
    }
}

TEST_F(ControlStateServiceTest, MessagesAreAcknowledgedOnceStoredAndAudited)
{
    ASSERT_TRUE(refresh_with(valid_payload()).refreshed);
    const auto reader = test::insert_user(m_factory, "lector", "Lector");
    // An unknown id throws here, where the repository just reports that nothing was found.
    EXPECT_THAT([&] { m_service->acknowledge_message("ghost", reader); },
                ::testing::ThrowsMessage<domain::ValueError>(::testing::StrEq("El mensaje central no existe")));

    m_service->acknowledge_message("m1", reader);

    ASSERT_EQ(m_service->list_messages().size(), 1U);
    EXPECT_TRUE(m_service->list_messages()[0].acknowledged);
    const auto audits = test::audit_rows(m_factory, "CENTRAL_MESSAGE_ACKNOWLEDGED");
    ASSERT_EQ(audits.size(), 1U);
    // Acknowledging is the act of a user, who is named as actor, in contrast to the audit of a
    // refresh.
    EXPECT_EQ(audits[0].actor_user_id, reader);
    EXPECT_EQ(audits[0].entity_type, "central_control_messages");
    EXPECT_EQ(audits[0].entity_id, "m1");
}

// The same refresh over HTTP: the fake central signs a state for this installation as of the real time.
TEST_F(ControlStateServiceTest, RefreshesFromTheFakeCentralOverTheLongPoll)
{
    test::FakeCentralOptions options;
    // The fake central signs with the fixture's vendor key, whose public half the service below
    // uses for checking.
    options.vendor_key = m_vendor;
    test::FakeCentral central(options);
    central.start();
    Json payload = central.default_control_state(kInstallationId);
    // These messages are stamped with the fixture's time. The validity window concerns the state's
    // own times, so the mismatch does no harm.
    payload["messages"] = valid_payload()["messages"];
    central.set_control_state(kInstallationId, payload);
    // Built without the fixture's clock, because the fake central stamps its state with the real
    // time and m_clock could place it outside its window.
    const auto service = std::make_unique<ControlStateService>(
        ControlStateStores{m_installation, m_control, m_updates, m_grants, m_audit, m_users, &m_security},
        PasswordHasher{},
        m_vendor.public_key_pem);
    HttpControlStateTransport transport(central.url(), central.token());

    // Passing a revision and a wait of five seconds makes this a long poll, which the request path
    // below confirms.
    const auto result = service->refresh(transport, "0", 5);

    ASSERT_TRUE(result.refreshed) << result.error.value_or("");
    EXPECT_EQ(result.revision, central.revision(kInstallationId));
    EXPECT_EQ(result.messages, 1);
    EXPECT_EQ(central.last_request().raw_path, "/api/v1/installations/inst-1/control-state/wait");
}

} // namespace
} // namespace velmora::central_link
