#include "velmora/ui/shell/top_bar.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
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

/// The width the row's layout gives a control: its hint, or its minimum where that is larger (a button sized by the
/// zoom).
int laid_width(const QWidget* widget)
{
    return std::max(widget->sizeHint().width(), widget->minimumWidth());
}

constexpr int kStackedBadgeSpacing = 2;
/// A greeting too long for its line is drawn smaller, down to this share of its size, before it is elided.
constexpr double kSmallestTitleScale = 0.75;

/// A title line's height: it never wraps.
int title_line_height(const QFont& font)
{
    const QFontMetrics metrics(font);
    return std::max(metrics.lineSpacing(), metrics.height()) + 2;
}

/// What a badge needs and the least it keeps: its whole text, and at least `floor_text`'s width.
struct BadgeRoom
{
    int pad = 0;
    int need = 0;
    int floor = 0;
};

BadgeRoom badge_room(const QLabel& badge, const QString& whole, int floor_text_width)
{
    // A badge's padding and border: what its hint holds beyond its text. Two pixels to spare, as eliding measures in
    // fractions and an exact fit would still lose the end.
    // Both measured as the label measures its hint (whole pixels over the text's fractional width), so the padding
    // comes out the same whichever text the badge shows now.
    const QFontMetrics metrics = badge.fontMetrics();
    const auto text_width = [&metrics](const QString& text) {
        return metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), Qt::TextSingleLine, text).width();
    };
    BadgeRoom room;
    room.pad = std::max(0, badge.sizeHint().width() - text_width(badge.text()));
    room.need = text_width(whole) + room.pad + 2;
    room.floor = std::min(room.need, floor_text_width + room.pad + 2);
    return room;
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

void ElidingLabel::set_text_pixel_size(int pixels)
{
    if (pixels == m_text_pixels) {
        return;
    }
    m_text_pixels = pixels;
    show_elided();
    updateGeometry();
    update();
}

QFont ElidingLabel::shown_font() const
{
    QFont shown = font();
    if (m_text_pixels > 0) {
        shown.setPixelSize(m_text_pixels);
    }
    return shown;
}

int ElidingLabel::whole_width(const QFont& font) const
{
    const QMargins margins = contentsMargins();
    // Rounded up with a pixel to spare: eliding measures in fractions, and an exact fit would still lose the end.
    const int text_width = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(m_full_text))) + 1;
    return text_width + margins.left() + margins.right() + 2 * margin();
}

int ElidingLabel::height_change() const
{
    return m_text_pixels > 0 ? QFontMetrics(shown_font()).height() - fontMetrics().height() : 0;
}

QSize ElidingLabel::sizeHint() const
{
    return {whole_width(shown_font()), QLabel::sizeHint().height() + height_change()};
}

QSize ElidingLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height() + height_change()};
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

void ElidingLabel::paintEvent(QPaintEvent* event)
{
    if (m_text_pixels <= 0) {
        QLabel::paintEvent(event);
        return;
    }
    // As the label draws itself, in the smaller font: the style sheet's font would win over one set on the label.
    QPainter painter(this);
    drawFrame(&painter);
    painter.setFont(shown_font());
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter,
                          room,
                          static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(),
                          isEnabled(),
                          text(),
                          foregroundRole());
}

void ElidingLabel::show_elided()
{
    const int room = contentsRect().width() - 2 * margin();
    const QString shown =
        room > 0 ? QFontMetrics(shown_font()).elidedText(m_full_text, Qt::ElideRight, room) : m_full_text;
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
    m_title_block = title_block;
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

    // Side by side, or one over the other where a row of them would cut the texts (share_text_room).
    m_badges = new QBoxLayout(QBoxLayout::LeftToRight);
    m_badges->setContentsMargins(0, 0, 0, 0);
    m_badges->setSpacing(m_row->spacing());
    m_company = new QLabel(this);
    m_company->setObjectName(QStringLiteral("companyBadge"));
    m_company->setTextFormat(Qt::PlainText);
    m_company->setMaximumWidth(230);
    m_company->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_company->setToolTip(QStringLiteral("Nombre de la empresa configurado en Estación QR."));
    m_badges->addWidget(m_company, 0, Qt::AlignVCenter);

    m_version_text = QStringLiteral("BETA · v%1").arg(QString::fromLatin1(config::APP_VERSION));
    m_version = new QLabel(m_version_text, this);
    m_version->setObjectName(QStringLiteral("appVersionBadge"));
    m_version->setToolTip(QStringLiteral(
        "Version del cliente Windows. La central y Android pueden actualizarse de forma independiente."));
    m_badges->addWidget(m_version, 0, Qt::AlignVCenter);
    m_row->addLayout(m_badges);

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
    // A name changed while the bar shows takes the room the bar has, not the old name's.
    if (width() > 0) {
        refresh_geometry();
    }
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
    if (!badges_stacked()) {
        m_badges->setSpacing(m_row->spacing());
    }
}

bool TopBar::badges_stacked() const
{
    return m_badge_place == BadgePlace::Stacked;
}

bool TopBar::badges_under_title() const
{
    return m_badge_place == BadgePlace::UnderTitle;
}

void TopBar::set_badge_place(BadgePlace place)
{
    // Beside the greeting the badges sit in the bar's row, under it in the title block, after the title's line.
    const bool under = place == BadgePlace::UnderTitle;
    QBoxLayout* home = under ? m_title_block : static_cast<QBoxLayout*>(m_row);
    if (m_badges->parent() != home) {
        static_cast<QBoxLayout*>(m_badges->parent())->removeItem(m_badges);
        m_badges->setParent(nullptr);
        home->insertLayout(1, m_badges);
        if (under) {
            m_title_block->setAlignment(m_badges, Qt::AlignLeft);
        }
    }
    m_badge_place = place;
    const bool stacked = place == BadgePlace::Stacked;
    m_badges->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_badges->setSpacing(stacked ? kStackedBadgeSpacing : std::max(0, m_row->spacing()));
    m_badges->setContentsMargins(0, under ? kStackedBadgeSpacing : 0, 0, 0);
    for (QLabel* badge : {m_company, m_version}) {
        m_badges->setAlignment(badge, stacked ? Qt::AlignLeft : Qt::AlignVCenter);
        // The stylesheets give badges stacked beside or under the greeting a narrower padding.
        badge->setProperty("stacked", place != BadgePlace::Row);
        badge->style()->unpolish(badge);
        badge->style()->polish(badge);
        badge->updateGeometry();
    }
}

TopBar::TitleSize TopBar::fitting_title_size(int width, int height) const
{
    const int own = QFontInfo(m_title->font()).pixelSize();
    const int smallest = std::max(1, static_cast<int>(std::ceil(own * kSmallestTitleScale)));
    QFont font = m_title->font();
    TitleSize size;
    for (int pixels = own; pixels >= smallest; --pixels) {
        font.setPixelSize(pixels);
        if (title_line_height(font) > height) {
            continue;
        }
        // Short of room at every size, the smallest shows the most of it.
        size = {pixels, m_title->whole_width(font) <= width};
        if (size.whole) {
            break;
        }
    }
    return size;
}

int TopBar::stacked_badges_height() const
{
    // The bar's own border (a line under it in the stylesheets) takes from its height too.
    const int border = std::max(0, height() - contentsRect().height());
    return m_company->sizeHint().height() + kStackedBadgeSpacing + m_version->sizeHint().height() + border;
}

int TopBar::under_title_badges_height() const
{
    // The bar's border takes from its height too, as for the stacked badges.
    const int border = std::max(0, height() - contentsRect().height());
    return kStackedBadgeSpacing + std::max(m_company->sizeHint().height(), m_version->sizeHint().height()) + border;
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

void TopBar::share_text_room(int moves)
{
    if (width() <= 0) {
        return;
    }
    m_company->ensurePolished();
    m_version->ensurePolished();
    const QMargins margins = m_row->contentsMargins();
    const int spacing = std::max(0, m_row->spacing());
    // The title block's width: the bar's, less the controls at its right end.
    int block = width() - margins.left() - margins.right();
    for (const QWidget* control : {static_cast<QWidget*>(m_dev_clock),
                                   m_zoom_controls,
                                   static_cast<QWidget*>(m_gear),
                                   static_cast<QWidget*>(m_logout)}) {
        if (shown(control)) {
            block -= laid_width(control) + spacing;
        }
    }
    // The greeting's line: the help button (and the accent while it shows) beside the title, 6 pixels apart. Badges
    // beside the greeting take the spacing before them too.
    const int line = block - laid_width(m_help) - 6 - (shown(m_accent) ? m_accent->width() + 6 : 0);
    const int room = line - spacing;

    // About eight letters of the name stay in sight at any zoom, and the version's first word.
    const BadgeRoom company = badge_room(*m_company, m_company_name, 8 * m_company->fontMetrics().averageCharWidth());
    const BadgeRoom version = badge_room(
        *m_version, m_version_text, m_version->fontMetrics().horizontalAdvance(QStringLiteral("BETA") + QChar(0x2026)));
    const int title_need = m_title->whole_width(m_title->font());

    // Where the badges keep every text whole: in a row beside the greeting, else one over the other beside it, else
    // in a row under it, the greeting drawn smaller as far as its line and the bar's height need. Short of room, under
    // it too, where the bar has the height. Stacked or under, they take the stylesheet's narrower padding: the row
    // beside is measured with the padding it would have again.
    const int back_to_row = m_badge_place != BadgePlace::Row ? m_stacked_padding_saving : 0;
    const int inner_height = kTopBarMaximumHeight - margins.top() - margins.bottom();
    const bool row_whole = title_need + company.need + spacing + version.need + 2 * back_to_row <= room;
    const bool column_fits = stacked_badges_height() <= inner_height;
    const bool column_whole = column_fits && title_need + std::max(company.need, version.need) <= room;
    const TitleSize under = fitting_title_size(line, inner_height - under_title_badges_height());
    BadgePlace place = BadgePlace::Row;
    if (row_whole) {
        place = BadgePlace::Row;
    } else if (column_whole) {
        place = BadgePlace::Stacked;
    } else if (under.pixels > 0) {
        place = BadgePlace::UnderTitle;
    } else if (column_fits) {
        place = BadgePlace::Stacked;
    }
    // Moved, the badges are measured again in their new padding; a few moves at most, so a rounding pixel that
    // tips the choice each way cannot keep them moving.
    if (place != m_badge_place && moves < 3) {
        const int pad_before = badge_room(*m_company, m_company_name, 0).pad;
        const bool was_row = m_badge_place == BadgePlace::Row;
        set_badge_place(place);
        const int pad_now = badge_room(*m_company, m_company_name, 0).pad;
        if (place == BadgePlace::Row) {
            m_stacked_padding_saving = 0;
        } else if (was_row) {
            m_stacked_padding_saving = std::max(0, pad_before - pad_now);
        }
        share_text_room(moves + 1);
        return;
    }
    place = m_badge_place;

    if (place == BadgePlace::UnderTitle) {
        // The greeting has its line to itself and the badges the block's width; the version gives way first.
        const int own = QFontInfo(m_title->font()).pixelSize();
        m_title->set_text_pixel_size(under.pixels < own ? under.pixels : 0);
        m_title->setMaximumWidth(std::max(line, 1));
        const int company_width = std::clamp(block - spacing - version.floor, company.floor, company.need);
        const int version_width = std::clamp(block - spacing - company_width, version.floor, version.need);
        show_badges(company_width, company.pad, version_width, version.pad);
        return;
    }
    m_title->set_text_pixel_size(0);
    const bool stack = place == BadgePlace::Stacked;
    const int badges_floor = stack ? std::max(company.floor, version.floor) : company.floor + spacing + version.floor;
    const int title = std::clamp(room - badges_floor, 0, title_need);
    const int left = room - title;
    const int company_width = std::clamp(stack ? left : left - spacing - version.floor, company.floor, company.need);
    const int version_width = std::clamp(stack ? left : left - spacing - company_width, version.floor, version.need);
    show_badges(company_width, company.pad, version_width, version.pad);
    m_title->setMaximumWidth(std::max(title, 1));
}

void TopBar::show_badges(int company_width, int company_pad, int version_width, int version_pad)
{
    m_company->setMaximumWidth(company_width);
    m_company->setText(
        m_company->fontMetrics().elidedText(m_company_name, Qt::ElideRight, company_width - company_pad));
    m_version->setMaximumWidth(version_width);
    m_version->setText(
        m_version->fontMetrics().elidedText(m_version_text, Qt::ElideRight, version_width - version_pad));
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

    const int title_height = title_line_height(m_title->shown_font());
    m_title->setMinimumHeight(title_height);
    m_title->setMaximumHeight(title_height);
    const bool subtitle_shown = shown(m_subtitle);
    int subtitle_height = subtitle_shown ? m_subtitle->fontMetrics().lineSpacing() + 2 : 0;
    if (badges_under_title()) {
        subtitle_height += under_title_badges_height();
    }

    int controls_height = 0;
    for (const QWidget* control :
         {static_cast<QWidget*>(m_dev_clock), m_zoom_controls, static_cast<QWidget*>(m_gear)}) {
        if (shown(control)) {
            controls_height = std::max(controls_height, control->sizeHint().height());
        }
    }
    if (badges_stacked()) {
        controls_height = std::max(controls_height, stacked_badges_height());
    }
    const int content = std::max({title_height + subtitle_height, controls_height, subtitle_shown ? 58 : 52});
    const int height = std::min(kTopBarMaximumHeight, content + margins.top() + margins.bottom());
    setMinimumHeight(height);
    setMaximumHeight(height);
    m_row->activate();
}

} // namespace velmora::ui
