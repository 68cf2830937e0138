/*
 * Runs a modal dialog on a clock it holds by reference, so the clock must outlive it. The clock's
 * time and pause state are read once into the editor and the check box, which from then on are
 * only drafts. A repeating timer reads the clock again into a separate label. apply_and_accept is
 * the one place that writes to the clock, and times cross between the domain and Qt types field by
 * field in whole seconds.
 */
#include "velmora/ui/settings/dev_clock_dialog.h"

#include <utility>

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "velmora/application/app_clock.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/responsive_dialog.h"

namespace velmora::ui {

namespace {

QDateTime to_qdatetime(const domain::LocalDateTime& value)
{
    return QDateTime(QDate(value.date.year, value.date.month, value.date.day),
                     QTime(value.hour, value.minute, value.second));
}

// Milliseconds are not carried over: the last field is always 0.
domain::LocalDateTime from_qdatetime(const QDateTime& value)
{
    const QDate date = value.date();
    const QTime time = value.time();
    return domain::LocalDateTime{domain::LocalDate{date.year(), date.month(), date.day()},
                                 time.hour(),
                                 time.minute(),
                                 time.second(),
                                 0};
}

// Rebuilds the time without its milliseconds, so 10:15:30.750 becomes 10:15:30, the precision the
// editor displays.
QDateTime whole_seconds(const QDateTime& value)
{
    return QDateTime(value.date(), QTime(value.time().hour(), value.time().minute(), value.time().second()));
}

} // namespace

// An empty `system_now` is replaced by the real clock here, because calling an empty std::function
// throws. The rest of the class can then call m_system_now without a check.
DevClockDialog::DevClockDialog(application::AppClock& clock, QWidget* parent, std::function<QDateTime()> system_now)
    : QDialog(parent)
    , m_clock(clock)
    , m_system_now(system_now ? std::move(system_now) : std::function<QDateTime()>([] {
        return QDateTime::currentDateTime();
    }))
{
    setObjectName(QStringLiteral("devClockDialog"));
    setWindowTitle(QStringLiteral("Reloj de desarrollo"));
    setModal(true);
    resize(520, 220);

    auto* root = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("Edita la hora global del sistema interno.\nSi activas pausa, el tiempo deja "
                                           "de avanzar hasta reanudar."),
                            this);
    note->setObjectName(QStringLiteral("dialogHelperText"));
    note->setWordWrap(true);
    root->addWidget(note);

    auto* form = new QFormLayout();
    auto* editor = new FocusDateTimeEdit(this);
    m_editor = editor;
    m_editor->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m_editor->setCalendarPopup(true);
    // Filled once. The timer updates only m_live, so a time being typed is not overwritten by the
    // next tick.
    m_editor->setDateTime(to_qdatetime(m_clock.local_now()));
    m_pause = new QCheckBox(QStringLiteral("Pausar flujo del tiempo"), this);
    m_pause->setChecked(m_clock.is_paused());
    form->addRow(QStringLiteral("Hora interna:"), m_editor);
    form->addRow(QString(), m_pause);
    root->addLayout(form);

    m_live = new QLabel(this);
    m_live->setObjectName(QStringLiteral("devClockLiveLabel"));
    root->addWidget(m_live);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* take_now = new QPushButton(QStringLiteral("Tomar hora del sistema"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("dialogCancelButton"));
    auto* apply = new QPushButton(QStringLiteral("Aplicar"), this);
    apply->setObjectName(QStringLiteral("dialogSaveButton"));
    // With "Aplicar" as the default button and auto-default off for the other two, Enter in a
    // field applies the draft.
    take_now->setAutoDefault(false);
    cancel->setAutoDefault(false);
    apply->setDefault(true);
    buttons->addWidget(take_now);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    root->addLayout(buttons);

    connect(take_now, &QPushButton::clicked, this, &DevClockDialog::set_system_now);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, &DevClockDialog::apply_and_accept);

    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &DevClockDialog::refresh_preview);
    m_timer->start();
    // Fills the label at once; otherwise it would stay blank until the first tick, 300 ms later.
    refresh_preview();
    enable_dialog_responsive_layout(this, root, {1, QSize(380, 230), true});
}

void DevClockDialog::refresh_preview()
{
    const domain::LocalDateTime now = m_clock.local_now();
    m_live->setText(QStringLiteral("Hora actual interna: %1 (%2)")
                        .arg(to_qdatetime(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                             m_clock.is_paused() ? QStringLiteral("Pausado") : QStringLiteral("En ejecución")));
}

// Changes the draft in the editor only; the clock is untouched until "Aplicar".
void DevClockDialog::set_system_now()
{
    m_editor->setDateTime(whole_seconds(m_system_now()));
}

void DevClockDialog::apply_and_accept()
{
    QDateTime chosen = m_editor->dateTime();
    // An invalid editor value falls back to the computer's time, so the clock is not given a date
    // without real fields.
    if (!chosen.isValid()) {
        chosen = whole_seconds(m_system_now());
    }
    m_clock.set_datetime(from_qdatetime(chosen));
    m_clock.set_paused(m_pause->isChecked());
    refresh_preview();
    accept();
}

} // namespace velmora::ui
