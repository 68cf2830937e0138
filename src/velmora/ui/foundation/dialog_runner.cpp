#include "velmora/ui/foundation/dialog_runner.h"

#include <exception>

#include <QDialog>

namespace velmora::ui {

bool exec_dialog(QDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted;
}

QString current_error_text()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("error desconocido");
    }
}

} // namespace velmora::ui
