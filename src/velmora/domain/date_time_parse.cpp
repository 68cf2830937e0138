// Reading dates and times from text: the stored form by position, the other accepted forms by a cursor.
#include "velmora/domain/date_time.h"

#include <optional>
#include <string_view>
#include <utility>

namespace velmora::domain {
namespace {

bool valid_time(int h, int mi, int s, int us)
{
    return h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 && s < 60 && us >= 0 && us < 1'000'000;
}

// Reads a text from left to right. A failed read leaves the position where it was, so a caller can
// try one alternative after another. It holds a view, so the characters must outlive the cursor.
class Cursor
{
public:
    explicit Cursor(std::string_view text)
        : m_text(text)
    {}

    bool digits(std::size_t count, int& out)
    {
        // The length is tested before any character is read. `out` and the position change
        // together, after the whole group has proved to be digits.
        if (m_pos + count > m_text.size()) {
            return false;
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = m_text[m_pos + i];
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        m_pos += count;
        out = value;
        return true;
    }

    bool literal(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool at_end() const
    {
        return m_pos == m_text.size();
    }

    char peek() const
    {
        // At the end it gives '\0', which is neither a digit nor a sign, so loops and tests on the
        // next character stop there without a length check.
        return m_pos < m_text.size() ? m_text[m_pos] : '\0';
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// Narrows the view without copying, so the result points into the caller's text. A text of blanks
// alone becomes empty.
std::string_view strip(std::string_view text)
{
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool parse_date_part(Cursor& cur, LocalDate& out)
{
    int y = 0;
    int m = 0;
    int d = 0;
    if (!cur.digits(4, y) || !cur.literal('-') || !cur.digits(2, m) || !cur.literal('-') || !cur.digits(2, d)) {
        return false;
    }
    // Two digits can spell month 13 or February 30, so the calendar has the last word; `out` is
    // written after that. The cursor stays just past the day, and what follows is for the caller
    // to judge.
    if (!is_valid_date(y, m, d)) {
        return false;
    }
    out = LocalDate{y, m, d};
    return true;
}

// Parses the time and an optional zone designator; offset_minutes is set when one was present.
bool parse_time_part(Cursor& cur, LocalTime& out, std::optional<int>& offset_minutes)
{
    int h = 0;
    int mi = 0;
    int s = 0;
    int us = 0;
    if (!cur.digits(2, h) || !cur.literal(':') || !cur.digits(2, mi)) {
        return false;
    }
    // Seconds are optional, but a fraction needs them: "10:30.5" stops at the point and fails the
    // end test below.
    if (cur.literal(':')) {
        if (!cur.digits(2, s)) {
            return false;
        }
        if (cur.literal('.')) {
            int count = 0;
            int frac = 0;
            // At most six digits go into frac, which keeps it below a million.
            while (count < 6 && cur.peek() >= '0' && cur.peek() <= '9') {
                int dgt = 0;
                cur.digits(1, dgt);
                frac = frac * 10 + dgt;
                ++count;
            }
            if (count == 0) {
                return false;
            }
            // Extra precision beyond microseconds is dropped.
            while (cur.peek() >= '0' && cur.peek() <= '9') {
                int ignored = 0;
                cur.digits(1, ignored);
            }
            // Scales a short fraction to microseconds: ".5" has count 1 and frac 5, and five more
            // tens make 500000.
            for (int i = count; i < 6; ++i) {
                frac *= 10;
            }
            us = frac;
        }
    }
    if (!valid_time(h, mi, s, us)) {
        return false;
    }
    // Written before the zone is read, so after a false return `out` may already hold a time;
    // callers must go by the result.
    out = LocalTime{h, mi, s, us};
    if (cur.literal('Z') || cur.literal('z')) {
        offset_minutes = 0;
    } else if (cur.peek() == '+' || cur.peek() == '-') {
        // The sign has to be noted before the next line moves past it.
        const int sign = cur.peek() == '-' ? -1 : 1;
        cur.literal(cur.peek());
        int oh = 0;
        int om = 0;
        if (!cur.digits(2, oh)) {
            return false;
        }
        // The colon is optional, so "+05:30" and "+0530" both read as 330 minutes. The minutes
        // themselves are required.
        cur.literal(':');
        if (!cur.digits(2, om)) {
            return false;
        }
        if (oh > 23 || om > 59) {
            return false;
        }
        offset_minutes = sign * (oh * 60 + om);
    }
    return cur.at_end();
}

/// The storage text ("YYYY-MM-DD HH:MM:SS", with ".ffffff" or with "T"), the form nearly every read meets, read
/// by position; false for any other text, which the general parser then reads.
bool parse_storage_form(std::string_view text, LocalDateTime& out)
{
    // 19 characters without a fraction, 26 with all six digits. A shorter fraction has another
    // length and goes to the general parser.
    if (text.size() != 19 && text.size() != 26) {
        return false;
    }
    // Each digit read once, its check folded into one flag; unsigned throughout, so no text overflows a value.
    const auto digit = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(text[at])) - '0'; };
    unsigned bad = 0;
    const auto two = [&](std::size_t at) {
        const unsigned high = digit(at);
        const unsigned low = digit(at + 1);
        // A character below '0' wraps round to a huge unsigned value, so one comparison catches
        // both sides of the digit range.
        bad |= static_cast<unsigned>(high > 9) | static_cast<unsigned>(low > 9);
        return high * 10 + low;
    };
    // The length test above makes these fixed positions readable. The values may be nonsense until
    // `bad` is tested below.
    const unsigned year = two(0) * 100 + two(2);
    const unsigned month = two(5);
    const unsigned day = two(8);
    const unsigned hour = two(11);
    const unsigned minute = two(14);
    const unsigned second = two(17);
    const char separator = text[10];
    if (bad != 0 || text[4] != '-' || text[7] != '-' || (separator != ' ' && separator != 'T' && separator != 't') ||
        text[13] != ':' || text[16] != ':') {
        return false;
    }
    unsigned micros = 0;
    if (text.size() == 26) {
        if (text[19] != '.') {
            return false;
        }
        for (std::size_t at = 20; at < 26; ++at) {
            const unsigned value = digit(at);
            if (value > 9) {
                return false;
            }
            micros = micros * 10 + value;
        }
    }
    // The month is tested before days_in_month indexes its table with it, and days up to 28 skip
    // that call, as every month has them. No upper test on the year is needed: four digits end at
    // 9999.
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59 ||
        (day > 28 && static_cast<int>(day) > days_in_month(static_cast<int>(year), static_cast<int>(month)))) {
        return false;
    }
    out = LocalDateTime{LocalDate{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)},
                        static_cast<int>(hour),
                        static_cast<int>(minute),
                        static_cast<int>(second),
                        static_cast<int>(micros)};
    return true;
}

std::optional<std::pair<LocalDateTime, std::optional<int>>> parse_with_offset(std::string_view text)
{
    // This form has no place for a zone, so the offset stays empty. A 26-character text such as
    // "2024-01-01 10:00:00.12345Z" fails on its last character and is read below.
    if (LocalDateTime stored; parse_storage_form(text, stored)) {
        return std::make_pair(stored, std::optional<int>{});
    }
    Cursor cur(strip(text));
    LocalDate date;
    if (!parse_date_part(cur, date)) {
        return std::nullopt;
    }
    if (cur.at_end()) {
        // A date alone means its midnight, with no offset.
        return std::make_pair(at_midnight(date), std::optional<int>{});
    }
    if (!cur.literal('T') && !cur.literal(' ') && !cur.literal('t')) {
        return std::nullopt;
    }
    LocalTime time;
    std::optional<int> offset;
    if (!parse_time_part(cur, time, offset)) {
        return std::nullopt;
    }
    return std::make_pair(combine(date, time), offset);
}

} // namespace

// Blanks are not stripped here, so " 2024-01-01" is refused, unlike in parse_date_time.
std::optional<LocalDate> parse_date(std::string_view text)
{
    Cursor cur(text);
    LocalDate out;
    if (!parse_date_part(cur, out) || !cur.at_end()) {
        return std::nullopt;
    }
    return out;
}

std::optional<LocalDateTime> parse_date_time(std::string_view text)
{
    auto parsed = parse_with_offset(text);
    if (!parsed) {
        return std::nullopt;
    }
    // The offset is dropped but had to be well formed: "+05:00" leaves the time as written,
    // "+99:00" already failed the parse.
    return parsed->first;
}

// The written time is UTC plus its offset, so the offset is subtracted: 10:00+05:30 becomes 04:30,
// and 10:00-05:00 becomes 15:00. The date moves along when midnight is crossed.
std::optional<LocalDateTime> parse_date_time_utc(std::string_view text)
{
    auto parsed = parse_with_offset(text);
    if (!parsed) {
        return std::nullopt;
    }
    // An empty offset differs from a zero one: without a zone the value is returned as it stands,
    // taken to be UTC already.
    if (!parsed->second) {
        return parsed->first;
    }
    // An offset can carry the first or last day of the calendar into year 0 or 10000, which nothing can store.
    const LocalDateTime utc = add_minutes(parsed->first, -*parsed->second);
    if (!in_calendar(utc)) {
        return std::nullopt;
    }
    return utc;
}

std::optional<LocalTime> parse_time(std::string_view text)
{
    Cursor cur(strip(text));
    LocalTime out;
    std::optional<int> offset;
    // The shared time reader accepts a zone, but a LocalTime has no field to carry it, so "10:00Z"
    // is refused.
    if (!parse_time_part(cur, out, offset) || offset) {
        return std::nullopt;
    }
    return out;
}

} // namespace velmora::domain
