#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace velmora::domain {

/// The one JSON value type: insertion-ordered objects, integers distinct from reals.
using Json = nlohmann::ordered_json;

// Our own writers; each throws ValueError on NaN or infinity and on strings that are not well-formed UTF-8. Reals use
// the shortest round-trip form with ".0" on integral values and exponent form below 1e-4 or from 1e16 ("1e-05",
// "1e+16", "1.5e-07"). Control characters are escaped in every style (short forms where JSON has them, else
// \u00XX); the ASCII styles also escape DEL.

/// Compact, non-ASCII escaped as lower-case \uXXXX (surrogate pairs above the BMP).
std::string dump_compact_ascii(const Json& value);
/// ", " and ": " separators, raw UTF-8.
std::string dump_spaced(const Json& value);
/// Compact, raw UTF-8.
std::string dump_compact_utf8(const Json& value);
/// Compact, ASCII-escaped, object keys sorted by code point at every level.
std::string dump_canonical(const Json& value);

/// Parses JSON text; throws ValueError ("JSON invalido") on malformed input, malformed UTF-8, lone surrogate
/// escapes or nesting deeper than 1000 levels. A repeated key keeps its first position and its last value. An integer
/// beyond 64 bits keeps its digits (see is_big_integer); a number with a fraction or an exponent is a real.
Json parse_json(const std::string& text);

/// An integer too large for 64 bits, as parse_json keeps it: a binary value with a tag of ours holding the decimal
/// digits (and '-'). Every writer writes it back as those digits; it is no number to nlohmann, so is_number() is false
/// and get<std::int64_t>() and the like throw instead of narrowing.
bool is_big_integer(const Json& value);

/// The truth value of a received or stored value: null, false, zero, "" and empty arrays and objects are false,
/// anything else is true (an integer beyond 64 bits too).
bool json_truthy(const Json& value);

/// A flag member of a stored snapshot: booleans as they are, numbers true unless zero, an integer beyond 64 bits true,
/// text unless blank, "0", "false" or "no" (any case); null, arrays and objects false.
bool json_flag(const Json& value);

} // namespace velmora::domain
