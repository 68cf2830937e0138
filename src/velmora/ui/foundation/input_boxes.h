#pragma once

#include <memory>

#include <QInputDialog>
#include <QString>

class QWidget;

namespace velmora::ui {

/// An input box as the real prompts show it: title, label, and buttons as wide as their labels (the default one
/// semi-bold, as the stylesheets draw it). The caller sets the kind of input.
std::unique_ptr<QInputDialog> make_input_dialog(QWidget* parent, const QString& title, const QString& label);

/// The whole-number input box of `UiPrompts::int_input`.
std::unique_ptr<QInputDialog> make_int_input_dialog(
    QWidget* parent, const QString& title, const QString& label, int value, int minimum, int maximum, int step);

} // namespace velmora::ui
