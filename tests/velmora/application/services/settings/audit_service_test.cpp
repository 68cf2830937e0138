/*
 * Checks how audit entries are stored, searched, paged and given actor names. Entries go in
 * through AuditService or, for an actor that no longer exists, by direct SQL, and are checked
 * through the service's listings or by queries on the table. Listing order rests on the time and
 * then on the id, so the tests that assert an order first give the entries one common time. The
 * two listings treat a missing actor name differently: the recent one may ask a resolver, the
 * paged one does not.
 */
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../settings_fixture.h"
#include "error_text.h"
#include "velmora/application/search_limit.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/repositories/audit_log_repository.h"

namespace velmora::test {
namespace {

using application::AuditService;
using domain::Json;

class AuditServiceTest : public SettingsServicesFixture
{
protected:
    /// Moves every entry to one second so ordering falls to the id.
    void stamp_all(const std::string& when)
    {
        // The update has no WHERE clause and touches the rows present now, so it has to run after
        // the logging whose order is being tested.
        m_factory.write(
            [&](persistence::Session& session) { session.execute("UPDATE audit_log SET created_at = ?", when); });
    }
};

// Compares the exact stored text: a space after each colon and comma, accents as written, and keys
// in insertion order, with "a" last although it would sort first. Numbers keep their form, 15
// without a decimal part and 1.5 with one.
TEST_F(AuditServiceTest, StoresDetailsSpacedWithAccentsUnescaped)
{
    const std::int64_t actor = add_user("ana", "Ana Pérez");
    Json details = Json::object();
    details["observacion"] = "ANULÓ la marcación";
    details["minutos"] = 15;
    details["a"] = Json::array({1.5, true, nullptr});
    m_audit.log(actor, "RAW_EVENT_VOIDED", "raw_events", std::string("7"), details);
    m_audit.log(std::nullopt, "SESSION_REVOKED", "sessions", std::nullopt);

    const auto entries = m_audit.list_recent();
    ASSERT_EQ(entries.size(), 2u);
    // The entries are picked by action and not by position, so this test does not depend on the
    // listing order.
    const auto& without_actor = entries[0].action == "SESSION_REVOKED" ? entries[0] : entries[1];
    const auto& with_actor = entries[0].action == "SESSION_REVOKED" ? entries[1] : entries[0];
    EXPECT_EQ(with_actor.metadata_json,
              R"({"observacion": "ANULÓ la marcación", "minutos": 15, "a": [1.5, true, null]})");
    EXPECT_EQ(with_actor.actor_user_name, "Ana Pérez");
    EXPECT_EQ(with_actor.entity_id, "7");
    // Leaving the details out stores an empty object, not NULL or an empty text, so readers can
    // parse the column either way.
    EXPECT_EQ(without_actor.metadata_json, "{}");
    EXPECT_EQ(without_actor.actor_user_id, std::nullopt);
    EXPECT_EQ(without_actor.actor_user_name, std::nullopt);
    EXPECT_EQ(without_actor.entity_id, std::nullopt);
    // The database stamps the time in UTC, whole seconds.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE length(created_at) = 19 AND "
                    "abs(strftime('%s', created_at) - strftime('%s', 'now')) <= 5"),
              2);
}

TEST_F(AuditServiceTest, UnencodableDetailsWriteNothing)
{
    Json details = Json::object();
    // JSON has no form for NaN, so the details cannot be encoded. The zero count below shows that
    // the failure leaves no row without its details.
    details["rate"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(m_audit.log(std::nullopt, "X_CHANGED", "x", std::nullopt, details), domain::ValueError);
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
}

// log_in_session writes through the session the caller already holds, so the entry belongs to the
// caller's transaction. The first write returns normally and its entry stays. The second throws
// after logging, so its entry is rolled back, and the error still reaches the caller.
TEST_F(AuditServiceTest, EntryInCallerSessionCommitsOrRollsBackWithIt)
{
    m_factory.write([](persistence::Session& session) {
        AuditService::log_in_session(session, std::nullopt, "KEPT", "x", std::string("1"));
    });
    EXPECT_THROW(m_factory.write([](persistence::Session& session) {
        AuditService::log_in_session(session, std::nullopt, "DROPPED", "x", std::string("2"));
        throw std::runtime_error("later failure");
    }),
                 std::runtime_error);
    EXPECT_EQ(audit_rows("KEPT").size(), 1u);
    EXPECT_EQ(audit_rows("DROPPED").size(), 0u);
}

// An entry can be logged from a details map or from text that audit_details_text has already
// encoded, and both ways must leave the same row. Each case logs both within one write, so row i
// of BY_TEXT pairs with row i of BY_MAP.
TEST_F(AuditServiceTest, EncodedEntryStoresWhatTheDetailsMapStores)
{
    const std::int64_t actor = add_user("ana", "Ana Pérez");
    Json details = Json::object();
    details["desde"] = "2026-05-01";
    details["nota"] = "Revisión";
    struct Case
    {
        std::optional<std::int64_t> actor;
        std::optional<std::string> entity_id;
        Json details;
    };
    // The second case leaves out the actor and the entity id and passes null details, which are
    // stored as "{}".
    const std::vector<Case> cases = {{actor, std::string("12"), details}, {std::nullopt, std::nullopt, nullptr}};
    for (const auto& [who, entity, what] : cases) {
        m_factory.write([&](persistence::Session& session) {
            AuditService::log_in_session(session, who, "BY_MAP", "x", entity, what);
            AuditService::log_encoded_in_session(
                session, who, "BY_TEXT", "x", entity, persistence::audit_details_text(what));
        });
    }
    const auto by_map = audit_rows("BY_MAP");
    const auto by_text = audit_rows("BY_TEXT");
    // The sizes are asserted before the loop, since a missing row would make the indexing below
    // run past the end.
    ASSERT_EQ(by_map.size(), cases.size());
    ASSERT_EQ(by_text.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(by_text[i].actor_user_id, by_map[i].actor_user_id);
        EXPECT_EQ(by_text[i].entity_type, by_map[i].entity_type);
        EXPECT_EQ(by_text[i].entity_id, by_map[i].entity_id);
        EXPECT_EQ(by_text[i].metadata_json, by_map[i].metadata_json);
    }
    // Comparing the two ways with each other would pass if both were wrong alike, so the expected
    // text is also spelled out.
    EXPECT_EQ(by_text[0].metadata_json, R"({"desde": "2026-05-01", "nota": "Revisión"})");
    EXPECT_EQ(by_text[1].metadata_json, "{}");
}

// The three entries differ in action, entity type, entity id and actor, so a total of 1 shows
// which field matched. For example, "employees" can match only the entity type, because that
// entry's action reads EMPLOYEE_CREATED, without the "s".
TEST_F(AuditServiceTest, SearchIgnoresCaseAndAccentsAcrossFieldsAndActorName)
{
    const std::int64_t actor = add_user("usr_lucia", "Lucía Gómez");
    Json voided = Json::object();
    voided["motivo"] = "ANULÓ por error";
    m_audit.log(actor, "RAW_EVENT_VOIDED", "raw_events", std::string("41"), voided);
    m_audit.log(std::nullopt, "USER_LOGIN", "users", std::string("9"));
    m_audit.log(std::nullopt, "EMPLOYEE_CREATED", "employees", std::nullopt);

    struct Case
    {
        const char* search;
        std::int64_t total;
    };
    const Case cases[] = {
        {"anulo", 1},        // details hold the accented capitals unescaped
        {"  ", 3},           // blank search is no filter
        {"lucia gomez", 1},  // actor's full name
        {"usr_lucia", 0},    // the user name is not searched
        {"login", 1},        // action
        {"employees", 1},    // entity type
        {"41", 1},           // entity id
        {"EVENT%VOIDED", 1}, // "%" typed by the user is a wildcard
        {"nada", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        const auto page = m_audit.list_page(1, 50, c.search);
        EXPECT_EQ(page.total_items, c.total);
        // The page size of 50 exceeds the three entries, so the first page must hold as many rows
        // as the total reports. This catches a count and a listing that filter differently.
        EXPECT_EQ(static_cast<std::int64_t>(page.items.size()), c.total);
    }
}

// A search reaches the database as a LIKE pattern, which SQLite refuses in English past 50,000 bytes.
TEST_F(AuditServiceTest, ASearchPastTheCapIsRefusedInSpanish)
{
    m_audit.log(std::nullopt, "USER_LOGIN", "users", std::string("9"));
    struct Case
    {
        const char* name;
        std::string search;
        bool refused;
    };
    // The euro sign takes three bytes in UTF-8, so 16,700 of them make 50,100 bytes. That is past
    // the database's byte limit with far fewer than 50,000 characters.
    std::string euros;
    for (int i = 0; i < 16700; ++i) {
        euros += "\u20AC";
    }
    // The last two cases fix the cap as inclusive: a search of exactly kMaximumSearchCharacters
    // passes and one character more is refused. The message spells out 500, so it has to change
    // together with the constant.
    const Case cases[] = {
        {"16,700 euro signs", euros, true},
        {"one past the cap", std::string(application::kMaximumSearchCharacters + 1, 'x'), true},
        {"at the cap", std::string(application::kMaximumSearchCharacters, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // message_of gives an empty text when nothing is raised, which is what the accepted case
        // compares with.
        EXPECT_EQ(message_of<domain::ValueError>([&] { (void)m_audit.list_page(1, 50, c.search); }),
                  c.refused ? "La búsqueda de auditoría admite como máximo 500 caracteres" : "");
    }
}

// The 205 entries are five more than the largest page of 200, so both the size limit and a partly
// filled last page are exercised.
TEST_F(AuditServiceTest, PagesClampAndListNewestFirstWithIdBreakingTies)
{
    for (int i = 1; i <= 205; ++i) {
        m_audit.log(std::nullopt, "N_" + std::to_string(i), "x", std::to_string(i));
    }
    // With one common time the ids decide, and N_3 alone is then moved an hour later. The expected
    // order is N_3, N_205, N_204 and so on down, without a second N_3. Row 11, the first of page 2
    // at size 10, is therefore N_196, and row 201 is N_6, followed by N_5, N_4, N_2 and N_1.
    stamp_all("2026-03-02 10:00:00");
    m_factory.write([](persistence::Session& session) {
        session.execute("UPDATE audit_log SET created_at = '2026-03-02 11:00:00' WHERE action = 'N_3'");
    });

    // The used values are what the page should report after clamping. A size of 500 becomes 200
    // and a size of 0 becomes 1, while pages 0 and -4 become 1. Page 50 lies past the end but is
    // kept as asked and comes back empty, still with the full total.
    struct Case
    {
        int page;
        int page_size;
        int used_page;
        int used_size;
        std::size_t rows;
        const char* first_action;
    };
    // The first row shows the order: newest time first, then the highest id of the tied second.
    const Case cases[] = {
        {.page = 1, .page_size = 500, .used_page = 1, .used_size = 200, .rows = 200, .first_action = "N_3"},
        {.page = 0, .page_size = 10, .used_page = 1, .used_size = 10, .rows = 10, .first_action = "N_3"},
        {.page = 2, .page_size = 10, .used_page = 2, .used_size = 10, .rows = 10, .first_action = "N_196"},
        {.page = 2, .page_size = 200, .used_page = 2, .used_size = 200, .rows = 5, .first_action = "N_6"},
        {.page = -4, .page_size = 0, .used_page = 1, .used_size = 1, .rows = 1, .first_action = "N_3"},
        {.page = 50, .page_size = 10, .used_page = 50, .used_size = 10, .rows = 0, .first_action = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.page_size));
        const auto page = m_audit.list_page(c.page, c.page_size);
        EXPECT_EQ(page.page, c.used_page);
        EXPECT_EQ(page.page_size, c.used_size);
        EXPECT_EQ(page.total_items, 205);
        ASSERT_EQ(page.items.size(), c.rows);
        // Calling front() on an empty vector is undefined, so the page past the end skips this
        // check.
        if (c.rows > 0) {
            EXPECT_EQ(page.items.front().action, c.first_action);
        }
    }
    const auto first = m_audit.list_page(1, 3);
    ASSERT_EQ(first.items.size(), 3u);
    EXPECT_EQ(first.items[1].action, "N_205");
    EXPECT_EQ(first.items[2].action, "N_204");
    EXPECT_EQ(m_audit.list_recent(7).size(), 7u);
    // The default length of the recent listing is not bound by the 200-row page limit, so all 205
    // entries come back.
    EXPECT_EQ(m_audit.list_recent().size(), 205u);
}

// Entries without an actor, or with one whose user row is missing, must still be counted and
// listed; an inner join to the users would drop both kinds.
TEST_F(AuditServiceTest, PagesWithoutSearchCountAndListEveryEntryWhateverItsActor)
{
    const std::int64_t actor = add_user("ana", "Ana");
    m_audit.log(actor, "WITH_ACTOR", "x", std::nullopt);
    m_audit.log(std::nullopt, "WITHOUT_ACTOR", "x", std::nullopt);
    {
        // An entry whose user row is gone (written as an older database may hold it).
        auto session = m_factory.open();
        // SQLite would refuse actor 999 while foreign keys are enforced. The setting belongs to
        // the connection and is ignored inside a transaction, so the insert uses a plainly opened
        // session, not m_factory.write, and switches enforcement back on in that same session.
        session.execute("PRAGMA foreign_keys = OFF");
        session.execute("INSERT INTO audit_log (actor_user_id, action, entity_type, metadata_json) "
                        "VALUES (999, 'GONE_ACTOR', 'x', '{}')");
        session.execute("PRAGMA foreign_keys = ON");
    }
    m_audit.log(actor, "LATEST", "x", std::nullopt);
    stamp_all("2026-03-02 10:00:00");

    std::vector<std::string> listed;
    // Four entries fill two pages of two, and the third page is empty but still reports a total of
    // 4. Collecting the actions across pages exposes a row repeated or skipped at a page boundary.
    for (int page = 1; page <= 3; ++page) {
        const auto rows = m_audit.list_page(page, 2);
        EXPECT_EQ(rows.total_items, 4);
        for (const auto& entry : rows.items) {
            listed.push_back(entry.action);
        }
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"LATEST", "GONE_ACTOR", "WITHOUT_ACTOR", "WITH_ACTOR"}));
    // A search still counts through the actor's name.
    EXPECT_EQ(m_audit.list_page(1, 2, "ana").total_items, 2);
}

// The entry of the stored user gets its name from the user row, so the resolver is asked just
// once, for actor 999.
TEST_F(AuditServiceTest, RecentListingAsksResolverOnlyForMissingNames)
{
    const std::int64_t actor = add_user("ana", "Ana");
    m_audit.log(actor, "A", "x", std::nullopt);
    {
        // An entry whose user row is gone (written as an older database may hold it).
        auto session = m_factory.open();
        session.execute("PRAGMA foreign_keys = OFF");
        session.execute("INSERT INTO audit_log (actor_user_id, action, entity_type, metadata_json) "
                        "VALUES (999, 'GONE', 'x', '{}')");
        session.execute("PRAGMA foreign_keys = ON");
    }

    int asked = 0;
    m_audit.set_user_name_resolver([&](std::optional<std::int64_t> id) -> std::optional<std::string> {
        ++asked;
        // An empty optional compares unequal to 999, so the id needs no check before the
        // comparison.
        if (id == 999) {
            return "Usuario retirado";
        }
        return std::nullopt;
    });
    for (const auto& entry : m_audit.list_recent()) {
        SCOPED_TRACE(entry.action);
        EXPECT_EQ(entry.actor_user_name, entry.action == "A" ? "Ana" : "Usuario retirado");
    }
    EXPECT_EQ(asked, 1);
    // The paged listing takes the name from the join alone.
    for (const auto& entry : m_audit.list_page().items) {
        // The resolver is still set at this point, yet the entry of the missing user has no name
        // in the paged listing.
        EXPECT_EQ(entry.actor_user_name.has_value(), entry.action == "A");
    }

    // A resolver that throws must not break the recent listing: both entries still come back,
    // whether or not a name was found.
    m_audit.set_user_name_resolver(
        [](std::optional<std::int64_t>) -> std::optional<std::string> { throw std::runtime_error("sin cuentas"); });
    EXPECT_EQ(m_audit.list_recent().size(), 2u);
}

} // namespace
} // namespace velmora::test
