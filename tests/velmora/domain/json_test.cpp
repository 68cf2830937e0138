#include "velmora/domain/json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

TEST(JsonTest, WritersProduceTheFourStyles)
{
    struct Case
    {
        const char* name;
        Json value;
        const char* compact_ascii;
        const char* spaced;
        const char* compact_utf8;
        const char* canonical;
    };
    Json insertion_order = Json::object();
    insertion_order["z"] = 1;
    insertion_order["a"] = Json::array({true, nullptr, "x"});
    // U+FF21 sorts before U+1F600 by code point, although its UTF-16 form sorts after the surrogate pair.
    Json astral_keys = Json::object();
    astral_keys["\xF0\x9F\x98\x80"] = 1;
    astral_keys["\xEF\xBC\xA1"] = 2;
    astral_keys["b"] = Json::object({{"y", 1}, {"x", 2}});
    const Case cases[] = {
        {"non-ASCII text",
         Json::object({{"a", "ñ"}}),
         R"({"a":"\u00f1"})",
         R"({"a": "ñ"})",
         R"({"a":"ñ"})",
         R"({"a":"\u00f1"})"},
        {"spaced separators",
         parse_json(R"({"k":"ñ","n":[1,2]})"),
         R"({"k":"\u00f1","n":[1,2]})",
         R"({"k": "ñ", "n": [1, 2]})",
         R"({"k":"ñ","n":[1,2]})",
         R"({"k":"\u00f1","n":[1,2]})"},
        {"emoji as surrogate pair",
         Json("\xF0\x9F\x98\x80"),
         R"("\ud83d\ude00")",
         "\"\xF0\x9F\x98\x80\"",
         "\"\xF0\x9F\x98\x80\"",
         R"("\ud83d\ude00")"},
        {"short escapes and control characters",
         Json(std::string("\"\\\n\r\t\b\f\x01\x1f\x7f", 10)),
         R"("\"\\\n\r\t\b\f\u0001\u001f\u007f")",
         "\"\\\"\\\\\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\"",
         "\"\\\"\\\\\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\"",
         R"("\"\\\n\r\t\b\f\u0001\u001f\u007f")"},
        {"empty containers",
         Json::object({{"o", Json::object()}, {"l", Json::array()}}),
         R"({"o":{},"l":[]})",
         R"({"o": {}, "l": []})",
         R"({"o":{},"l":[]})",
         R"({"l":[],"o":{}})"},
        {"insertion order kept, canonical sorts",
         insertion_order,
         R"({"z":1,"a":[true,null,"x"]})",
         R"({"z": 1, "a": [true, null, "x"]})",
         R"({"z":1,"a":[true,null,"x"]})",
         R"({"a":[true,null,"x"],"z":1})"},
        {"canonical sorts by code point at every level",
         astral_keys,
         R"({"\ud83d\ude00":1,"\uff21":2,"b":{"y":1,"x":2}})",
         "{\"\xF0\x9F\x98\x80\": 1, \"\xEF\xBC\xA1\": 2, \"b\": {\"y\": 1, \"x\": 2}}",
         "{\"\xF0\x9F\x98\x80\":1,\"\xEF\xBC\xA1\":2,\"b\":{\"y\":1,\"x\":2}}",
         R"({"b":{"x":2,"y":1},"\uff21":2,"\ud83d\ude00":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump_compact_ascii(c.value), c.compact_ascii);
        EXPECT_EQ(dump_spaced(c.value), c.spaced);
        EXPECT_EQ(dump_compact_utf8(c.value), c.compact_utf8);
        EXPECT_EQ(dump_canonical(c.value), c.canonical);
    }
}

TEST(JsonTest, NumbersUseShortestRoundTripForms)
{
    struct Case
    {
        Json value;
        const char* expected;
    };
    const Case cases[] = {
        {Json(1.0), "1.0"},
        {Json(0.0), "0.0"},
        {Json(-0.0), "-0.0"},
        {Json(0.1), "0.1"},
        {Json(1234.5), "1234.5"},
        {Json(0.0001), "0.0001"},
        {Json(1e-5), "1e-05"},
        {Json(-2.5e-5), "-2.5e-05"},
        {Json(1.5e-7), "1.5e-07"},
        {Json(123456789012345.0), "123456789012345.0"},
        {Json(9999999999999998.0), "9999999999999998.0"},
        {Json(1e16), "1e+16"},
        {Json(1.2345e20), "1.2345e+20"},
        {Json(1e100), "1e+100"},
        {Json(5e-324), "5e-324"},
        {Json(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
        {Json(1), "1"},
        {Json(-1), "-1"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(dump_compact_ascii(c.value), c.expected);
        EXPECT_EQ(dump_canonical(c.value), c.expected);
        // Parsing the written form gives back the same number of the same kind.
        EXPECT_EQ(dump_compact_utf8(parse_json(c.expected)), c.expected);
    }
}

TEST(JsonTest, WritersRefuseWhatJsonCannotHold)
{
    const Json cases[] = {
        Json(std::nan("")),
        Json(std::numeric_limits<double>::infinity()),
        Json::array({1, -std::numeric_limits<double>::infinity()}),
        Json::object({{"bad", std::string("a\xC3(", 3)}}),
        Json(std::string("\xED\xA0\x80", 3)), // encoded surrogate
        Json(std::string("\xC0\xAF", 2)),     // overlong '/'
    };
    for (const auto& value : cases) {
        SCOPED_TRACE(value.type_name());
        EXPECT_THROW(dump_compact_ascii(value), ValueError);
        EXPECT_THROW(dump_spaced(value), ValueError);
        EXPECT_THROW(dump_compact_utf8(value), ValueError);
        EXPECT_THROW(dump_canonical(value), ValueError);
    }
}

TEST(JsonTest, ParseKeepsOrderAndKindsAndRefusesMalformedText)
{
    const Json parsed = parse_json(R"({"b":1,"a":1.0,"c":"\u00f1\ud83d\ude00","b":2})");
    // A repeated key keeps its first position and its last value.
    EXPECT_EQ(dump_compact_utf8(parsed), "{\"b\":2,\"a\":1.0,\"c\":\"ñ\xF0\x9F\x98\x80\"}");
    EXPECT_TRUE(parsed["a"].is_number_float());
    EXPECT_TRUE(parsed["b"].is_number_integer());

    const std::string malformed[] = {
        "",
        "{",
        "{'a':1}",
        "[1,]",
        "NaN",
        "[1] x",
        std::string("\"\xFF\"", 3),
        R"("\ud800")",
        std::string(1001, '[') + std::string(1001, ']'),
    };
    for (const auto& text : malformed) {
        SCOPED_TRACE(text.substr(0, 20));
        EXPECT_THROW(parse_json(text), ValueError);
    }
    EXPECT_NO_THROW(parse_json(std::string(1000, '[') + std::string(1000, ']')));
    EXPECT_EQ(parse_json(R"(["[[[", "\"{"])").size(), 2u);
}

} // namespace
} // namespace velmora::domain
