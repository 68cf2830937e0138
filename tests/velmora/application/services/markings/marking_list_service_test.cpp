/*
 * Reads markings back in the ways the ledger offers (recent, by day, by id, by searched page) and
 * exports them to a file. The export takes rows that the caller has already listed and leaves an
 * audit entry for each file written. The search test runs the same text through the page with its
 * total, the page without it and the separate count, since the three must agree on what is refused
 * and what is found.
 */
#include "velmora/application/services/markings/marking_list_service.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../marking_ledger_fixture.h"
#include "velmora/application/error_info.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"

namespace velmora::application {
namespace {

using domain::EventType;
using test::at;

// Lists and the export, through the ledger facade.
class MarkingListServiceTest : public test::MarkingLedgerTest
{
};

// Exports the same single row as CSV and as a workbook, then tries a format that is refused. The
// audit entries are counted after both stages, so a refused export that left a trace would be
// noticed.
TEST_F(MarkingListServiceTest, ExportsTheTenColumnsOrRefusesTheFormat)
{
    const auto employee = add_employee("EXP-1");
    m_service.registration().register_manual_event(
        employee, at(2026, 5, 4, 8), EventType::CHECK_IN, std::string("=cmd"), 6);
    auto rows = m_service.lists().list_recent_events();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].registered_by_name, std::optional<std::string>("Usuario 6"));
    // Without a code the Codigo column falls back to the employee's id, as the expected line
    // shows. It also proves that the export writes the rows it is given, without reading them
    // again.
    rows[0].employee_code.reset();

    test::TempDir dir;
    const auto csv = m_service.lists().export_events(rows, dir.path() / "m.csv", "CSV", 3);
    std::ifstream in(csv, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // Stops before the value of "Creado en", which is not known beforehand. The observation "=cmd"
    // comes out as "'=cmd": the leading apostrophe keeps a spreadsheet from reading it as a
    // formula.
    const std::string expected_start =
        "ID,Empleado,Codigo,Fecha/hora,Tipo,Metodo,Observacion,Salida por emergencia,Registrado por,Creado en\r\n" +
        std::to_string(rows[0].id) + ",Empleado EXP-1," + std::to_string(employee) +
        ",2026-05-04 08:00:00,CHECK_IN,MANUAL,'=cmd,No,Usuario 6,";
    EXPECT_EQ(content.str().substr(0, expected_start.size()), expected_start);

    const auto xlsx = m_service.lists().export_events(rows, dir.path() / "m.xlsx", "EXCEL", 3);
    std::ifstream workbook(xlsx, std::ios::binary);
    // An xlsx workbook is a ZIP archive, and those start with the letters PK.
    char magic[2] = {};
    workbook.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "PK");
    auto exported = audit_rows("RAW_EVENTS_EXPORTED");
    ASSERT_EQ(exported.size(), 2u);
    // The second entry belongs to the workbook. Its format is stored in lower case although the
    // call passed "EXCEL".
    const auto details = domain::parse_json(exported[1].metadata_json.value_or("{}"));
    EXPECT_EQ(details["format"], "excel");
    EXPECT_EQ(details["rows"], 1);
    EXPECT_EQ(details["output_path"], xlsx.string());
    EXPECT_EQ(exported[1].entity_type, "raw_events");

    // The format is refused before anything is written: no file appears and the audit count stays
    // at two.
    EXPECT_THROW(m_service.lists().export_events(rows, dir.path() / "m.pdf", "pdf", 3), domain::ValueError);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "m.pdf"));
    EXPECT_EQ(audit_rows("RAW_EVENTS_EXPORTED").size(), 2u);
}

TEST_F(MarkingListServiceTest, DayListAndSingleMarking)
{
    const auto employee = add_employee("DAY-1");
    // The markings go in out of time order and straddle both midnights. 4 May runs from 00:00:00
    // up to but not including 00:00:00 of 5 May, so two of the three belong to it, and they must
    // come back sorted by time.
    const auto late = insert_marking(employee, at(2026, 5, 4, 23, 59, 59), EventType::CHECK_IN);
    insert_marking(employee, at(2026, 5, 5, 0, 0, 0), EventType::CHECK_OUT);
    insert_marking(employee, at(2026, 5, 4, 0, 0, 0), EventType::CHECK_OUT);
    const auto rows = m_service.lists().list_employee_events_for_day(employee, {2026, 5, 4});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].event_time, at(2026, 5, 4, 0));
    EXPECT_EQ(rows[1].id, late);
    // Rows of the day list come without the employee's code, unlike those of the markings page.
    EXPECT_EQ(rows[1].employee_code, std::nullopt);

    const auto detail = m_service.lists().get_event(late);
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->event_type, "CHECK_IN");
    EXPECT_EQ(detail->observation, "");
    // An unknown id gives an empty result, not an exception.
    EXPECT_FALSE(m_service.lists().get_event(424242).has_value());
}

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Every search reaches the database as a LIKE pattern, which SQLite refuses in English past 50,000 bytes: the page
// and the count (the markings page's total, counted in a job of its own) refuse a search past the cap in Spanish, and
// a search up to the cap is answered, however long its search form.
TEST_F(MarkingListServiceTest, ASearchPastTheCapIsRefusedInSpanishByThePageAndTheCount)
{
    const std::size_t cap = kMaximumMarkingSearchCharacters;
    // A long observation, pasted whole as the search: the longest realistic search.
    std::string observation = repeated("Llegó tarde por la vía ", cap / 23) + "x";
    // The piece is 23 characters long, so with a cap of 500 it fits 21 times: 483 characters, 484
    // with the "x", and 16 more "y" reach the cap exactly. The accented letters take two bytes
    // each, so a cap counted in bytes would wrongly refuse this text.
    observation += repeated("y", cap - domain::code_point_length(observation));
    const auto employee = add_employee("CAP-1");
    const auto marked = m_service.registration().register_manual_event(
        employee, at(2026, 5, 4, 8), EventType::CHECK_IN, observation, 1);

    struct Case
    {
        const char* name;
        std::string search;
        std::int64_t found; // -1: refused
    };
    const std::string longest_form = "\uFDFA"; // its search form is 18 characters, 33 bytes
    // The cap applies to the typed characters once outer blanks are trimmed, not to bytes or to
    // the search form. The euro signs take 16,700 × 3 = 50,100 bytes, just past SQLite's limit. At
    // the cap, the longest form takes 500 × 33 = 16,500 bytes, well within it.
    const Case cases[] = {
        {"16,700 euro signs", repeated("\u20AC", 16700), -1},
        {"a long ASCII text", repeated("a", 60000), -1},
        {"one past the cap", repeated("x", cap + 1), -1},
        {"one past the cap, longest search form", repeated(longest_form, cap + 1), -1},
        {"at the cap", repeated("x", cap), 0},
        {"just under the cap", repeated("x", cap - 1), 0},
        {"at the cap, longest search form", repeated(longest_form, cap), 0},
        {"at the cap, blanks at either end", "   " + repeated("z", cap) + "\t  ", 0},
        {"the pasted observation", observation, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& lists = m_service.lists();
        // With Total::later the page leaves the total to a separate count, so only its items are
        // checked further down.
        const auto page = [&] {
            return lists.list_events_page(1, 50, c.search, MarkingListService::Total::later);
        };
        const auto exact_page = [&] {
            return lists.list_events_page(1, 50, c.search);
        };
        const auto count = [&] {
            return lists.count_events(c.search);
        };
        // A search that finds nothing still counts as answered: it must return 0 on all three
        // paths without throwing.
        if (c.found >= 0) {
            const auto shown = page();
            EXPECT_EQ(static_cast<std::int64_t>(shown.items.size()), c.found);
            EXPECT_EQ(exact_page().total_items, c.found);
            EXPECT_EQ(count(), c.found);
            if (c.found > 0) {
                EXPECT_EQ(shown.items[0].id, marked.id);
            }
            continue;
        }
        // The lambdas have different types and results; wrapping each in std::function<void()>
        // lets one loop call them and drop what they return.
        for (const auto& call :
             {std::function<void()>(page), std::function<void()>(exact_page), std::function<void()>(count)}) {
            try {
                call();
                ADD_FAILURE() << "not refused";
            } catch (const std::exception& error) {
                // What the page's box shows is the refusal itself.
                const ErrorInfo shown = classify_exception(error);
                EXPECT_EQ(shown.code, "VALIDATION_FAILED");
                EXPECT_EQ(shown.message, "La búsqueda de marcaciones admite como máximo 500 caracteres");
            }
        }
    }
}

} // namespace
} // namespace velmora::application
