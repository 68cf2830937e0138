/*
 * Connects the map widget's input and size changes to its view, tiles and picture. A change goes
 * to the view, asks for a repaint and restarts a short timer; only when the timer runs out are the
 * tiles in sight requested. Each change reported by the tiles asks for another repaint, so the
 * picture fills in as they arrive. The view is always given the widget's current size, which keeps
 * painting, cursor positions and tile keys in step. shutdown() stops this cycle for good, and the
 * destructor calls it too.
 */
#include "velmora/ui/kiosk/geofence_preview.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include "velmora/config/app_settings.h"
#include "velmora/ui/kiosk/geofence_map_painter.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/zoom_followers.h"
#include "velmora/ui/theme/stylesheet_loader.h"

namespace velmora::ui {
namespace {

constexpr const char* kDefaultTileUrl = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
constexpr const char* kDefaultAttribution = "© colaboradores de OpenStreetMap";

// A variable that is unset, empty or only blanks gives the fallback.
QString environment_or(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? fallback : value;
}

} // namespace

GeofencePreview::GeofencePreview(QWidget* parent, GeofencePreviewOptions options)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_reload_timer(new QTimer(this))
{
    // A given option wins, then the environment, then the default. The fields must be filled
    // before m_tiles is built from them and before the notice is measured.
    if (m_options.tile_url.isEmpty()) {
        m_options.tile_url = environment_or("ATTENDANCE_MAP_TILE_URL", QString::fromLatin1(kDefaultTileUrl));
    }
    if (m_options.attribution.isEmpty()) {
        // Read as UTF-8 because the © takes two bytes there; as Latin-1 it would turn into two
        // characters.
        m_options.attribution = environment_or("ATTENDANCE_MAP_ATTRIBUTION", QString::fromUtf8(kDefaultAttribution));
    }
    if (m_options.cache_dir.isEmpty()) {
        m_options.cache_dir = QString::fromStdString((config::settings().data_dir / "map_tile_cache").string());
    }
    m_tiles = new GeofenceMapTiles(m_options, [this] { return visible_tile_keys(); }, this);
    connect(m_tiles, &GeofenceMapTiles::changed, this, [this] { update(); });

    setObjectName(QStringLiteral("geofencePreview"));
    setMinimumSize(300, 270);
    // Must follow setMinimumSize, which would put the minimum width back to 300 under a longer
    // notice.
    fit_width_to_attribution();
    setMaximumHeight(420);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::OpenHandCursor);
    setToolTip(QStringLiteral("Arrastre para mover el mapa. Haga doble clic para seleccionar el centro de la geocerca."));

    m_reload_timer->setSingleShot(true);
    m_reload_timer->setInterval(RELOAD_DELAY_MS);
    connect(m_reload_timer, &QTimer::timeout, this, [this] {
        // A hidden map downloads nothing; showing it schedules the load.
        if (!m_closing && isVisible()) {
            m_tiles->request(visible_tile_keys());
        }
    });

    m_plus = build_map_button(QStringLiteral("+"), QStringLiteral("Acercar mapa"));
    m_minus = build_map_button(QStringLiteral("–"), QStringLiteral("Alejar mapa"));
    connect(m_plus, &QToolButton::clicked, this, [this] { zoom_in(); });
    connect(m_minus, &QToolButton::clicked, this, [this] { zoom_out(); });
}

GeofencePreview::~GeofencePreview()
{
    // m_tiles is a child, deleted by the base destructor after m_view is gone. Ending its work
    // here keeps its callback from asking a destroyed view for the visible keys.
    shutdown();
}

QToolButton* GeofencePreview::build_map_button(const QString& text, const QString& tooltip)
{
    auto* button = new QToolButton(this);
    button->setText(text);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    // Sized at the zoom now and again when the zoom changes while the map is shown.
    follow_interface_zoom(button, [this, button](int zoom) {
        button->setStyleSheet(scale_stylesheet_sizes(
            QStringLiteral("QToolButton {background: rgba(255,255,255,0.96); color: #17242b;border: 1px solid "
                           "rgba(90,105,115,0.55); border-radius: 16px;font-size: 18px; font-weight: 600;}"
                           "QToolButton:hover { background: #ffffff; border-color: #237c98; }"
                           "QToolButton:pressed { background: #dfeef3; }"),
            zoom));
        // Both at one size: round at the drawn size, yet never narrower than the wider sign in the zoomed font needs.
        int side = zoom_scaled(32, zoom);
        // m_plus and m_minus stay null until their own build returns, so the button being styled
        // is listed as well. Later it comes up twice, which only repeats the same result.
        for (QToolButton* sized : {m_plus, m_minus, button}) {
            if (sized != nullptr) {
                sized->setMinimumSize(0, 0);
                sized->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                const QSize hint = sized->sizeHint();
                side = std::max({side, hint.width(), hint.height()});
            }
        }
        // A second pass, because the side is final only after all have been measured. With a
        // scaled side of 32 and hints of 30 x 34 and 28 x 33, both buttons become 34 square.
        for (QToolButton* sized : {m_plus, m_minus, button}) {
            if (sized != nullptr) {
                sized->setFixedSize(side, side);
            }
        }
        // The buttons' positions depend on their size, so a new size needs a new placement.
        place_map_buttons();
    });
    button->raise();
    return button;
}

void GeofencePreview::set_geofence(double latitude, double longitude, double radius_meters, bool enabled)
{
    m_view.set_geofence(latitude, longitude, radius_meters, enabled);
    // Needed even when the centre stays: the radius and latitude set the automatic zoom, and
    // another zoom means other tiles.
    schedule_reload();
    update();
}

void GeofencePreview::set_view_center(double latitude, double longitude)
{
    m_view.set_center(latitude, longitude);
    schedule_reload();
    update();
}

void GeofencePreview::reset_to_default()
{
    m_view.reset();
    schedule_reload();
    update();
}

void GeofencePreview::zoom_in()
{
    // At the bound the view is unchanged, so there is nothing to load or repaint.
    if (m_view.zoom_in(size())) {
        schedule_reload();
        update();
    }
}

void GeofencePreview::zoom_out()
{
    if (m_view.zoom_out(size())) {
        schedule_reload();
        update();
    }
}

void GeofencePreview::schedule_reload()
{
    if (!m_closing) {
        // Starting a running timer restarts its wait, so a drag with many moves ends in one
        // request after the last of them.
        m_reload_timer->start();
    }
}

void GeofencePreview::shutdown()
{
    if (m_closing) {
        return;
    }
    // Set first, so that show, resize or view changes arriving later cannot start the timer again.
    // It also makes a second call, such as the destructor's, return early.
    m_closing = true;
    m_reload_timer->stop();
    m_tiles->shutdown();
}

void GeofencePreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    schedule_reload();
}

void GeofencePreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place_map_buttons();
    // The size enters both the automatic zoom and the range of tiles in sight.
    schedule_reload();
}

void GeofencePreview::place_map_buttons()
{
    // Called while the buttons are built, before both exist.
    if (m_plus == nullptr || m_minus == nullptr) {
        return;
    }
    // In a 300 pixel wide map a 32 pixel button lands at 300 - 32 - 12 = 256. The lower limit of
    // 10 keeps it from leaving the left edge.
    const int x = std::max(10, width() - m_plus->width() - 12);
    m_plus->move(x, 48);
    // The first button starts at 48, so 52 plus its height leaves a gap of 4 pixels.
    m_minus->move(x, 52 + m_plus->height());
}

void GeofencePreview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_view.begin_drag(event->position(), size());
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void GeofencePreview::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no button of its own, so the held buttons are tested. drag_to runs only
    // while the left one is down, and its false, when no drag was begun, also sends the event to
    // the base class.
    if (!(event->buttons() & Qt::LeftButton) || !m_view.drag_to(event->position(), size())) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    schedule_reload();
    update();
    event->accept();
}

void GeofencePreview::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_view.end_drag();
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void GeofencePreview::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Qt sends a double click in place of the second press, so no drag begins here. The point is
    // only reported: the circle stays where it is until set_geofence is called.
    const auto [latitude, longitude] = m_view.point_at(event->position(), size());
    Q_EMIT location_selected(latitude, longitude);
    event->accept();
}

void GeofencePreview::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // This is the same notice that fit_width_to_attribution measures; showing another text here
    // would break the width reserved for it.
    GeofenceMapPainter(painter, m_view, *m_tiles, size()).paint(m_options.attribution);
}

void GeofencePreview::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The notice's width is measured in the widget's font, so the minimum must be worked out again
    // with the new one.
    if (event->type() == QEvent::FontChange) {
        fit_width_to_attribution();
    }
}

void GeofencePreview::fit_width_to_attribution()
{
    // The tiles' attribution is shown whole at any zoom: the box's and the text's margins (8 and 6 each side).
    const int width = std::max(300, fontMetrics().horizontalAdvance(m_options.attribution) + 2 * (8 + 6) + 2);
    // A notice of 290 pixels needs 290 + 28 + 2 = 320, while one of 200 stays at the floor of 300.
    // An unchanged width is not set again.
    if (width != minimumWidth()) {
        setMinimumWidth(width);
    }
}

} // namespace velmora::ui
