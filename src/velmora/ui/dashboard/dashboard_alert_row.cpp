#include "velmora/ui/dashboard/dashboard_alert_row.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/dashboard/dashboard_alert_actions.h"
#include "velmora/ui/dashboard/dashboard_alerts_panel.h"
#include "velmora/ui/dashboard/dashboard_text.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/zoom_followers.h"

namespace velmora::ui {
namespace {

constexpr int kAvatarLabelSide = 38;
// A note beside a name held whole keeps room for a few words a line, in average characters of its font.
constexpr int kNoteFloorCharacters = 18;
constexpr int kBadgeWidth = 78;
const char* const kBadgeTexts[] = {"DESCARTADA", "CRÍTICO", "ALTO", "MEDIO"};

void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    // A frame takes the border its new rule gives it now, not at some later style change: the tray measures
    // the cards' heights right after filling them.
    QEvent changed(QEvent::StyleChange);
    QCoreApplication::sendEvent(widget, &changed);
    widget->update();
}

QLabel* plain_label(const QString& object_name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(object_name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

/// A one-line label that takes the width its column gives it and draws its text elided there: a long name never
/// widens its column, so every card's columns line up and a card's height never depends on a name.
class ElidedLine final : public QLabel
{
public:
    ElidedLine(const QString& object_name, QWidget* parent)
        : QLabel(parent)
    {
        setObjectName(object_name);
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QSize minimumSizeHint() const override
    {
        const QSize whole = QLabel::minimumSizeHint();
        return {std::min(whole.width(), fontMetrics().horizontalAdvance(QStringLiteral("M…"))), whole.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect room = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
        style()->drawItemText(&painter,
                              room,
                              QStyle::visualAlignment(layoutDirection(), alignment()),
                              palette(),
                              isEnabled(),
                              shown,
                              foregroundRole());
    }
};

/// The width a label needs for `text` on one line: as its layout sets the line, which may run a pixel or two past
/// the text's rounded advance, with its margins.
int one_line_width(const QLabel& label, const QString& text)
{
    const QMargins margins = label.contentsMargins();
    const int line = label.fontMetrics().boundingRect(QRect(0, 0, 10000, 1000), Qt::TextWordWrap, text).width();
    return line + margins.left() + margins.right() + 2 * label.margin() + 1;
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

/// The severity badge: its base width, or wider when the font in force needs it for any badge text, so every card
/// of every severity keeps the same columns.
class BadgeLabel final : public QLabel
{
public:
    explicit BadgeLabel(QWidget* parent)
        : QLabel(parent)
    {
        setObjectName(QStringLiteral("vantorelAlertSeverity"));
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    void set_base_width(int width)
    {
        if (width != m_base_width) {
            m_base_width = width;
            updateGeometry();
        }
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        int widest = 0;
        for (const char* text : kBadgeTexts) {
            widest = std::max(widest, metrics.horizontalAdvance(QString::fromUtf8(text)));
        }
        const QMargins margins = contentsMargins();
        const int room = widest + margins.left() + margins.right() + 2 * margin() + metrics.averageCharWidth();
        return {std::max(m_base_width, room), QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override
    {
        return sizeHint();
    }

private:
    int m_base_width = kBadgeWidth;
};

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

    m_badge = new BadgeLabel(this);
    layout->addWidget(m_badge);

    m_avatar = new QLabel(this);
    m_avatar->setObjectName(QStringLiteral("vantorelAlertAvatar"));
    m_avatar->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_avatar);

    // The identity and the metric blocks share the card's width by their stretch, above the least widths the tray
    // holds all its cards at (`hold_widths`), whatever a card's own texts: the columns line up from card to card, and a
    // card's height follows from its wrapped texts (the tray measures it without laying a card out).
    m_identity = new QWidget(this);
    m_identity->setObjectName(QStringLiteral("vantorelAlertIdentity"));
    m_identity->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* identity_layout = new QVBoxLayout(m_identity);
    identity_layout->setContentsMargins(0, 0, 0, 0);
    identity_layout->setSpacing(0);
    m_name = new ElidedLine(QStringLiteral("vantorelAlertEmployee"), m_identity);
    m_position = new ElidedLine(QStringLiteral("vantorelAlertPosition"), m_identity);
    // Name and position stay together in the middle of a card that its wrapped texts make taller.
    identity_layout->addStretch(1);
    identity_layout->addWidget(m_name);
    identity_layout->addWidget(m_position);
    identity_layout->addStretch(1);
    layout->addWidget(m_identity, 2);

    const std::pair<const char*, int> blocks[] = {
        {"OVERTIME ACTUAL", 1}, {"LÍMITE DIARIO", 1}, {"DESDE", 1}, {"NOTA", 2}};
    for (int i = 0; i < 4; ++i) {
        auto* block = new QWidget(this);
        block->setObjectName(QStringLiteral("vantorelAlertMetric"));
        block->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* block_layout = new QVBoxLayout(block);
        block_layout->setContentsMargins(0, 0, 0, 0);
        block_layout->setSpacing(0);
        // A narrow column at a large zoom wraps its title rather than cut it.
        m_titles[i] = plain_label(QStringLiteral("vantorelAlertMetricTitle"), block);
        m_titles[i]->setText(QString::fromUtf8(blocks[i].first));
        m_titles[i]->setWordWrap(true);
        m_values[i] = plain_label(QStringLiteral("vantorelAlertMetricValue"), block);
        m_values[i]->setWordWrap(true);
        m_values[i]->setProperty("accent", i == 0 ? "true" : "false");
        block_layout->addWidget(m_titles[i]);
        block_layout->addWidget(m_values[i]);
        layout->addWidget(block, blocks[i].second);
        m_blocks[i] = block;
    }

    const auto button =
        [this,
         layout](const QString& name, const QString& icon, const QString& tooltip, QStyle::StandardPixmap fallback) {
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

    // The avatar and the badge hold their own sizes: they follow a zoom changed while the card is shown.
    follow_interface_zoom(this, [this](int zoom) { fit_fixed_sizes(zoom); });

    connect(m_negotiate, &QToolButton::clicked, this, [this] {
        m_dashboard.guarded("dashboard.alert_card", [this] { negotiate(); });
    });
    connect(m_dismiss, &QToolButton::clicked, this, [this] {
        m_dashboard.guarded("dashboard.alert_card", [this] { dismiss(); });
    });
    connect(m_restore, &QToolButton::clicked, this, [this] {
        m_dashboard.guarded("dashboard.alert_card", [this] { restore(); });
    });
    connect(m_chevron, &QToolButton::clicked, this, [this] {
        m_dashboard.guarded("dashboard.alert_card", [this] { focus_employee(); });
    });
}

QLabel* DashboardAlertRow::metric_value(int block) const
{
    return block >= 0 && block < 4 ? m_values[block] : nullptr;
}

QWidget* DashboardAlertRow::metric_block(int block) const
{
    return block >= 0 && block < 4 ? m_blocks[block] : nullptr;
}

QLabel* DashboardAlertRow::metric_title(int block) const
{
    return block >= 0 && block < 4 ? m_titles[block] : nullptr;
}

int DashboardAlertRow::title_width(int block) const
{
    return one_line_width(*m_titles[block], m_titles[block]->text());
}

int DashboardAlertRow::identity_width(const AlertCardTexts& texts) const
{
    return std::max(one_line_width(*m_name, texts.name), one_line_width(*m_position, texts.position));
}

int DashboardAlertRow::note_floor() const
{
    return kNoteFloorCharacters * m_values[3]->fontMetrics().averageCharWidth();
}

void DashboardAlertRow::hold_widths(const std::array<int, 4>& blocks, int identity)
{
    for (int block = 0; block < 4; ++block) {
        m_blocks[block]->setMinimumWidth(blocks[static_cast<std::size_t>(block)]);
    }
    m_identity->setMinimumWidth(identity);
}

void DashboardAlertRow::fit_fixed_sizes(int zoom_percent)
{
    const int avatar = zoom_scaled(kAvatarLabelSide, zoom_percent);
    m_avatar->setFixedSize(avatar, avatar);
    const int side = zoom_scaled(DashboardAlertsPanel::kAlertAvatarSize, zoom_percent);
    if (side != m_avatar_side) {
        m_avatar_side = side;
        if (m_has_row) {
            refresh_avatar();
        }
    }
    static_cast<BadgeLabel*>(m_badge)->set_base_width(zoom_scaled(kBadgeWidth, zoom_percent));
}

AlertCardTexts alert_card_texts(const application::DashboardAlert& row, bool dismissed)
{
    const QString stage = QString::fromStdString(row.stage).toUpper();
    const std::int64_t overtime = std::max<std::int64_t>(row.overtime_minutes, 0);
    const dashboard_text::AlertSeverity severity = dashboard_text::alert_severity(stage, overtime, dismissed);
    QString overtime_text = QString::fromStdString(row.overtime_display).trimmed();
    if (overtime_text.isEmpty()) {
        overtime_text = dashboard_text::format_hm(overtime);
    }
    const QString planned =
        row.planned_display.empty() ? QStringLiteral("Sin meta") : QString::fromStdString(row.planned_display);
    const QString message =
        row.message.empty() ? QStringLiteral("Revisar jornada") : QString::fromStdString(row.message);
    QString position = QString::fromStdString(row.position);
    if (position.isEmpty()) {
        position = QString::fromStdString(row.employee_code);
    }
    return {severity.key,
            severity.badge,
            {QStringLiteral("+") + overtime_text,
             planned,
             since_text(row.first_check_in),
             dashboard_text::alert_note(stage, message)},
            row.employee.empty() ? QStringLiteral("Empleado") : QString::fromStdString(row.employee),
            position.isEmpty() ? QStringLiteral("Empleado") : position};
}

void DashboardAlertRow::update_row(const application::DashboardAlert& row, bool vantorel_mode)
{
    m_row = row;
    m_has_row = true;
    m_stale = false;
    m_vantorel = vantorel_mode;
    const AlertCardTexts texts = alert_card_texts(row, m_dismissed);

    // The sheet's selectors read the name and these properties: the style is applied again only when they change
    // (a card that shows another alert of the same severity keeps its polish).
    const QString object_name = vantorel_mode ? QStringLiteral("vantorelAlertRow") : QStringLiteral("alertCard");
    const QVariant dismissed = QString::fromLatin1(m_dismissed ? "true" : "false");
    const bool restyle = objectName() != object_name || property("dismissed") != dismissed ||
                         property("severity").toString() != texts.severity;
    setObjectName(object_name);
    setProperty("dismissed", dismissed);
    setProperty("severity", texts.severity);
    m_badge->setProperty("severity", texts.severity);
    m_badge->setText(texts.badge);

    refresh_avatar();
    m_name->setText(texts.name);
    m_name->setToolTip(plain_text_tooltip(texts.name));
    m_position->setText(texts.position);
    m_position->setToolTip(plain_text_tooltip(texts.position));
    for (int i = 0; i < 4; ++i) {
        m_values[i]->setText(texts.values[i]);
        m_values[i]->setToolTip(plain_text_tooltip(texts.values[i]));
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
    if (restyle) {
        repolish(this);
        repolish(m_badge);
    }
}

void DashboardAlertRow::refresh_avatar()
{
    m_avatar->setPixmap(m_dashboard.employee_avatar(
        {m_row.employee_id, QString::fromStdString(m_row.employee_photo_data), QString::fromStdString(m_row.employee)},
        m_avatar_side));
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
        m_dashboard.guarded("dashboard.alert_menu",
                            [&] { m_dashboard.show_alert_context_menu(this, row, m_dismissed, position); });
    }
    event->accept();
}

} // namespace velmora::ui
