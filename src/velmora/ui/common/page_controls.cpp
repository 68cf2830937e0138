/*
 * Builds the pager row under a list and offers two small helpers for tooltips and row heights. The
 * row holds no page number of its own: the caller passes the page and total each time, and the
 * label and both buttons are set from them.
 */
#include "velmora/ui/common/page_controls.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

namespace velmora::ui {

PageControls::PageControls(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pageControls"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    m_previous = new QPushButton(QStringLiteral("Anterior"), this);
    m_previous->setObjectName(QStringLiteral("pagePreviousButton"));
    // Both buttons start disabled, until show_page is told of a page to go to.
    m_previous->setEnabled(false);
    m_label = new QLabel(QStringLiteral("Página 1 de 1"), this);
    m_label->setObjectName(QStringLiteral("pageLabel"));
    m_label->setTextFormat(Qt::PlainText);
    m_next = new QPushButton(QStringLiteral("Siguiente"), this);
    m_next->setObjectName(QStringLiteral("pageNextButton"));
    m_next->setEnabled(false);
    m_row->addStretch(1);
    m_row->addWidget(m_previous);
    m_row->addWidget(m_label);
    m_row->addWidget(m_next);
}

void PageControls::add_before_next(QWidget* widget)
{
    // Inserting at the index of the next button pushes it right, so several added widgets stand in
    // the order of the calls.
    m_row->insertWidget(m_row->indexOf(m_next), widget);
}

void PageControls::show_page(int page, int total_pages, int page_size)
{
    m_label->setText(
        QStringLiteral("Página %1 de %2 · máximo %3 por página").arg(page).arg(total_pages).arg(page_size));
    // Page 1 of 1 disables both buttons; page 2 of 3 enables both.
    m_previous->setEnabled(page > 1);
    m_next->setEnabled(page < total_pages);
}

void PageControls::show_message(const QString& text)
{
    m_label->setText(text);
}

QString plain_text_tooltip(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    // Qt renders a tooltip as rich text when it merely looks like markup; escaped rich text shows it as typed.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

int workspace_row_height(const QWidget& table)
{
    // A line height of 20 gives 42, raised to 46; 30 gives 52; 60 gives 82, cut to 76.
    return std::clamp(QFontMetrics(table.font()).height() + 22, 46, 76);
}

} // namespace velmora::ui
