/*
 * Implements a flat "?" tool button whose one stored text serves as tooltip, accessible
 * description and click popup. The fixed size is computed from the font in the constructor and
 * again on every font or style change.
 */
#include "velmora/ui/theme/context_help_button.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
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
    fit_to_font();
    setAccessibleName(QStringLiteral("Ayuda contextual"));
    set_explanation(explanation);
    connect(this, &QToolButton::clicked, this, [this] {
        // An exception must not leave a slot and pass through Qt's event loop, so it ends here as
        // a log line.
        try {
            show_explanation();
        } catch (const std::exception& error) {
            diagnostics::log_error("velmora.ui.theme", std::string("context_help.failed ") + error.what());
        }
    });
}

bool ContextHelpButton::event(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fit_to_font();
    }
    return QToolButton::event(event);
}

void ContextHelpButton::fit_to_font()
{
    const QFontMetrics metrics(font());
    // A "?" 7 pixels wide on a 15 pixel line gives 17 by 21, so the minimum 18 by 22 applies; 12
    // and 24 give 22 by 30.
    setFixedSize(std::max(18, metrics.horizontalAdvance(QLatin1Char('?')) + 10), std::max(22, metrics.height() + 6));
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
