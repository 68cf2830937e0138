#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

namespace velmora::domain {

/// A display text kept as the number it is formed from: a valued row holds thousands of them, and most are never
/// read, so the text is formed only when asked for. A default one has nothing written and reads as empty.
/// `Form` gives the stored `Value`, its `unset()` value and `form(value)`.
template <class Form>
class FormedText
{
public:
    using Value = typename Form::Value;

    FormedText() = default;
    explicit FormedText(const Value& value)
        : m_value(value)
    {}

    bool is_set() const
    {
        return !Form::is_unset(m_value);
    }
    const Value& value() const
    {
        return m_value;
    }
    std::string text() const
    {
        return is_set() ? Form::form(m_value) : std::string();
    }
    operator std::string() const
    {
        return text();
    }

    // Compared as the texts they read, as the strings they replace were.
    friend bool operator==(const FormedText& left, const FormedText& right)
    {
        return left.text() == right.text();
    }
    friend bool operator==(const FormedText& left, std::string_view right)
    {
        return left.text() == right;
    }
    friend std::string operator+(std::string left, const FormedText& right)
    {
        return left += right.text();
    }
    friend std::string operator+(const FormedText& left, std::string_view right)
    {
        std::string out = left.text();
        out += right;
        return out;
    }
    friend std::ostream& operator<<(std::ostream& out, const FormedText& text)
    {
        return out << text.text();
    }

private:
    Value m_value = Form::unset();
};

/// A real figure that is unset while NaN.
struct RealFigure
{
    using Value = double;
    static constexpr Value unset()
    {
        return std::numeric_limits<double>::quiet_NaN();
    }
    static bool is_unset(Value value)
    {
        return std::isnan(value);
    }
};

/// "$1,234.56" of an exact amount (rounded to cents when formed). Only finite amounts are kept: the valuation refuses
/// the others as format_money does.
struct MoneyForm : RealFigure
{
    static std::string form(Value value);
};

/// "8h 00m (480 min)"; a negative count reads as zero minutes.
struct MinutesForm
{
    using Value = std::int64_t;
    static constexpr Value unset()
    {
        return std::numeric_limits<std::int64_t>::min();
    }
    static bool is_unset(Value value)
    {
        return value == unset();
    }
    static std::string form(Value value);
};

/// "35.00%" of a fraction (0.35). A NaN fraction counts as unset: the valuation never keeps one (its amount would be
/// refused first).
struct PercentForm : RealFigure
{
    static std::string form(Value value);
};

/// A text of static storage (a fixed label), read as it is.
struct FixedForm
{
    using Value = std::string_view;
    static constexpr Value unset()
    {
        return {};
    }
    static bool is_unset(Value value)
    {
        return value.data() == nullptr;
    }
    static std::string form(Value value)
    {
        return std::string(value);
    }
};

using MoneyText = FormedText<MoneyForm>;
using MinutesText = FormedText<MinutesForm>;
using PercentText = FormedText<PercentForm>;
/// Only for texts that outlive every row holding them (string literals).
using FixedText = FormedText<FixedForm>;

} // namespace velmora::domain
