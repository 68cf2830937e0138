#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::application {

/// Where an error comes from; stored and reported as its text value.
enum class ErrorSource
{
    VALIDATION,
    LOCAL_DATABASE,
    COMPANY_PC,
    CENTRAL_SERVER,
    NETWORK,
    FILE_SYSTEM,
    CANCELLED,
    TIMEOUT,
    INTERNAL,
};

/// "validation", "local_database", ...
std::string_view to_text(ErrorSource source);
std::optional<ErrorSource> error_source_from_text(std::string_view text);

/// A failure as the user sees it: a code, a Spanish message shown unchanged, its origin and a retry hint.
struct ErrorInfo
{
    std::string code;
    std::string message;
    ErrorSource source = ErrorSource::INTERNAL;
    bool retryable = false;
    /// For logs only; never shown as the message.
    std::string technical_detail;

    bool operator==(const ErrorInfo&) const = default;
};

/// An error that already knows how it is shown; its what() is the message.
class ApplicationError : public std::runtime_error
{
public:
    /// The technical detail is cut to its first 1000 characters.
    ApplicationError(std::string code,
                     std::string message,
                     ErrorSource source,
                     bool retryable = false,
                     std::string_view technical_detail = {});

    const ErrorInfo& info() const noexcept
    {
        return m_info;
    }

private:
    ErrorInfo m_info;
};

/// Turns any failure into the record shown to the user. Meant for boundaries only (task runner, presenters, mains).
ErrorInfo classify_exception(const std::exception& error);
/// Also handles exceptions that are no std::exception; a null pointer classifies as an unexpected error.
ErrorInfo classify_exception(std::exception_ptr error);

/// Whether the error comes from the database layer, whose text is SQLite's own (English): a user is told its
/// classification, never its text.
bool is_database_error(const std::exception& error);

} // namespace velmora::application
