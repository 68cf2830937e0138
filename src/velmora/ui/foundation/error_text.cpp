#include "velmora/ui/foundation/error_text.h"

namespace velmora::ui {

namespace {

QString or_unknown(QString message)
{
    return message.isEmpty() ? QStringLiteral("Error desconocido") : message;
}

} // namespace

QString error_text(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        // The database speaks English: the user reads the Spanish account of its failure, the log keeps its text.
        if (application::is_database_error(caught)) {
            return failure_message(application::classify_exception(caught));
        }
        return or_unknown(QString::fromStdString(caught.what()));
    } catch (...) {
        return or_unknown({});
    }
}

QString failure_message(const application::ErrorInfo& error)
{
    return or_unknown(QString::fromStdString(error.message));
}

} // namespace velmora::ui
