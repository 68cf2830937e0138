#include "velmora/ui/theme/context_help_button.h"

#include <QPoint>
#include <QToolTip>

#include "velmora/diagnostics/logging.h"

namespace velmora::ui {

ContextHelpButton::ContextHelpButton(const QString& explanation, QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("contextHelpButton"));
    setText(QStringLiteral("?"));
    setAutoRaise(true);
    setCursor(Qt::WhatsThisCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(18, 22);
    setAccessibleName(QStringLiteral("Ayuda contextual"));
    set_explanation(explanation);
    connect(this, &QToolButton::clicked, this, [this] {
        try {
            show_explanation();
        } catch (const std::exception& error) {
            diagnostics::log_error("velmora.ui.theme", std::string("context_help.failed ") + error.what());
        }
    });
}

void ContextHelpButton::set_explanation(const QString& explanation)
{
    m_explanation = explanation.trimmed();
    setToolTip(m_explanation);
    setAccessibleDescription(m_explanation);
}

void ContextHelpButton::show_explanation()
{
    if (m_explanation.isEmpty()) {
        return;
    }
    QToolTip::showText(mapToGlobal(QPoint(width() + 6, height())), m_explanation, this);
}

} // namespace velmora::ui
