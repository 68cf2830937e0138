#include "velmora/persistence/repositories/raw_event_search.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "people_seed.h"
#include "temp_dir.h"
#include "test_database.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/migrations/registry.h"
#include "velmora/persistence/migrations/runner.h"
#include "velmora/persistence/repositories/marking_search_read.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/repositories/repository_paging.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {
namespace {

using test::at;

// What the markings list matched before the search had an index: every marking joined to its employee and
// registering user, normalising the seven values of each row.
constexpr const char* kFullScanFilter = " FROM raw_events r JOIN employees e ON e.id = r.employee_id "
                                        "LEFT JOIN users u ON u.id = r.registered_by "
                                        "WHERE attendance_normalize(e.full_name) LIKE ?1 "
                                        "OR attendance_normalize(e.employee_id) LIKE ?1 "
                                        "OR attendance_normalize(r.observation) LIKE ?1 "
                                        "OR attendance_normalize(u.full_name) LIKE ?1 "
                                        "OR attendance_normalize(r.event_type) LIKE ?1 "
                                        "OR attendance_normalize(r.method) LIKE ?1 "
                                        "OR attendance_normalize(r.event_time) LIKE ?1 ";

std::vector<std::int64_t> full_scan_ids(const SessionFactory& factory, const std::string& search)
{
    const auto pattern = search_like_pattern(search);
    return factory.read([&](Session& session) {
        auto row = session.query("SELECT r.id" + std::string(kFullScanFilter) + "ORDER BY r.event_time DESC, r.id DESC",
                                 pattern);
        std::vector<std::int64_t> ids;
        while (row.step()) {
            ids.push_back(row.column_int64(0));
        }
        return ids;
    });
}

std::vector<std::int64_t> ids_of(const std::vector<RawEvent>& rows)
{
    std::vector<std::int64_t> ids;
    for (const auto& row : rows) {
        ids.push_back(row.id);
    }
    return ids;
}

/// Stores markings as every writer does, with one INSERT each, with observations that put accents, case, odd blanks,
/// LIKE's wildcards and texts of one or two characters before the search.
void seed_markings(const SessionFactory& factory,
                   const std::vector<std::int64_t>& employees,
                   const std::vector<std::int64_t>& users)
{
    const char* const types[] = {"CHECK_IN", "BREAK_START", "BREAK_END", "CHECK_OUT"};
    const char* const methods[] = {"MANUAL", "KIOSK_QR", "QR_ONLINE"};
    const char* const observations[] = {"Corrección de salida",
                                        "  Llegó   tarde ",
                                        "50% del turno",
                                        "a_b c",
                                        "x\ty",
                                        "",
                                        "CITA MÉDICA",
                                        "Ok",
                                        "W",
                                        "Vía 4",
                                        "Pago 5 €",
                                        // Normalised to capitals the index folds its own way: "Αlfa", "Hola".
                                        "\U0001D6A8lfa",
                                        "\u210Cola"};
    factory.write([&](Session& session) {
        auto insert = session.prepare("INSERT INTO raw_events (employee_id, event_time, event_type, method, "
                                      "observation, registered_by) VALUES (?, ?, ?, ?, ?, nullif(?, 0))");
        for (int i = 0; i < 240; ++i) {
            const auto time = domain::add_minutes(at(2025, 3, 1, 6), i * 97);
            const std::optional<std::string> observation =
                i % 5 == 0 ? std::optional<std::string>(observations[(i / 5) % std::size(observations)]) : std::nullopt;
            // Every third marking registered by nobody; the last user registered two.
            const std::int64_t user = i % 3 == 0              ? 0
                                      : (i == 50 || i == 130) ? users.back()
                                                              : users[static_cast<std::size_t>(i) % (users.size() - 1)];
            insert.reset(true);
            insert.bind_all(employees[static_cast<std::size_t>(i * 7) % employees.size()],
                            i % 17 == 0 ? domain::add_minutes(time, -97) : time,
                            std::string(types[i % 4]),
                            std::string(methods[i % 3]),
                            observation,
                            user);
            insert.execute();
        }
    });
}

// Searches of one or two characters that few markings match are at the end: a piece ending a text ("ok", "w"), an
// accent ("ví"), a wildcard beside the piece, one only employee names hold ("z"), and none at all ("zq"); then
// registering users' names, of one who registered two markings ("kq", "dukqa") and of others who registered many
// ("op", "ad"), and short searches outside ASCII, capitals the index folds its own way among them.
// clang-format off
const char* const kSearches[] = {
    "jose",       "JOSÉ",        "pérez",      "emp-1", "EMP",       "2025-03-04", "03-04 08", "08:1",
    "correccion", "llego tarde", "50%",        "a_b",   "%",         "_",          "e",        "ab",
    "check_out",  "check  out",  "exito",      "kiosk", "qr_online", "lucia",      "ana",      "nadie",
    "é",          "x y",         "ruiz check", "zz%zz", "t%r",       "medica",     " manual",  "operadora",
    "9",          "2025-03-1_",  "ok",         "OK",    "w",         "ví",         "w_",       "_w",
    "o%k",        "x",           "y",          "z",     "zq",        "4",          "a 4",
    "kq",         "dukqa",       "op",         "ad",    "€",         "5 €",        "£",        "α",
    "Α",          "\U0001D6A8",  "ℌ",          "h",
};
// clang-format on

class RawEventSearchTest : public ::testing::Test
{
protected:
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    RawEventRepository m_events{m_factory};
    EmployeeRepository m_people{m_factory};
    std::vector<std::int64_t> m_employees = {
        m_people.create(test::employee_values("EMP-1", "José Pérez"), std::nullopt).id,
        m_people.create(test::employee_values("EMP-2", "Ana Ruiz"), std::nullopt).id,
        m_people.create(test::employee_values("E_10", "MARÍA del Mar"), std::nullopt).id,
    };
    std::vector<std::int64_t> m_users = {test::insert_user(m_factory, "operador", "Lucía Operadora"),
                                         test::insert_user(m_factory, "admin", "Ana Admin"),
                                         test::insert_user(m_factory, "dukqa", "Operaria Dukqa")};

    void expect_full_scan_pages(const std::string& search)
    {
        SCOPED_TRACE(search);
        const std::vector<std::int64_t> expected = full_scan_ids(m_factory, search);
        for (const int size : {50, 200}) {
            SCOPED_TRACE(size);
            std::vector<std::int64_t> listed;
            const int pages = static_cast<int>(expected.size()) / size + 2;
            for (int page = 1; page <= pages; ++page) {
                const auto found = m_events.list_page(page, size, search);
                EXPECT_EQ(found.total, static_cast<std::int64_t>(expected.size()));
                const auto ids = ids_of(found.rows);
                listed.insert(listed.end(), ids.begin(), ids.end());
            }
            EXPECT_EQ(listed, expected);
        }
    }
};

TEST_F(RawEventSearchTest, SearchesListTheMarkingsOfTheFullScanPageByPage)
{
    seed_markings(m_factory, m_employees, m_users);
    for (const char* search : kSearches) {
        expect_full_scan_pages(search);
    }
    // Names and codes are read as they are now, never as they were when the markings were stored.
    m_factory.write([&](Session& session) {
        session.execute("UPDATE employees SET full_name = 'Joaquín Núñez', employee_id = 'NEW-9' WHERE id = ?",
                        m_employees[0]);
        session.execute("UPDATE users SET full_name = 'Otra Persona' WHERE id = ?", m_users[0]);
    });
    for (const char* search : {"jose", "joaquin", "new-9", "emp-1", "lucia", "persona"}) {
        expect_full_scan_pages(search);
    }
    EXPECT_TRUE(m_events.list_page(1, 50, "joaquin").total > 0);
}

// A page found before its matches are counted holds the same markings, and its total is either every match or,
// when a later page exists, one past the page; the count that follows gives every match. Both plans are reached on
// this small file by walking a few rows at a time: the ordered walk for a search whose matches are dense, the
// indexes once the walk found too few.
TEST_F(RawEventSearchTest, APageBeforeItsCountListsTheFullScanAndItsCountFollows)
{
    seed_markings(m_factory, m_employees, m_users);
    struct Plan
    {
        const char* name;
        MarkingWalkLimits limits;
        std::vector<int> sizes;
    };
    const Plan plans[] = {
        {"as shipped", {}, {50}},
        {"walk, then the indexes", {3, 7, 10, 1, 0}, {20}},
        {"one row a statement", {1, 1, 1, 1, 0}, {50}},
        {"the indexes at once when sparse", {3, 7, 1000, 1, 40}, {30}},
    };
    for (const char* search : kSearches) {
        SCOPED_TRACE(search);
        const std::vector<std::int64_t> expected = full_scan_ids(m_factory, search);
        const auto all = static_cast<std::int64_t>(expected.size());
        EXPECT_EQ(m_events.count_page_matches(search), all);
        const auto pattern = search_like_pattern(search);
        ASSERT_TRUE(pattern);
        for (const Plan& plan : plans) {
            SCOPED_TRACE(plan.name);
            for (const int size : plan.sizes) {
                SCOPED_TRACE(size);
                std::vector<std::int64_t> listed;
                for (int page = 1; page <= all / size + 2; ++page) {
                    const PageWindow window = page_window(page, size);
                    const MarkingSearchPage found = m_factory.read(
                        [&](Session& session) { return search_marking_page(session, window, *pattern, plan.limits); });
                    const std::int64_t end = window.offset + window.limit;
                    if (found.total_exact) {
                        EXPECT_EQ(found.total, all) << "page " << page;
                    } else {
                        EXPECT_GT(all, end) << "page " << page;
                        EXPECT_EQ(found.total, end + 1) << "page " << page;
                    }
                    listed.insert(listed.end(), found.rows.begin(), found.rows.end());
                }
                EXPECT_EQ(listed, expected);
            }
        }
        const auto first = m_events.list_page(1, 50, search, RawEventRepository::SearchTotal::at_least);
        const auto counted = m_events.list_page(1, 50, search);
        EXPECT_EQ(ids_of(first.rows), ids_of(counted.rows));
        EXPECT_TRUE(counted.total_exact);
        EXPECT_EQ(first.total_exact ? first.total : all, all);
    }
}

// Markings stored before the index, or indexed by its first trigger, are found after the upgrade; so are those the
// upgraded file stores one by one or in a batch.
TEST_F(RawEventSearchTest, MarkingsOnFileWhenTheIndexArrivesOrChangesAreFound)
{
    for (const char* upgrade_from :
         {"0022_marking_search_index", "0023_marking_search_hold", "0026_padded_marking_search"}) {
        SCOPED_TRACE(upgrade_from);
        test::TempDir dir;
        const std::filesystem::path file = dir.path() / "older.db";
        {
            Connection connection(file);
            create_declared_tables(connection);
            std::vector<Migration> before;
            for (const auto& migration : registered_migrations()) {
                if (migration.revision < upgrade_from) {
                    before.push_back(migration);
                }
            }
            run_migrations(connection, before);
            connection.execute("INSERT INTO employees (employee_id, full_name, document_id, position, is_active) "
                               "VALUES ('EMP-7', 'Núria Soler', '1', 'Operaria', 1)");
            connection.execute("INSERT INTO raw_events (employee_id, event_time, event_type, method, observation) "
                               "VALUES (1, '2025-02-03 08:00:00', 'CHECK_IN', 'MANUAL', 'Sin tarjeta'), "
                               "(1, '2025-02-03 17:00:00', 'CHECK_OUT', 'KIOSK_QR', NULL)");
        }
        DatabaseRuntime runtime("sqlite:///" + file.string(), install_schema);
        runtime.start();
        runtime.create_schema();
        const SessionFactory factory = runtime.session_factory();
        const auto store = [&](const char* observation) {
            factory.write([&](Session& session) {
                session.execute("INSERT INTO raw_events (employee_id, event_time, event_type, method, observation) "
                                "VALUES (1, '2025-02-04 08:00:00', 'CHECK_IN', 'MANUAL', ?)",
                                std::string(observation));
            });
        };
        store("Nuevo turno");
        PhoneMarkingIntakeRepository intake(factory);
        intake.run_batch([&] { intake.run_batch_item([&] { store("Lote nocturno"); }); });
        RawEventRepository events(factory);
        struct Case
        {
            const char* search;
            std::int64_t total;
        };
        for (const Case c : {Case{"tarjeta", 1},
                             Case{"kiosk_qr", 1},
                             Case{"2025-02-03", 2},
                             Case{"nuria", 4},
                             Case{"17:00", 1},
                             Case{"nuevo turno", 1},
                             Case{"nocturno", 1},
                             // Pieces only the padding makes the first of a trigram.
                             Case{"qr", 1},
                             Case{"no", 2},
                             Case{"ta", 1},
                             Case{"zq", 0},
                             Case{"otra cosa", 0}}) {
            SCOPED_TRACE(c.search);
            EXPECT_EQ(events.list_page(1, 50, c.search).total, c.total);
        }
        runtime.close();
    }
}

TEST(MarkingSearchQueryTest, AsksForEveryTrigramOfTheLiteralRuns)
{
    struct Case
    {
        const char* pattern;
        std::string query;
    };
    const Case cases[] = {
        {"%jose%", R"("jos" AND "ose")"},
        {"%ab%", ""},
        {"%a_b%c%", ""},
        {"%check_in%", R"("che" AND "hec" AND "eck")"},
        {"%2025-03-04%", R"("202" AND "025" AND "25-" AND "5-0" AND "-03" AND "03-" AND "3-0" AND "-04")"},
        {"%núñez%", R"("núñ" AND "úñe" AND "ñez")"},
        {"%say \"hi\"%", R"("say" AND "ay " AND "y """ AND " ""h" AND """hi" AND "hi""")"},
        {"%aaaa%", R"("aaa")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(marking_search_query(c.pattern), c.query);
    }
    std::string long_search = "%";
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        long_search += letter;
    }
    long_search += "%";
    const std::string query = marking_search_query(long_search);
    EXPECT_EQ(static_cast<std::size_t>(std::count(query.begin(), query.end(), '"')), 2 * kMaximumSearchTrigrams);
    EXPECT_EQ(query.substr(0, 5), "\"abc\"");
}

// A search none of whose runs has three characters asks for the index terms its longest run begins, whatever its
// characters; the search folds it as the index folds its texts (the full-scan comparisons above).
TEST(MarkingSearchQueryTest, ShortSearchesAskForTheTermsTheirLongestRunBegins)
{
    struct Case
    {
        const char* pattern;
        const char* piece;
    };
    const Case cases[] = {
        {"%ab%", "ab"},
        {"%AB%", "AB"},
        {"%a_bc%", "bc"},
        {"%a%b%", "a"},
        {"%abc%", ""},
        {"%a%bcd%", ""},
        {"%%", ""},
        {"%_%", ""},
        {"%ñ%", "ñ"},
        {"%€%", "€"},
        {"%\"%", "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(marking_search_short_piece(c.pattern), c.piece);
    }
    EXPECT_EQ(marking_search_any_term_query({"ab\x01", "a\"c"}), "\"ab\x01\" OR \"a\"\"c\"");
    // No term: a string under three characters, which no trigram matches.
    EXPECT_EQ(marking_search_any_term_query({}), "\"\"");
    EXPECT_EQ(marking_search_tail_term("08:00"), std::string("00\x01"));
    EXPECT_EQ(marking_search_tail_term("W"), std::string("w\x01\x01"));
    EXPECT_EQ(marking_search_tail_term("vía"), std::string("ía\x01"));
}

} // namespace
} // namespace velmora::persistence
