#include "velmora/ui/results/results_loading_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace velmora::ui {

namespace {

const QString kLoadingText = QStringLiteral("Consultando asistencia...");

} // namespace

ResultsLoadingRow::ResultsLoadingRow(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("resultsLoadingRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_label = new QLabel(kLoadingText, this);
    m_label->setObjectName(QStringLiteral("resultsLoadingLabel"));
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(10);
    m_progress->setMinimumWidth(160);
    // The busy animation repaints all the time a long range loads: a bar as wide as the window cost the UI thread
    // a third of its time.
    m_progress->setMaximumWidth(360);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel->setObjectName(QStringLiteral("resultsCancelExportButton"));
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_cancel->setEnabled(false);
        Q_EMIT cancel_requested();
    });
    row->addWidget(m_label);
    row->addWidget(m_progress, 1);
    row->addWidget(m_cancel);
    row->addStretch();
    hide();
}

void ResultsLoadingRow::set_loading(bool on, const QString& message, bool visible)
{
    m_busy = on;
    m_label->setText(on ? (message.isEmpty() ? kLoadingText : message) : QString());
    const bool blocking = on && visible;
    setVisible(blocking);
    if (!on) {
        // Once hidden: a bar shown repaints the whole window at once when its range goes back.
        m_progress->setRange(0, 0);
        m_cancel->hide();
    }
    Q_EMIT loading_changed(on, blocking);
}

void ResultsLoadingRow::show_steps(int done, int count)
{
    m_progress->setRange(0, count);
    m_progress->setValue(done);
}

void ResultsLoadingRow::show_percent(int value)
{
    if (m_busy) {
        m_progress->setRange(0, 100);
        m_progress->setValue(value);
    }
}

void ResultsLoadingRow::offer_cancel()
{
    m_cancel->setEnabled(true);
    m_cancel->show();
}

} // namespace velmora::ui
