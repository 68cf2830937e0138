/*
 * Checks the JSON reader and its four writers: compact ASCII, spaced, compact UTF-8 and canonical.
 * The writer tests compare exact texts, since the styles differ in separators, escaping and key
 * order. The number tests follow a value through parsing and writing, so that its kind and digits
 * survive, also for integers that fit no 64-bit type. The rest covers what is refused on either
 * side and how values of each kind count as true or false.
 */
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
        // Escapes everything outside printable ASCII, DEL included. A character above U+FFFF
        // becomes a surrogate pair.
        const char* compact_ascii;
        // Puts a blank after each comma and colon and leaves text outside ASCII as it is.
        const char* spaced;
        const char* compact_utf8;
        // Like the compact ASCII form but with sorted keys, so two objects with the same members
        // in a different order give the same text.
        const char* canonical;
    };
    Json insertion_order = Json::object();
    // "z" goes in before "a" so that keeping the order and sorting it give different texts.
    insertion_order["z"] = 1;
    insertion_order["a"] = Json::array({true, nullptr, "x"});
    // U+FF21 sorts before U+1F600 by code point, although its UTF-16 form sorts after the surrogate pair.
    Json astral_keys = Json::object();
    // The emoji key goes in first but must come last in the canonical form. The object under "b"
    // checks that sorting reaches nested levels while the other three styles keep y before x.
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
    // Whole doubles keep ".0", so they read back as doubles and not as integers. The exponent form
    // starts at 1e16 and below 0.0001, with a sign and at least two exponent digits:
    // 9999999999999998.0 is written in full, but 1e-5 becomes 1e-05. The integer cases are the
    // ends of the signed and unsigned 64-bit ranges.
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
    // Two cases hide the bad value inside an array or an object, so the check must reach every
    // level. "a\xC3(" has a lead byte without its continuation byte. The lengths passed to
    // std::string match the bytes written.
    const Json cases[] = {
        Json(std::nan("")),
        Json(std::numeric_limits<double>::infinity()),
        Json::array({1, -std::numeric_limits<double>::infinity()}),
        Json::object({{"bad", std::string("a\xC3(", 3)}}),
        Json(std::string("\xED\xA0\x80", 3)), // encoded surrogate
        Json(std::string("\xC0\xAF", 2)),     // overlong '/'
    };
    for (const auto& value : cases) {
        // The trace names only the type, because the value itself cannot be written out.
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
    // 1.0 must stay a float and not turn into the integer 1, or the writers would drop its ".0".
    EXPECT_TRUE(parsed["a"].is_number_float());
    EXPECT_TRUE(parsed["b"].is_number_integer());

    // Single quotes, a comma before the closing bracket, NaN, text after the value, bytes that are
    // not UTF-8 and half a surrogate pair are all refused. The last text is nested 1001 deep, one
    // level past the limit.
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
        // The deeply nested text has 2002 characters, so the trace shows only its start.
        SCOPED_TRACE(text.substr(0, 20));
        EXPECT_THROW(parse_json(text), ValueError);
    }
    EXPECT_NO_THROW(parse_json(std::string(1000, '[') + std::string(1000, ']')));
    // Brackets and quotes inside a string are text and must not be counted as nesting.
    EXPECT_EQ(parse_json(R"(["[[[", "\"{"])").size(), 2u);
}

TEST(JsonTest, IntegersBeyond64BitsKeepTheirDigits)
{
    // 401 digits, past the largest double of about 1.8e308, so a detour through a double would end
    // in infinity. Every digit must come back.
    const std::string past_double_range = "9" + std::string(400, '0');
    // The first two are one step beyond the unsigned maximum and one below the signed minimum, the
    // nearest values that fit no 64-bit type.
    const std::string literals[] = {
        "18446744073709551616",
        "-9223372036854775809",
        "123456789012345678901234567890",
        past_double_range,
        "-" + past_double_range,
    };
    for (const auto& literal : literals) {
        SCOPED_TRACE(literal.substr(0, 30));
        const Json value = parse_json(literal);
        EXPECT_TRUE(is_big_integer(value));
        // Such a value does not count as a number, so code that tests is_number alone passes it
        // over and must ask is_big_integer as well.
        EXPECT_FALSE(value.is_number());
        // Reading it as a 64-bit number is refused, never narrowed.
        EXPECT_THROW((void)value.get<std::int64_t>(), Json::exception);
        EXPECT_EQ(dump_compact_ascii(value), literal);
        EXPECT_EQ(dump_spaced(value), literal);
        EXPECT_EQ(dump_compact_utf8(value), literal);
        EXPECT_EQ(dump_canonical(value), literal);
        EXPECT_EQ(parse_json(dump_canonical(value)), value);
    }

    // Among other members, in arrays and next to the placeholder the reader uses for them, in document order.
    const Json nested = parse_json(R"({"z":[18446744073709551616,1,-18446744073709551617],"p":"18446744073709551616",)"
                                   R"("a":{"k":99999999999999999999999},"q":18446744073709551615,"r":1.5e300})");
    EXPECT_EQ(dump_canonical(nested),
              R"({"a":{"k":99999999999999999999999},"p":"18446744073709551616","q":18446744073709551615,)"
              R"("r":1.5e+300,"z":[18446744073709551616,1,-18446744073709551617]})");
    EXPECT_EQ(dump_spaced(nested["z"]), "[18446744073709551616, 1, -18446744073709551617]");
}

TEST(JsonTest, NumbersThatStayReadAsBefore)
{
    struct Case
    {
        const char* text;
        Json::value_t type;
        const char* written;
    };
    // A fraction or an exponent makes a float, whatever the size, so "18446744073709551616.0" is
    // rounded to a double and not kept digit by digit. "-0" is an integer and loses its sign,
    // while "-0.0" keeps it.
    const Case cases[] = {
        {"-0", Json::value_t::number_integer, "0"},
        {"1.0", Json::value_t::number_float, "1.0"},
        {"1e2", Json::value_t::number_float, "100.0"},
        {"1E2", Json::value_t::number_float, "100.0"},
        {"-0.0", Json::value_t::number_float, "-0.0"},
        {"18446744073709551616.0", Json::value_t::number_float, "1.8446744073709552e+19"},
        {"18446744073709551615", Json::value_t::number_unsigned, "18446744073709551615"},
        {"-9223372036854775808", Json::value_t::number_integer, "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Json value = parse_json(c.text);
        EXPECT_EQ(value.type(), c.type);
        EXPECT_FALSE(is_big_integer(value));
        EXPECT_EQ(dump_canonical(value), c.written);
    }

    // Malformed long integers stay malformed; other binary values are still no JSON.
    const std::string malformed[] = {"018446744073709551616",
                                     "-018446744073709551616",
                                     "[18446744073709551616x]",
                                     "--18446744073709551616",
                                     "18446744073709551616-1"};
    for (const auto& text : malformed) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse_json(text), ValueError);
    }
    // The bytes are the digits 1 and 2, yet neither a plain binary value nor one with subtype 7
    // may be written as a number.
    EXPECT_THROW(dump_canonical(Json::binary({'1', '2'})), ValueError);
    EXPECT_THROW(dump_canonical(Json::binary({'1', '2'}, 7)), ValueError);
}

TEST(JsonTest, TruthValuesAndSnapshotFlags)
{
    struct Case
    {
        const char* json;
        // False for null, false, any zero and empty strings, arrays or objects. Everything else is
        // true, even the strings "0" and " FALSE ".
        bool truthy;
        // Differs from truthy for strings and containers. A string is trimmed and is false when
        // blank or one of "0", "false" and "no" in any case, but "off" is true. Arrays and objects
        // are false even when they have members.
        bool flag;
    };
    // clang-format off
    const Case cases[] = {
        {.json = "null", .truthy = false, .flag = false},
        {.json = "true", .truthy = true, .flag = true},
        {.json = "false", .truthy = false, .flag = false},
        {.json = "0", .truthy = false, .flag = false},
        {.json = "-3", .truthy = true, .flag = true},
        {.json = "18446744073709551615", .truthy = true, .flag = true},
        {.json = "0.0", .truthy = false, .flag = false},
        {.json = "0.5", .truthy = true, .flag = true},
        {.json = "123456789012345678901234567890", .truthy = true, .flag = true},
        {.json = "\"\"", .truthy = false, .flag = false},
        {.json = "\"  \"", .truthy = true, .flag = false},
        {.json = "\"0\"", .truthy = true, .flag = false},
        {.json = "\" FALSE \"", .truthy = true, .flag = false},
        {.json = "\"No\"", .truthy = true, .flag = false},
        {.json = "\"off\"", .truthy = true, .flag = true},
        {.json = "\"si\"", .truthy = true, .flag = true},
        {.json = "[]", .truthy = false, .flag = false},
        {.json = "[0]", .truthy = true, .flag = false},
        {.json = "{}", .truthy = false, .flag = false},
        {.json = "{\"a\": false}", .truthy = true, .flag = false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Json value = parse_json(c.json);
        // The 30-digit case is not stored as a number, so both functions must recognise it on its
        // own to call it true.
        EXPECT_EQ(json_truthy(value), c.truthy);
        EXPECT_EQ(json_flag(value), c.flag);
    }
}

} // namespace
} // namespace velmora::domain
