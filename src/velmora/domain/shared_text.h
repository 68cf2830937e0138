#pragma once

#include <compare>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::domain {

/// A text many rows carry (an employee's name, a schedule's): one shared string that never changes once set,
/// instead of a copy in every row. Copies share it safely, also across threads. A default one reads as empty.
class SharedText
{
public:
    SharedText() = default;
    SharedText(std::string text)
        : m_text(std::make_shared<const std::string>(std::move(text)))
    {}
    SharedText(const char* text)
        : SharedText(std::string(text))
    {}
    explicit SharedText(std::shared_ptr<const std::string> text) noexcept
        : m_text(std::move(text))
    {}

    const std::string& str() const noexcept
    {
        return m_text ? *m_text : empty_text();
    }
    operator const std::string&() const noexcept
    {
        return str();
    }
    operator std::string_view() const noexcept
    {
        return str();
    }
    bool empty() const noexcept
    {
        return str().empty();
    }

    friend bool operator==(const SharedText& left, const SharedText& right) noexcept
    {
        return left.m_text == right.m_text || left.str() == right.str();
    }
    friend bool operator==(const SharedText& left, std::string_view right) noexcept
    {
        return left.str() == right;
    }
    friend bool operator==(const SharedText& left, const std::string& right) noexcept
    {
        return left.str() == right;
    }
    friend bool operator==(const SharedText& left, const char* right) noexcept
    {
        return left.str() == right;
    }
    /// By code unit, as the strings they replace.
    friend std::strong_ordering operator<=>(const SharedText& left, const SharedText& right) noexcept
    {
        if (left.m_text == right.m_text) {
            return std::strong_ordering::equal;
        }
        return left.str().compare(right.str()) <=> 0;
    }
    friend std::string operator+(const SharedText& left, std::string_view right)
    {
        std::string out = left.str();
        out += right;
        return out;
    }
    friend std::string operator+(std::string left, const SharedText& right)
    {
        return left += right.str();
    }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text)
    {
        return out << text.str();
    }

private:
    static const std::string& empty_text() noexcept
    {
        static const std::string empty;
        return empty;
    }

    std::shared_ptr<const std::string> m_text;
};

} // namespace velmora::domain
