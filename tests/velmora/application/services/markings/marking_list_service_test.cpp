#include "velmora/application/services/markings/marking_list_service.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../marking_ledger_fixture.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"

namespace velmora::application {
namespace {

using domain::EventType;
using test::at;

// Lists and the export, through the ledger facade.
class MarkingListServiceTest : public test::MarkingLedgerTest
{
};

TEST_F(MarkingListServiceTest, ExportsTheTenColumnsOrRefusesTheFormat)
{
    const auto employee = add_employee("EXP-1");
    m_service.registration().register_manual_event(
        employee, at(2026, 5, 4, 8), EventType::CHECK_IN, std::string("=cmd"), 6);
    auto rows = m_service.lists().list_recent_events();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].registered_by_name, std::optional<std::string>("Usuario 6"));
    rows[0].employee_code.reset();

    test::TempDir dir;
    const auto csv = m_service.lists().export_events(rows, dir.path() / "m.csv", "CSV", 3);
    std::ifstream in(csv, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string expected_start =
        "ID,Empleado,Codigo,Fecha/hora,Tipo,Metodo,Observacion,Salida por emergencia,Registrado por,Creado en\r\n" +
        std::to_string(rows[0].id) + ",Empleado EXP-1," + std::to_string(employee) +
        ",2026-05-04 08:00:00,CHECK_IN,MANUAL,'=cmd,No,Usuario 6,";
    EXPECT_EQ(content.str().substr(0, expected_start.size()), expected_start);

    const auto xlsx = m_service.lists().export_events(rows, dir.path() / "m.xlsx", "EXCEL", 3);
    std::ifstream workbook(xlsx, std::ios::binary);
    char magic[2] = {};
    workbook.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "PK");
    auto exported = audit_rows("RAW_EVENTS_EXPORTED");
    ASSERT_EQ(exported.size(), 2u);
    const auto details = domain::parse_json(exported[1].metadata_json.value_or("{}"));
    EXPECT_EQ(details["format"], "excel");
    EXPECT_EQ(details["rows"], 1);
    EXPECT_EQ(details["output_path"], xlsx.string());
    EXPECT_EQ(exported[1].entity_type, "raw_events");

    EXPECT_THROW(m_service.lists().export_events(rows, dir.path() / "m.pdf", "pdf", 3), domain::ValueError);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "m.pdf"));
    EXPECT_EQ(audit_rows("RAW_EVENTS_EXPORTED").size(), 2u);
}

TEST_F(MarkingListServiceTest, DayListAndSingleMarking)
{
    const auto employee = add_employee("DAY-1");
    const auto late = insert_marking(employee, at(2026, 5, 4, 23, 59, 59), EventType::CHECK_IN);
    insert_marking(employee, at(2026, 5, 5, 0, 0, 0), EventType::CHECK_OUT);
    insert_marking(employee, at(2026, 5, 4, 0, 0, 0), EventType::CHECK_OUT);
    const auto rows = m_service.lists().list_employee_events_for_day(employee, {2026, 5, 4});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].event_time, at(2026, 5, 4, 0));
    EXPECT_EQ(rows[1].id, late);
    EXPECT_EQ(rows[1].employee_code, std::nullopt);

    const auto detail = m_service.lists().get_event(late);
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->event_type, "CHECK_IN");
    EXPECT_EQ(detail->observation, "");
    EXPECT_FALSE(m_service.lists().get_event(424242).has_value());
}

} // namespace
} // namespace velmora::application
