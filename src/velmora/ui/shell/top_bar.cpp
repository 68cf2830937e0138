#include "velmora/ui/shell/top_bar.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/config/app_settings.h"
#include "velmora/ui/shell/zoom.h"
#include "velmora/ui/theme/context_help_button.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {

namespace {

constexpr const char* kGearTooltip = "Ajustes de apariencia";
constexpr const char* kDevClockTooltip = "Reloj de desarrollo (editar/pausar hora interna)";

QToolButton* zoom_button(const char* object_name, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(object_name));
    button->setText(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

bool shown(const QWidget* widget)
{
    return widget != nullptr && !widget->isHidden();
}

} // namespace

ElidingLabel::ElidingLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidingLabel::set_full_text(const QString& text)
{
    m_full_text = text;
    show_elided();
    updateGeometry();
}

QSize ElidingLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Rounded up with a pixel to spare: eliding measures in fractions, and an exact fit would still lose the end.
    const int text_width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full_text))) + 1;
    return {text_width + margins.left() + margins.right() + 2 * margin(), QLabel::sizeHint().height()};
}

QSize ElidingLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    show_elided();
}

void ElidingLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        show_elided();
    }
}

void ElidingLabel::show_elided()
{
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = room > 0 ? fontMetrics().elidedText(m_full_text, Qt::ElideRight, room) : m_full_text;
    if (text() != shown) {
        setText(shown);
    }
}

TopBar::TopBar(bool development_clock, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("mainTopBar"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(10, 8, 10, 8);
    m_row->setSpacing(8);

    auto* title_block = new QVBoxLayout();
    title_block->setContentsMargins(0, 0, 0, 0);
    title_block->setSpacing(0);
    auto* title_row = new QHBoxLayout();
    title_row->setContentsMargins(0, 0, 0, 0);
    title_row->setSpacing(6);
    m_title = new ElidingLabel(this);
    m_title->setObjectName(QStringLiteral("mainHeaderTitle"));
    title_row->addWidget(m_title);
    m_accent = new QLabel(this);
    m_accent->setObjectName(QStringLiteral("greetingAccentIcon"));
    m_accent->setFixedSize(22, 22);
    m_accent->setAlignment(Qt::AlignCenter);
    m_accent->setPixmap(get_icon(QStringLiteral("greeting-spark")).pixmap(20, 20));
    m_accent->setToolTip(QStringLiteral("Saludo"));
    title_row->addWidget(m_accent);
    m_help = new ContextHelpButton(QString::fromUtf8(kDefaultHelpExplanation), this);
    title_row->addWidget(m_help);
    title_row->addStretch(1);
    title_block->addLayout(title_row);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("mainHeaderSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    title_block->addWidget(m_subtitle);
    m_row->addLayout(title_block, 1);

    m_company = new QLabel(this);
    m_company->setObjectName(QStringLiteral("companyBadge"));
    m_company->setTextFormat(Qt::PlainText);
    m_company->setMaximumWidth(230);
    m_company->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_company->setToolTip(QStringLiteral("Nombre de la empresa configurado en Estación QR."));
    m_row->addWidget(m_company, 0, Qt::AlignVCenter);

    m_version_text = QStringLiteral("BETA · v%1").arg(QString::fromLatin1(config::APP_VERSION));
    m_version = new QLabel(m_version_text, this);
    m_version->setObjectName(QStringLiteral("appVersionBadge"));
    m_version->setToolTip(QStringLiteral(
        "Version del cliente Windows. La central y Android pueden actualizarse de forma independiente."));
    m_row->addWidget(m_version, 0, Qt::AlignVCenter);

    if (development_clock) {
        m_dev_clock = new QToolButton(this);
        m_dev_clock->setObjectName(QStringLiteral("devClockButton"));
        configure_icon_button(m_dev_clock,
                              QStringLiteral("rotate_clockwise"),
                              QString::fromUtf8(kDevClockTooltip),
                              QStyle::SP_BrowserReload);
        m_row->addWidget(m_dev_clock, 0, Qt::AlignVCenter);
    }

    m_zoom_controls = new QWidget(this);
    m_zoom_controls->setObjectName(QStringLiteral("mainZoomControls"));
    auto* zoom_row = new QHBoxLayout(m_zoom_controls);
    zoom_row->setContentsMargins(0, 0, 0, 0);
    zoom_row->setSpacing(2);
    m_zoom_out = zoom_button("zoomOutButton", QStringLiteral("A-"), m_zoom_controls);
    m_zoom_out->setToolTip(QStringLiteral("Reducir zoom (Ctrl+-)"));
    m_zoom_reset = zoom_button("zoomResetButton", QStringLiteral("100%"), m_zoom_controls);
    m_zoom_reset->setToolTip(QStringLiteral("Restablecer zoom (Ctrl+0)"));
    m_zoom_in = zoom_button("zoomInButton", QStringLiteral("A+"), m_zoom_controls);
    m_zoom_in->setToolTip(QStringLiteral("Aumentar zoom (Ctrl++)"));
    zoom_row->addWidget(m_zoom_out);
    zoom_row->addWidget(m_zoom_reset);
    zoom_row->addWidget(m_zoom_in);
    m_row->addWidget(m_zoom_controls, 0, Qt::AlignVCenter);

    m_gear = new QToolButton(this);
    m_gear->setObjectName(QStringLiteral("appearanceGearButton"));
    m_gear->setProperty("serverConnected", false);
    configure_icon_button(
        m_gear, QStringLiteral("settings"), QString::fromUtf8(kGearTooltip), QStyle::SP_FileDialogDetailedView);
    m_row->addWidget(m_gear, 0, Qt::AlignVCenter);

    m_logout = new QPushButton(QStringLiteral("Salir"), this);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    m_logout->setToolTip(QStringLiteral("Cerrar el programa sin cerrar una sesión recordada"));
    m_logout->setMinimumSize(58, 34);
    m_row->addWidget(m_logout, 0, Qt::AlignVCenter);
}

void TopBar::set_title(const QString& text, const QString& tooltip)
{
    m_title->set_full_text(text);
    m_title->setToolTip(tooltip);
}

void TopBar::set_company_name(const QString& name, const QString& tooltip)
{
    m_company_name = name;
    m_company->setToolTip(tooltip);
    show_company(std::max(120, m_company->maximumWidth() - 24));
}

void TopBar::apply_responsive_state(int window_width)
{
    m_company->show();
    m_version->show();
    m_zoom_controls->show();
    const int width = company_badge_width(window_width);
    m_company->setMaximumWidth(width);
    show_company(std::max(width - 26, 70));
}

void TopBar::show_company(int elide_width)
{
    // Measured in the badge's own stylesheet font, not the one it had before it was polished.
    m_company->ensurePolished();
    m_company->setText(m_company->fontMetrics().elidedText(m_company_name, Qt::ElideRight, elide_width));
}

void TopBar::apply_compact(bool compact)
{
    if (compact) {
        m_row->setContentsMargins(8, 8, 8, 8);
        m_row->setSpacing(6);
    } else {
        m_row->setContentsMargins(10, 9, 10, 8);
        m_row->setSpacing(8);
    }
}

void TopBar::show_zoom(int zoom_percent)
{
    m_zoom_reset->setText(QStringLiteral("%1%").arg(zoom_percent));
}

void TopBar::scale_icon_buttons(int /*zoom_percent*/)
{
    // Configured at their 100 % sizes, the buttons are drawn at the interface zoom.
    const int size = kIconButtonSize;
    const int icon = kIconButtonIconSize;
    configure_icon_button(m_gear,
                          QStringLiteral("settings"),
                          QString::fromUtf8(kGearTooltip),
                          QStyle::SP_FileDialogDetailedView,
                          size,
                          icon);
    if (m_dev_clock != nullptr) {
        configure_icon_button(m_dev_clock,
                              QStringLiteral("rotate_clockwise"),
                              QString::fromUtf8(kDevClockTooltip),
                              QStyle::SP_BrowserReload,
                              size,
                              icon);
    }
}

void TopBar::refresh_icon_buttons()
{
    IconProvider::shared().apply_button_configuration(m_gear);
    if (m_dev_clock != nullptr) {
        IconProvider::shared().apply_button_configuration(m_dev_clock);
    }
}

void TopBar::share_text_room()
{
    if (width() <= 0) {
        return;
    }
    m_company->ensurePolished();
    m_version->ensurePolished();
    const QMargins margins = m_row->contentsMargins();
    const int spacing = std::max(0, m_row->spacing());
    int fixed = 0;
    for (const QWidget* control : {static_cast<QWidget*>(m_dev_clock),
                                   m_zoom_controls,
                                   static_cast<QWidget*>(m_gear),
                                   static_cast<QWidget*>(m_logout)}) {
        if (shown(control)) {
            fixed += control->sizeHint().width() + spacing;
        }
    }
    // The greeting's row: the accent and the help button beside the title, 6 pixels apart.
    fixed += m_accent->width() + m_help->sizeHint().width() + 2 * 6 + 2 * spacing;
    const int room = width() - margins.left() - margins.right() - fixed;

    // A badge's padding and border: what its hint holds beyond its text. Two pixels to spare, as eliding measures in
    // fractions and an exact fit would still lose the end.
    const QFontMetrics company_metrics = m_company->fontMetrics();
    const QFontMetrics version_metrics = m_version->fontMetrics();
    const int company_pad = std::max(0, m_company->sizeHint().width() - company_metrics.horizontalAdvance(m_company->text()));
    const int version_pad = std::max(0, m_version->sizeHint().width() - version_metrics.horizontalAdvance(m_version->text()));
    const int company_need = company_metrics.horizontalAdvance(m_company_name) + company_pad + 2;
    const int version_need = version_metrics.horizontalAdvance(m_version_text) + version_pad + 2;
    // About eight letters of the name stay in sight at any zoom.
    const int company_floor = std::min(company_need, 8 * company_metrics.averageCharWidth() + company_pad);
    const int version_floor =
        std::min(version_need, version_metrics.horizontalAdvance(QStringLiteral("BETA") + QChar(0x2026)) + version_pad + 2);

    const int title = std::clamp(room - company_floor - version_floor, 0, m_title->sizeHint().width());
    const int left = room - title;
    const int company = std::clamp(left - version_floor, company_floor, company_need);
    const int version = std::clamp(left - company, version_floor, version_need);

    m_company->setMaximumWidth(company);
    m_company->setText(company_metrics.elidedText(m_company_name, Qt::ElideRight, company - company_pad));
    m_version->setMaximumWidth(version);
    m_version->setText(version_metrics.elidedText(m_version_text, Qt::ElideRight, version - version_pad));
    m_title->setMaximumWidth(std::max(title, 1));
}

void TopBar::refresh_geometry()
{
    ensurePolished();
    m_title->ensurePolished();
    m_subtitle->ensurePolished();
    const QMargins margins = m_row->contentsMargins();
    const int spacing = std::max(0, m_row->spacing());

    int controls_width = 0;
    for (const QWidget* control : {static_cast<QWidget*>(m_company),
                                   static_cast<QWidget*>(m_version),
                                   static_cast<QWidget*>(m_dev_clock),
                                   m_zoom_controls,
                                   static_cast<QWidget*>(m_gear),
                                   static_cast<QWidget*>(m_logout)}) {
        if (shown(control)) {
            controls_width += control->sizeHint().width() + spacing;
        }
    }
    int available = width() - margins.left() - margins.right() - controls_width - 24;
    if (available <= 0) {
        available = m_title->width();
    }
    m_title->setMaximumWidth(std::max(220, available));
    share_text_room();

    const QFontMetrics title_metrics = m_title->fontMetrics();
    const int title_height = std::max(title_metrics.lineSpacing(), title_metrics.height()) + 2;
    m_title->setMinimumHeight(title_height);
    m_title->setMaximumHeight(title_height);
    const bool subtitle_shown = shown(m_subtitle);
    const int subtitle_height = subtitle_shown ? m_subtitle->fontMetrics().lineSpacing() + 2 : 0;

    int controls_height = 0;
    for (const QWidget* control :
         {static_cast<QWidget*>(m_dev_clock), m_zoom_controls, static_cast<QWidget*>(m_gear)}) {
        if (shown(control)) {
            controls_height = std::max(controls_height, control->sizeHint().height());
        }
    }
    const int content = std::max({title_height + subtitle_height, controls_height, subtitle_shown ? 58 : 52});
    const int height = std::min(kTopBarMaximumHeight, content + margins.top() + margins.bottom());
    setMinimumHeight(height);
    setMaximumHeight(height);
    m_row->activate();
}

} // namespace velmora::ui
