#include "velmora/ui/dashboard/dashboard_alert_row.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/dashboard/dashboard_alert_actions.h"
#include "velmora/ui/dashboard/dashboard_alerts_panel.h"
#include "velmora/ui/dashboard/dashboard_text.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QLabel* plain_label(const QString& object_name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(object_name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// "HH:MM" of a stored date-time text, "—" when it is none.
QString since_text(const std::optional<std::string>& first_check_in)
{
    if (!first_check_in || first_check_in->size() < 16) {
        return QString::fromUtf8("—");
    }
    const QString text = QString::fromStdString(*first_check_in);
    if (text.at(10) != QLatin1Char(' ') && text.at(10) != QLatin1Char('T')) {
        return QString::fromUtf8("—");
    }
    return text.mid(11, 5);
}

} // namespace

DashboardAlertRow::DashboardAlertRow(DashboardAlertActions& actions, bool dismissed, QWidget* parent)
    : QFrame(parent)
    , m_dashboard(actions)
    , m_dismissed(dismissed)
{
    setObjectName(QStringLiteral("alertCard"));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 7, 8, 7);
    layout->setSpacing(12);

    m_badge = plain_label(QStringLiteral("vantorelAlertSeverity"), this);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setMinimumWidth(78); // wider when the profile's font needs it
    layout->addWidget(m_badge);

    m_avatar = new QLabel(this);
    m_avatar->setObjectName(QStringLiteral("vantorelAlertAvatar"));
    m_avatar->setFixedSize(38, 38);
    m_avatar->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_avatar);

    auto* identity = new QWidget(this);
    identity->setObjectName(QStringLiteral("vantorelAlertIdentity"));
    auto* identity_layout = new QVBoxLayout(identity);
    identity_layout->setContentsMargins(0, 0, 0, 0);
    identity_layout->setSpacing(0);
    m_name = plain_label(QStringLiteral("vantorelAlertEmployee"), identity);
    m_position = plain_label(QStringLiteral("vantorelAlertPosition"), identity);
    identity_layout->addWidget(m_name);
    identity_layout->addWidget(m_position);
    layout->addWidget(identity, 2);

    const std::pair<const char*, int> blocks[] = {
        {"OVERTIME ACTUAL", 1}, {"LÍMITE DIARIO", 1}, {"DESDE", 1}, {"NOTA", 2}};
    for (int i = 0; i < 4; ++i) {
        auto* block = new QWidget(this);
        block->setObjectName(QStringLiteral("vantorelAlertMetric"));
        auto* block_layout = new QVBoxLayout(block);
        block_layout->setContentsMargins(0, 0, 0, 0);
        block_layout->setSpacing(0);
        auto* title = plain_label(QStringLiteral("vantorelAlertMetricTitle"), block);
        title->setText(QString::fromUtf8(blocks[i].first));
        m_values[i] = plain_label(QStringLiteral("vantorelAlertMetricValue"), block);
        m_values[i]->setWordWrap(true);
        m_values[i]->setProperty("accent", i == 0 ? "true" : "false");
        block_layout->addWidget(title);
        block_layout->addWidget(m_values[i]);
        layout->addWidget(block, blocks[i].second);
    }

    const auto button = [this, layout](const QString& name,
                                       const QString& icon,
                                       const QString& tooltip,
                                       QStyle::StandardPixmap fallback) {
        auto* tool = new QToolButton(this);
        tool->setObjectName(name);
        configure_icon_button(tool, icon, tooltip, fallback, 28, 14);
        layout->addWidget(tool);
        return tool;
    };
    m_negotiate = button(QStringLiteral("alertCardNegotiateButton"),
                         QStringLiteral("edit"),
                         QStringLiteral("Negociar horas extra"),
                         QStyle::SP_FileDialogDetailedView);
    m_dismiss = button(QStringLiteral("alertCardCloseButton"),
                       QStringLiteral("dismiss"),
                       QStringLiteral("Descartar alerta"),
                       QStyle::SP_DialogCloseButton);
    m_restore = button(QStringLiteral("alertCardRestoreButton"),
                       QStringLiteral("restore"),
                       QStringLiteral("Reactivar alerta"),
                       QStyle::SP_BrowserReload);
    m_chevron = new QToolButton(this);
    m_chevron->setObjectName(QStringLiteral("vantorelAlertChevron"));
    set_palette_icon(m_chevron, QStringLiteral("chevron_right"), QStyle::SP_ArrowRight, 16);
    m_chevron->setToolTip(QStringLiteral("Ver detalle del empleado"));
    layout->addWidget(m_chevron);

    connect(m_negotiate, &QToolButton::clicked, this, [this] { m_dashboard.guarded("dashboard.alert_card", [this] { negotiate(); }); });
    connect(m_dismiss, &QToolButton::clicked, this, [this] { m_dashboard.guarded("dashboard.alert_card", [this] { dismiss(); }); });
    connect(m_restore, &QToolButton::clicked, this, [this] { m_dashboard.guarded("dashboard.alert_card", [this] { restore(); }); });
    connect(m_chevron, &QToolButton::clicked, this, [this] { m_dashboard.guarded("dashboard.alert_card", [this] { focus_employee(); }); });
}

QLabel* DashboardAlertRow::metric_value(int block) const
{
    return block >= 0 && block < 4 ? m_values[block] : nullptr;
}

void DashboardAlertRow::update_row(const application::DashboardAlert& row, bool vantorel_mode)
{
    m_row = row;
    m_has_row = true;
    m_stale = false;
    m_vantorel = vantorel_mode;
    const QString stage = QString::fromStdString(row.stage).toUpper();
    const std::int64_t overtime = std::max<std::int64_t>(row.overtime_minutes, 0);
    const dashboard_text::AlertSeverity severity = dashboard_text::alert_severity(stage, overtime, m_dismissed);

    setObjectName(vantorel_mode ? QStringLiteral("vantorelAlertRow") : QStringLiteral("alertCard"));
    setProperty("dismissed", m_dismissed ? "true" : "false");
    setProperty("severity", severity.key);
    m_badge->setProperty("severity", severity.key);
    m_badge->setText(severity.badge);

    refresh_avatar();
    const QString name = row.employee.empty() ? QStringLiteral("Empleado") : QString::fromStdString(row.employee);
    m_name->setText(name);
    m_name->setToolTip(plain_text_tooltip(name));
    QString position = QString::fromStdString(row.position);
    if (position.isEmpty()) {
        position = QString::fromStdString(row.employee_code);
    }
    m_position->setText(position.isEmpty() ? QStringLiteral("Empleado") : position);

    QString overtime_text = QString::fromStdString(row.overtime_display).trimmed();
    if (overtime_text.isEmpty()) {
        overtime_text = dashboard_text::format_hm(overtime);
    }
    const QString planned = row.planned_display.empty() ? QStringLiteral("Sin meta")
                                                        : QString::fromStdString(row.planned_display);
    const QString message =
        row.message.empty() ? QStringLiteral("Revisar jornada") : QString::fromStdString(row.message);
    const QString values[4] = {QStringLiteral("+") + overtime_text,
                               planned,
                               since_text(row.first_check_in),
                               dashboard_text::alert_note(stage, message)};
    for (int i = 0; i < 4; ++i) {
        m_values[i]->setText(values[i]);
        m_values[i]->setToolTip(plain_text_tooltip(values[i]));
    }

    const bool has_key = !row.alert_key.empty();
    // A row without the negotiation keeps its place, so the columns of every card line up.
    QSizePolicy negotiate_policy = m_negotiate->sizePolicy();
    negotiate_policy.setRetainSizeWhenHidden(!vantorel_mode);
    m_negotiate->setSizePolicy(negotiate_policy);
    m_negotiate->setVisible(!vantorel_mode && !m_dismissed && m_dashboard.is_alert_negotiable(row));
    m_dismiss->setVisible(!vantorel_mode && !m_dismissed);
    m_dismiss->setEnabled(has_key);
    m_restore->setVisible(!vantorel_mode && m_dismissed);
    m_restore->setEnabled(has_key);
    m_chevron->setVisible(vantorel_mode);
    setToolTip(QStringLiteral("Clic: ver detalle del empleado. Clic derecho: acciones de la alerta."));
    repolish(this);
    repolish(m_badge);
}

void DashboardAlertRow::refresh_avatar()
{
    m_avatar->setPixmap(m_dashboard.employee_avatar({m_row.employee_id,
                                                     QString::fromStdString(m_row.employee_photo_data),
                                                     QString::fromStdString(m_row.employee)},
                                                    DashboardAlertsPanel::kAlertAvatarSize));
}

void DashboardAlertRow::negotiate()
{
    if (m_has_row && m_dashboard.is_alert_negotiable(m_row)) {
        m_dashboard.open_negotiation_dialog(m_row);
    }
}

void DashboardAlertRow::dismiss()
{
    if (m_has_row && !m_row.alert_key.empty()) {
        m_dashboard.dismiss_alert(QString::fromStdString(m_row.alert_key));
    }
}

void DashboardAlertRow::restore()
{
    if (m_has_row && !m_row.alert_key.empty()) {
        m_dashboard.restore_alert(QString::fromStdString(m_row.alert_key));
    }
}

void DashboardAlertRow::focus_employee()
{
    if (m_has_row) {
        m_dashboard.focus_employee(m_row);
    }
}

void DashboardAlertRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dashboard.guarded("dashboard.alert_card", [this] { focus_employee(); });
    }
    QFrame::mouseReleaseEvent(event);
}

void DashboardAlertRow::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_has_row) {
        const application::DashboardAlert row = m_row;
        const QPoint position = event->globalPos();
        m_dashboard.guarded("dashboard.alert_menu", [&] { m_dashboard.show_alert_context_menu(this, row, m_dismissed, position); });
    }
    event->accept();
}

} // namespace velmora::ui
