/*
 * Runs a dialog in its own event loop and turns the exception in flight into user text.
 */
#include "velmora/ui/foundation/dialog_runner.h"

#include <exception>

#include <QDialog>

#include "velmora/ui/foundation/error_text.h"

namespace velmora::ui {

bool exec_dialog(QDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted;
}

QString current_error_text()
{
    return error_text(std::current_exception());
}

} // namespace velmora::ui
