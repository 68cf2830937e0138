/*
 * Gives settings pages their common frame and keeps exceptions inside their slots.
 * `settings_page_with_card` creates a widget and passes it to `fill_page_with_card`, which nests a
 * card in it and returns the inner layout for the caller to fill. `run_guarded` is independent of
 * both and turns whatever a callback throws into a log entry and a box.
 */
#include "velmora/ui/settings/settings_centre_page_kit.h"

#include <string>

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/dialog_runner.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

QLabel* settings_label(const QString& text, const char* object_name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(object_name));
    label->setWordWrap(true);
    return label;
}

// `page` must not have a layout yet, because Qt refuses to install a second one.
QVBoxLayout* fill_page_with_card(QWidget* page)
{
    page->setObjectName(QStringLiteral("appearanceSectionPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(page);
    card->setObjectName(QStringLiteral("appearanceCard"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(12, 10, 12, 10);
    card_layout->setSpacing(8);
    layout->addWidget(card);
    // The stretch takes the spare height, so the card stays at the top instead of growing with the
    // page.
    layout->addStretch(1);
    return card_layout;
}

QWidget* settings_page_with_card(QWidget* parent, QVBoxLayout** card_layout)
{
    auto* page = new QWidget(parent);
    *card_layout = fill_page_with_card(page);
    return page;
}

void run_guarded(QWidget* parent, UiPrompts& prompts, const char* name, const std::function<void()>& body)
{
    try {
        body();
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   "velmora.ui.settings",
                                   std::string("appearance_dialog.") + name,
                                   std::current_exception());
        prompts.critical(parent, QStringLiteral("Error interno"), current_error_text());
    }
}

} // namespace velmora::ui
