#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace velmora::persistence {

/// A related row (a result's employee or schedule) that every row of one read naming it shares: a read of a week
/// of 1,000 employees holds 1,000 employees, not one copy per day. Reads like an optional; the value never changes
/// once set, so copies of a row share it safely, also across threads.
template <typename T>
class SharedRelation
{
public:
    SharedRelation() = default;
    SharedRelation(std::nullopt_t) noexcept {}
    SharedRelation(T value)
        : m_value(std::make_shared<const T>(std::move(value)))
    {}
    explicit SharedRelation(std::shared_ptr<const T> value) noexcept
        : m_value(std::move(value))
    {}

    SharedRelation& operator=(std::nullopt_t) noexcept
    {
        m_value.reset();
        return *this;
    }

    bool has_value() const noexcept
    {
        return m_value != nullptr;
    }
    explicit operator bool() const noexcept
    {
        return has_value();
    }
    /// Null when absent.
    const T* get() const noexcept
    {
        return m_value.get();
    }
    const T& operator*() const noexcept
    {
        return *m_value;
    }
    const T* operator->() const noexcept
    {
        return m_value.get();
    }
    const T& value() const
    {
        if (!m_value) {
            throw std::bad_optional_access();
        }
        return *m_value;
    }
    /// A copy of the value, for callers that keep it past the row.
    std::optional<T> to_optional() const
    {
        return m_value ? std::optional<T>(*m_value) : std::nullopt;
    }

private:
    std::shared_ptr<const T> m_value;
};

} // namespace velmora::persistence
