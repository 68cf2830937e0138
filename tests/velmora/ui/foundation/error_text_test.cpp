/*
 * Checks the text shown for each kind of failure, from the program's own errors to database ones.
 * A table pairs an exception with its expected Spanish text, and each pair is tested twice:
 * through the stored pointer and from inside a catch block.
 */
#include "velmora/ui/foundation/error_text.h"

#include <exception>
#include <stdexcept>

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/ui/foundation/dialog_runner.h"

namespace velmora::ui {
namespace {

// A box shows our own errors' texts as they are; SQLite's English never reaches the user.
TEST(ErrorTextTest, ShowsOurTextsAndTellsDatabaseFailuresInSpanish)
{
    struct Case
    {
        const char* name;
        // Holds exceptions of different types in one table without losing their type, on which the
        // shown text depends.
        std::exception_ptr error;
        QString shown;
    };
    // Only the operational database error gets the busy text; the integrity and general ones share
    // the generic sentence. An empty message falls back to "Error desconocido" rather than a blank
    // box.
    const Case cases[] = {
        {"a refusal",
         std::make_exception_ptr(domain::ValueError("El nombre es obligatorio")),
         "El nombre es obligatorio"},
        {"another error of ours", std::make_exception_ptr(std::runtime_error("sin conexión")), "sin conexión"},
        {"a violated constraint",
         std::make_exception_ptr(persistence::DatabaseIntegrityError("constraint failed")),
         "Esta operación encontró un inconveniente y fue aislada."},
        {"a locked database",
         std::make_exception_ptr(persistence::DatabaseOperationalError("database is locked")),
         "La base de datos local está ocupada o no está disponible."},
        {"a damaged file",
         std::make_exception_ptr(persistence::DatabaseError("database disk image is malformed")),
         "Esta operación encontró un inconveniente y fue aislada."},
        {"no text", std::make_exception_ptr(std::runtime_error("")), "Error desconocido"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_text(c.error), c.shown);
        try {
            // Rethrown because `current_error_text()` takes no argument and needs an exception
            // being handled.
            std::rethrow_exception(c.error);
        } catch (...) {
            EXPECT_EQ(current_error_text(), c.shown) << "a catch block's text agrees";
        }
    }
}

} // namespace
} // namespace velmora::ui
