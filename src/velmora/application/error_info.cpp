/*
 * Maps exceptions to the records shown to users and error sources to their stored text.
 * Classification runs from the specific to the general: an ApplicationError brings its own record,
 * then come time-outs, database, operating-system and validation errors, and the rest is reported
 * as unexpected. Time-outs, unavailable databases and operating-system failures are marked
 * retryable; validation and unexpected errors are not. Exception pointers are rethrown to recover
 * their type and then take the same path.
 */
#include "velmora/application/error_info.h"

#include <array>
#include <system_error>
#include <typeinfo>
#include <utility>

#include "velmora/application/type_name.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/database_errors.h"

namespace velmora::application {

namespace {

constexpr std::size_t kTechnicalDetailLimit = 1000;

struct SourceText
{
    ErrorSource source;
    std::string_view text;
};

// clang-format off
constexpr std::array<SourceText, 9> kSourceTexts{{
    {ErrorSource::VALIDATION, "validation"},
    {ErrorSource::LOCAL_DATABASE, "local_database"},
    {ErrorSource::COMPANY_PC, "company_pc"},
    {ErrorSource::CENTRAL_SERVER, "central_server"},
    {ErrorSource::NETWORK, "network"},
    {ErrorSource::FILE_SYSTEM, "file_system"},
    {ErrorSource::CANCELLED, "cancelled"},
    {ErrorSource::TIMEOUT, "timeout"},
    {ErrorSource::INTERNAL, "internal"},
}};
// clang-format on

bool is_timeout(const std::exception& error)
{
    // Time-outs arrive in two forms: the domain's own type, and a std::system_error whose code
    // equals timed_out.
    if (dynamic_cast<const domain::TimeoutError*>(&error) != nullptr) {
        return true;
    }
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    return system != nullptr && system->code() == std::errc::timed_out;
}

bool is_os_error(const std::exception& error)
{
    // A std::filesystem::filesystem_error is covered by the second cast, since it derives from
    // std::system_error.
    return dynamic_cast<const domain::OsError*>(&error) != nullptr ||
           dynamic_cast<const std::system_error*>(&error) != nullptr;
}

// Puts the type name before the text, as that may be the only clue to an unforeseen error. The
// user gets a fixed message and the detail goes into the technical field; a null exception pointer
// yields "unknown: ".
ErrorInfo unexpected(const std::string& type_name, std::string_view text)
{
    std::string detail = type_name;
    detail += ": ";
    detail += text;
    return ErrorInfo{"UNEXPECTED_ERROR",
                     "Esta operación encontró un inconveniente y fue aislada.",
                     ErrorSource::INTERNAL,
                     false,
                     domain::cut_code_points(detail, kTechnicalDetailLimit)};
}

} // namespace

std::string_view to_text(ErrorSource source)
{
    for (const auto& entry : kSourceTexts) {
        if (entry.source == source) {
            return entry.text;
        }
    }
    // Reached only by a value that is not in the table, such as an enumerator added without a row
    // there.
    return "internal";
}

// The match is exact, including case. Unknown text gives no value instead of INTERNAL, so the
// caller can tell it from a stored "internal".
std::optional<ErrorSource> error_source_from_text(std::string_view text)
{
    for (const auto& entry : kSourceTexts) {
        if (entry.text == text) {
            return entry.source;
        }
    }
    return std::nullopt;
}

// The base class is initialised first and copies the message, so moving it into m_info afterwards
// is fine and what() still returns it.
ApplicationError::ApplicationError(
    std::string code, std::string message, ErrorSource source, bool retryable, std::string_view technical_detail)
    : std::runtime_error(message)
    , m_info{std::move(code),
             std::move(message),
             source,
             retryable,
             domain::cut_code_points(technical_detail, kTechnicalDetailLimit)}
{}

ErrorInfo classify_exception(const std::exception& error)
{
    const std::string text = error.what();
    if (const auto* application = dynamic_cast<const ApplicationError*>(&error)) {
        return application->info();
    }
    // A time-out is an operating-system error too, so it goes first.
    if (is_timeout(error)) {
        return ErrorInfo{"OPERATION_TIMEOUT",
                         "La operación tardó demasiado y fue detenida de forma segura.",
                         ErrorSource::TIMEOUT,
                         true,
                         text};
    }
    // Only operational database errors get this record; a DatabaseError of another kind goes on to
    // the tests below.
    if (dynamic_cast<const persistence::DatabaseOperationalError*>(&error) != nullptr) {
        return ErrorInfo{"LOCAL_DATABASE_UNAVAILABLE",
                         "La base de datos local está ocupada o no está disponible.",
                         ErrorSource::LOCAL_DATABASE,
                         true,
                         text};
    }
    if (is_os_error(error)) {
        return ErrorInfo{"LOCAL_IO_UNAVAILABLE",
                         "No fue posible completar la operación con los recursos locales.",
                         ErrorSource::FILE_SYSTEM,
                         true,
                         text};
    }
    if (dynamic_cast<const domain::ValueError*>(&error) != nullptr) {
        // A blank message box helps nobody.
        const bool blank = domain::trim(text).empty();
        // The exception's own text becomes the user's message, so whoever throws a ValueError is
        // writing for the user. Text of only white space is replaced in the message, while the
        // technical detail keeps it as it was.
        return ErrorInfo{"VALIDATION_FAILED",
                         blank ? std::string("La información suministrada no es válida.") : text,
                         ErrorSource::VALIDATION,
                         false,
                         text};
    }
    // The reference is polymorphic, so typeid names the type actually thrown and not
    // std::exception.
    return unexpected(bare_type_name(typeid(error)), text);
}

bool is_database_error(const std::exception& error)
{
    return dynamic_cast<const persistence::DatabaseError*>(&error) != nullptr;
}

ErrorInfo classify_exception(std::exception_ptr error)
{
    if (!error) {
        return unexpected("unknown", "");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return classify_exception(caught);
    } catch (...) {
        // The type name is taken from the exception being handled, so this call has to stay inside
        // the handler. Such an exception has no what(), hence the empty text.
        return unexpected(current_exception_type_name(), "");
    }
}

} // namespace velmora::application
