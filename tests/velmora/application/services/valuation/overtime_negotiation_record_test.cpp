/*
 * Checks how an employee's weekly negotiation record is cleaned, written and read back. The first
 * two tests are pure text: they push stored JSON through the parser and, in one of them, back
 * through the encoder. The others go through m_records, which keeps a record as one setting whose
 * key holds the employee id and the Monday of the week, and compare it with what m_settings and
 * the audit log hold. Corrupt or odd records are put in place through m_settings_repository, which
 * bypasses the encoder.
 */
#include "velmora/application/services/valuation/overtime_negotiation_bucket.h"
#include "velmora/application/services/valuation/overtime_negotiation_record.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "../settings_fixture.h"
#include "velmora/domain/json.h"

namespace velmora::test {
namespace {

using application::OvertimeNegotiationBucket;
using domain::Json;
using domain::LocalDate;

class OvertimeNegotiationRecordTest : public SettingsServicesFixture
{
protected:
    // Shares m_settings with the fixture, so what a test stores through the fixture's repository
    // is what these records read.
    application::OvertimeNegotiationRecords m_records{m_settings};
};

TEST(OvertimeNegotiationBucketText, CleansStoredRecordsSilently)
{
    struct Case
    {
        const char* name;
        const char* stored;
        const char* cleaned;
    };
    // In the minutes case 12.7 becomes 12, -5 and null become 0, text "45" becomes 45, while an
    // array value or a key that is not a date drops the entry. Members come out in one fixed order
    // whatever the input order, and a missing one comes out as an empty object.
    const Case cases[] = {
        {"not JSON",
         "{roto",
         R"({"accepted_daily_extra_minutes":{},"custom_daily_plan_minutes":{},)"
         R"("accepted_daily_rate_code":{},"weekly_compensation_claim_minutes":{}})"},
        {"not an object",
         "[1,2]",
         R"({"accepted_daily_extra_minutes":{},"custom_daily_plan_minutes":{},)"
         R"("accepted_daily_rate_code":{},"weekly_compensation_claim_minutes":{}})"},
        {"minutes",
         R"({"custom_daily_plan_minutes":{"2026-03-03":"45","2026-03-04":[1]},)"
         R"("accepted_daily_extra_minutes":{"2026-03-02":12.7,"2026-03-03":-5,"lunes":30,"2026-03-04":null,)"
         R"("2026-03-09":20}})",
         R"({"accepted_daily_extra_minutes":{"2026-03-02":12,"2026-03-03":0,"2026-03-04":0,"2026-03-09":20},)"
         R"("custom_daily_plan_minutes":{"2026-03-03":45},"accepted_daily_rate_code":{},)"
         R"("weekly_compensation_claim_minutes":{}})"},
        {"rate codes and claims",
         R"({"accepted_daily_rate_code":{"2026-03-02":" ot_day ","2026-03-03":"  ","2026-03-04":null},)"
         R"("weekly_compensation_claim_minutes":{"2026-03-02":{" ot_night ":30,"":15,"OT_DAY":0},)"
         R"("2026-03-03":{"OT_DAY":0," ":40},"2026-03-04":5,"x":{"OT_DAY":10}}})",
         R"({"accepted_daily_extra_minutes":{},"custom_daily_plan_minutes":{},)"
         R"("accepted_daily_rate_code":{"2026-03-02":"OT_DAY"},)"
         R"("weekly_compensation_claim_minutes":{"2026-03-02":{"OT_NIGHT":30}}})"},
    };
    // In the rate case codes are trimmed and upper-cased, so " ot_day " becomes OT_DAY, and blank
    // or null codes go. A claim of 0 minutes goes too, and a day left without claims, such as
    // 2026-03-03, goes with it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            application::encode_overtime_negotiation_bucket(application::parse_overtime_negotiation_bucket(c.stored)),
            c.cleaned);
    }
}

TEST(OvertimeNegotiationBucketText, ReadsNumbersAndNumericTextAsWholeMinutes)
{
    struct Case
    {
        const char* name;
        const char* stored;
        // Empty when the entry must be dropped, which differs from an entry kept with 0 minutes.
        std::optional<std::int64_t> minutes;
    };
    const Case cases[] = {
        {"integer text", R"("45")", 45},
        {"fraction text is cut toward zero", R"("12.5")", 12},
        {"padded fraction text", R"(" 12.99 ")", 12},
        {"exponent text", R"("1.5e2")", 150},
        {"negative fraction text counts nothing", R"("-3.7")", 0},
        {"fraction number", "12.5", 12},
        {"words drop the entry", R"("doce")", std::nullopt},
        {"empty text drops the entry", R"("")", std::nullopt},
        {"infinite text drops the entry", R"("inf")", std::nullopt},
        {"text beyond any count drops the entry", R"("1e300")", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case text is spliced in as a raw JSON token, so the same table can hold numbers
        // (12.5) and quoted text ("12.5").
        const std::string stored = std::string(R"({"accepted_daily_extra_minutes":{"2026-03-03":)") + c.stored + "}}";
        const Json accepted = application::parse_overtime_negotiation_bucket(stored).accepted_daily_extra_minutes;
        if (c.minutes) {
            ASSERT_TRUE(accepted.contains("2026-03-03"));
            EXPECT_EQ(accepted["2026-03-03"], *c.minutes);
        } else {
            EXPECT_FALSE(accepted.contains("2026-03-03"));
        }
    }
}

TEST_F(OvertimeNegotiationRecordTest, SaveWritesFixedOrderAndAuditsTheWholeText)
{
    const std::int64_t actor = add_user("sup", "Supervisora");
    OvertimeNegotiationBucket bucket;
    bucket.accepted_daily_extra_minutes = Json::object();
    // The later date goes in first: the expected text keeps 03-05 before 03-03, so dates are
    // written in insertion order, not sorted.
    bucket.accepted_daily_extra_minutes["2026-03-05"] = 30;
    bucket.accepted_daily_extra_minutes["2026-03-03"] = 15;
    bucket.custom_daily_plan_minutes = nullptr; // missing member
    bucket.accepted_daily_rate_code["2026-03-03"] = "ÑOCTURNO";
    // Saved under a Thursday; the key below carries Monday 2026-03-02 of that week.
    m_records.save_overtime_negotiation_bucket(12, LocalDate{2026, 3, 5}, bucket, actor);

    const std::string key = "overtime_negotiation|12|2026-03-02";
    EXPECT_EQ(application::negotiation_setting_key(12, LocalDate{2026, 3, 2}), key);
    const std::string text =
        R"({"accepted_daily_extra_minutes":{"2026-03-05":30,"2026-03-03":15},)"
        R"("custom_daily_plan_minutes":{},"accepted_daily_rate_code":{"2026-03-03":"\u00d1OCTURNO"},)"
        R"("weekly_compensation_claim_minutes":{}})";
    EXPECT_EQ(m_settings.get_str(key, ""), text);
    const auto rows = audit_rows("APP_SETTING_UPDATED");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].entity_id, key);
    EXPECT_EQ(rows[0].actor_user_id, actor);
    EXPECT_EQ(domain::parse_json(rows[0].metadata_json.value())["value"], text);

    // Any day of the week reads the same record; a corrupt record reads empty and is overwritten whole.
    const auto loaded = m_records.load_overtime_negotiation_bucket(12, LocalDate{2026, 3, 8});
    // 2026-03-08 is the Sunday that closes the week; 2026-03-09 is the next Monday and so has its
    // own, still empty, record.
    EXPECT_EQ(loaded.accepted_daily_extra_minutes["2026-03-05"], 30);
    EXPECT_TRUE(
        m_records.load_overtime_negotiation_bucket(12, LocalDate{2026, 3, 9}).accepted_daily_extra_minutes.empty());
    (void)m_settings_repository.set(key, "no es json");
    EXPECT_EQ(m_records.load_overtime_negotiation_bucket(12, LocalDate{2026, 3, 2}), OvertimeNegotiationBucket{});
}

TEST_F(OvertimeNegotiationRecordTest, LongRecordsAreStoredWhole)
{
    OvertimeNegotiationBucket bucket;
    for (int day = 2; day <= 8; ++day) {
        Json codes = Json::object();
        for (const char* code : {"OT_DAY", "OT_NIGHT", "OT_REST_DAY", "OT_REST_NIGHT"}) {
            codes[code] = 30 + day;
        }
        const std::string date = "2026-03-0" + std::to_string(day);
        bucket.weekly_compensation_claim_minutes[date] = codes;
        bucket.custom_daily_plan_minutes[date] = 440;
    }
    m_records.save_overtime_negotiation_bucket(3, LocalDate{2026, 3, 2}, bucket, std::nullopt);
    const std::string stored = m_settings.get_str("overtime_negotiation|3|2026-03-02", "");
    // Makes sure the record is really long; without it the test could pass on a short text that no
    // length limit would cut.
    ASSERT_GT(stored.size(), 500u);
    EXPECT_EQ(stored, application::encode_overtime_negotiation_bucket(bucket));
    EXPECT_EQ(m_records.load_overtime_negotiation_bucket(3, LocalDate{2026, 3, 4}), bucket);
}

TEST_F(OvertimeNegotiationRecordTest, WeeklyReadersKeepOnlyTheKeyedWeek)
{
    (void)m_settings_repository.set(
        "overtime_negotiation|5|2026-03-02",
        R"({"accepted_daily_extra_minutes":{"2026-03-01":40,"2026-03-02":12.9,"2026-03-08":-3,"2026-03-09":50},)"
        R"("custom_daily_plan_minutes":{"2026-03-04":"480","2026-03-05":"x"},)"
        R"("weekly_compensation_claim_minutes":{"2026-03-03":{"OT_DAY":30,"OT_NIGHT":"15","OT_REST_DAY":-20,"X":"n"},)"
        R"("2026-03-04":{"OT_DAY":0},"2026-03-10":{"OT_DAY":60},"2026-03-06":[1]}})");

    // Dates 03-01 and 03-09 fall outside Monday 03-02 to Sunday 03-08 and are left out; 12.9 reads
    // as 12, -3 as 0, text "480" as 480, and "x" drops its day.
    const auto weekly = m_records.load_weekly_dashboard_negotiation(5, LocalDate{2026, 3, 2});
    EXPECT_EQ(weekly.accepted_daily_extra_minutes,
              (std::map<LocalDate, std::int64_t>{{{2026, 3, 2}, 12}, {{2026, 3, 8}, 0}}));
    EXPECT_EQ(weekly.custom_daily_plan_minutes, (std::map<LocalDate, std::int64_t>{{{2026, 3, 4}, 480}}));
    // The day's codes are summed: 30 + 15 for 03-03, with -20 and "n" adding nothing. Days whose
    // total is 0 or whose value is not an object give no entry.
    EXPECT_EQ(m_records.load_weekly_compensation_claim_totals(5, LocalDate{2026, 3, 2}),
              (std::map<LocalDate, std::int64_t>{{{2026, 3, 3}, 45}}));

    // The loader keeps dates outside the week.
    const auto bucket = m_records.load_overtime_negotiation_bucket(5, LocalDate{2026, 3, 2});
    EXPECT_EQ(bucket.accepted_daily_extra_minutes.size(), 4u);
    EXPECT_TRUE(bucket.weekly_compensation_claim_minutes.contains("2026-03-10"));
}

} // namespace
} // namespace velmora::test
