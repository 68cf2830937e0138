#pragma once

#include <functional>

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace velmora::ui {

class UiPrompts;

/// A word-wrapped label with the object name the stylesheets address.
QLabel* settings_label(const QString& text, const char* object_name, QWidget* parent);
/// A section page holding one card; `card_layout` receives the card's layout.
QWidget* settings_page_with_card(QWidget* parent, QVBoxLayout** card_layout);
/// Fills `page` as a section page holding one card, and answers the card's layout.
QVBoxLayout* fill_page_with_card(QWidget* page);
/// A slot's body: a failure is logged and shown as "Error interno" over `parent`, never passed to Qt.
void run_guarded(QWidget* parent, UiPrompts& prompts, const char* name, const std::function<void()>& body);

} // namespace velmora::ui
