#pragma once

#include <functional>

#include <QString>

class QDialog;

namespace velmora::ui {

/// Runs a dialog modally and tells whether it was accepted. The client and the start-up dialogs open every modal
/// dialog through one, so tests answer them without a nested event loop.
using DialogRunner = std::function<bool(QDialog& dialog)>;

/// `exec()` and whether the result was Accepted.
bool exec_dialog(QDialog& dialog);

/// The text of the exception being handled (call inside a catch block): what the user is shown, unchanged.
QString current_error_text();

} // namespace velmora::ui
