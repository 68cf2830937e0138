/*
 * Checks the translation of exceptions into the error record shown to a user, and the text form of
 * error sources. A table pairs each exception with the full record expected, and each row goes
 * through the entry point that takes an exception pointer. Where the pointer holds a standard
 * exception, it is rethrown and passed by reference to the second entry point, which must give the
 * same record. The table also fixes the precedence between overlapping kinds and the cut of long
 * details at 1000 characters.
 */
#include "velmora/application/error_info.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "velmora/application/operation_context.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/database_errors.h"

namespace velmora::application {
namespace {

// Wraps an exception of exactly the named type without a visible throw. The type matters, because
// for unexpected errors the classifier puts its name into the technical detail.
template <typename Error, typename... Args>
std::exception_ptr make(Args&&... args)
{
    return std::make_exception_ptr(Error(std::forward<Args>(args)...));
}

// Counts pieces, not bytes. With a letter such as é, which takes two bytes in UTF-8, 1200 pieces
// are 2400 bytes, so a cut made by bytes would give a different result from one made by
// characters.
std::string repeat(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

TEST(ClassifyExceptionTest, MapsEveryKindOfFailureToItsRecord)
{
    const std::string local_io = "No fue posible completar la operación con los recursos locales.";
    const std::string unexpected = "Esta operación encontró un inconveniente y fue aislada.";
    // These three are named objects because the expected details quote their what() text, which
    // the standard library composes and which can differ between platforms.
    const std::system_error timed_out(std::make_error_code(std::errc::timed_out), "connect");
    const std::system_error denied(std::make_error_code(std::errc::permission_denied), "open");
    const std::filesystem::filesystem_error no_folder(
        "mkdir", "/srv/x", std::make_error_code(std::errc::no_such_file_or_directory));
    struct Case
    {
        const char* name;
        std::exception_ptr error;
        ErrorInfo expected;
    };
    // Rows that look alike differ on purpose. A system error with a time-out code becomes
    // OPERATION_TIMEOUT, while one with permission denied becomes LOCAL_IO_UNAVAILABLE. Only the
    // operational database error counts as a retryable database problem; a violated constraint or
    // a corrupt file is unexpected. An empty or blank value error gets the general message but
    // keeps its original text as detail. For unexpected errors the type prefix counts towards the
    // limit: "logic_error: " has 13 characters, so 987 of the 1500 letters fit into 1000.
    const Case cases[] = {
        {"application error passes through",
         make<ApplicationError>(
             "SYNC_REJECTED", "El servidor rechazó la sincronización.", ErrorSource::CENTRAL_SERVER, true, "http 409"),
         {"SYNC_REJECTED", "El servidor rechazó la sincronización.", ErrorSource::CENTRAL_SERVER, true, "http 409"}},
        {"application error keeps 1000 characters of detail",
         make<ApplicationError>("X", "Mensaje", ErrorSource::NETWORK, false, repeat("é", 1200)),
         {"X", "Mensaje", ErrorSource::NETWORK, false, repeat("é", 1000)}},
        {"time-out error",
         make<domain::TimeoutError>("read timed out"),
         {"OPERATION_TIMEOUT",
          "La operación tardó demasiado y fue detenida de forma segura.",
          ErrorSource::TIMEOUT,
          true,
          "read timed out"}},
        {"system time-out is a time-out before an OS error",
         std::make_exception_ptr(timed_out),
         {"OPERATION_TIMEOUT",
          "La operación tardó demasiado y fue detenida de forma segura.",
          ErrorSource::TIMEOUT,
          true,
          timed_out.what()}},
        {"operational database error",
         make<persistence::DatabaseOperationalError>("database is locked"),
         {"LOCAL_DATABASE_UNAVAILABLE",
          "La base de datos local está ocupada o no está disponible.",
          ErrorSource::LOCAL_DATABASE,
          true,
          "database is locked"}},
        {"violated constraint is unexpected",
         make<persistence::DatabaseIntegrityError>("UNIQUE constraint failed: users.username"),
         {"UNEXPECTED_ERROR",
          unexpected,
          ErrorSource::INTERNAL,
          false,
          "DatabaseIntegrityError: UNIQUE constraint failed: users.username"}},
        {"corrupt database is unexpected",
         make<persistence::DatabaseError>("database disk image is malformed"),
         {"UNEXPECTED_ERROR",
          unexpected,
          ErrorSource::INTERNAL,
          false,
          "DatabaseError: database disk image is malformed"}},
        {"permission refusal of the account service",
         make<domain::PermissionError>("No tiene permiso para administrar usuarios."),
         {"LOCAL_IO_UNAVAILABLE",
          local_io,
          ErrorSource::FILE_SYSTEM,
          true,
          "No tiene permiso para administrar usuarios."}},
        {"connection error",
         make<domain::ConnectionError>("connection refused"),
         {"LOCAL_IO_UNAVAILABLE", local_io, ErrorSource::FILE_SYSTEM, true, "connection refused"}},
        {"system access denied",
         std::make_exception_ptr(denied),
         {"LOCAL_IO_UNAVAILABLE", local_io, ErrorSource::FILE_SYSTEM, true, denied.what()}},
        {"file system error",
         std::make_exception_ptr(no_folder),
         {"LOCAL_IO_UNAVAILABLE", local_io, ErrorSource::FILE_SYSTEM, true, no_folder.what()}},
        {"value error shows its own text",
         make<domain::ValueError>("La fecha final es anterior a la inicial."),
         {"VALIDATION_FAILED",
          "La fecha final es anterior a la inicial.",
          ErrorSource::VALIDATION,
          false,
          "La fecha final es anterior a la inicial."}},
        {"empty value error",
         make<domain::ValueError>(""),
         {"VALIDATION_FAILED", "La información suministrada no es válida.", ErrorSource::VALIDATION, false, ""}},
        {"blank value error",
         make<domain::ValueError>("  "),
         {"VALIDATION_FAILED", "La información suministrada no es válida.", ErrorSource::VALIDATION, false, "  "}},
        {"lookup error is unexpected",
         make<domain::LookupError>("employee 7"),
         {"UNEXPECTED_ERROR", unexpected, ErrorSource::INTERNAL, false, "LookupError: employee 7"}},
        {"cancellation outside the task runner is unexpected",
         std::make_exception_ptr(TaskCancelledError()),
         {"UNEXPECTED_ERROR",
          unexpected,
          ErrorSource::INTERNAL,
          false,
          "TaskCancelledError: La operación fue cancelada"}},
        {"standard runtime error",
         make<std::runtime_error>("boom"),
         {"UNEXPECTED_ERROR", unexpected, ErrorSource::INTERNAL, false, "runtime_error: boom"}},
        {"unexpected detail keeps 1000 characters",
         make<std::logic_error>(repeat("ñ", 1500)),
         {"UNEXPECTED_ERROR", unexpected, ErrorSource::INTERNAL, false, "logic_error: " + repeat("ñ", 987)}},
        {"not a standard exception",
         std::make_exception_ptr(42),
         {"UNEXPECTED_ERROR", unexpected, ErrorSource::INTERNAL, false, "int: "}},
        {"no exception at all",
         std::exception_ptr(),
         {"UNEXPECTED_ERROR", unexpected, ErrorSource::INTERNAL, false, "unknown: "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ErrorInfo info = classify_exception(c.error);
        // Compared field by field, so a failure names the field that differs.
        EXPECT_EQ(info.code, c.expected.code);
        EXPECT_EQ(info.message, c.expected.message);
        EXPECT_EQ(to_text(info.source), to_text(c.expected.source));
        EXPECT_EQ(info.retryable, c.expected.retryable);
        EXPECT_EQ(info.technical_detail, c.expected.technical_detail);
        // The null pointer has a valid record but nothing to rethrow; calling rethrow_exception
        // with it would break that function's precondition.
        if (!c.error) {
            continue;
        }
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& error) {
            // Here the static type is only std::exception, so the classifier has to find the real
            // type at run time to agree with the first record.
            EXPECT_EQ(classify_exception(error), info) << "both entry points agree";
        } catch (...) {
        }
    }
}

// Each source must convert to its text and back to itself. A changed spelling would leave texts
// stored earlier unreadable, so the literals here are the contract.
TEST(ClassifyExceptionTest, SourcesKeepTheirStoredTexts)
{
    struct Case
    {
        ErrorSource source;
        const char* text;
    };
    const Case cases[] = {
        {ErrorSource::VALIDATION, "validation"},
        {ErrorSource::LOCAL_DATABASE, "local_database"},
        {ErrorSource::COMPANY_PC, "company_pc"},
        {ErrorSource::CENTRAL_SERVER, "central_server"},
        {ErrorSource::NETWORK, "network"},
        {ErrorSource::FILE_SYSTEM, "file_system"},
        {ErrorSource::CANCELLED, "cancelled"},
        {ErrorSource::TIMEOUT, "timeout"},
        {ErrorSource::INTERNAL, "internal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_text(c.source), c.text);
        EXPECT_EQ(error_source_from_text(c.text), c.source);
    }
    // The reverse lookup is case-sensitive and answers an unknown text with an empty optional
    // instead of a default source.
    EXPECT_EQ(error_source_from_text("VALIDATION"), std::nullopt);
    // The exception's what() is the message meant for the user; the code is not part of it.
    const ApplicationError error("CODE", "Mensaje visible", ErrorSource::COMPANY_PC);
    EXPECT_STREQ(error.what(), "Mensaje visible");
}

} // namespace
} // namespace velmora::application
