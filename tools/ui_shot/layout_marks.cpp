#include "layout_marks.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

#include "contrast_exemptions.h"
#include "layout_check.h"
#include "text_room.h"
#include "velmora/infrastructure/camera/qr_decoding.h"
#include "velmora/ui/theme/icon_contrast.h"

namespace velmora::ui_shot {
namespace {

// Qt keeps it protected; the arrows' rectangles come from the style with the box's own options.
struct SpinBoxAccess : QAbstractSpinBox
{
    using QAbstractSpinBox::initStyleOption;
};

QRect in_window(const QWidget& widget, const QWidget& window)
{
    return {widget.mapTo(&window, QPoint(0, 0)), widget.size()};
}

bool shown_in(const QWidget& widget, const QWidget& window)
{
    return !widget.isWindow() && widget.isVisibleTo(&window) && widget.width() > 0 && widget.height() > 0;
}

class Marks
{
public:
    Marks(QWidget& window, const QImage& picture, QStringList& findings)
        : m_window(window)
        , m_picture(picture.convertToFormat(QImage::Format_RGB32))
        , m_findings(findings)
        , m_zoom(window_zoom(window))
    {}

    void run()
    {
        QList<QWidget*> widgets{&m_window};
        for (QWidget* widget : m_window.findChildren<QWidget*>()) {
            if (shown_in(*widget, m_window)) {
                widgets << widget;
            }
        }
        for (QWidget* widget : widgets) {
            check_qr(*widget);
            if (widget != &m_window) {
                check_icon(*widget);
                check_covered(*widget);
                check_painted_over(*widget);
                collect_targets(*widget);
            }
        }
        check_targets();
    }

private:
    void report(const QWidget& widget, const QString& problem)
    {
        m_findings << QStringLiteral("%1: %2").arg(describe(widget, text_of(widget)), problem);
    }

    /// A QR code is only drawn for a phone or a camera to read it: the picture itself must decode, finder squares
    /// and quiet zone whole, with the decoder the station reads codes with.
    void check_qr(QWidget& widget)
    {
        const QString expected = widget.property("qrText").toString();
        if (expected.isEmpty()) {
            return;
        }
        const QRect area = in_window(widget, m_window).intersected(m_picture.rect());
        const QImage part = m_picture.copy(area).convertToFormat(QImage::Format_BGR888);
        support::VideoFrame frame;
        frame.width = part.width();
        frame.height = part.height();
        for (int y = 0; y < part.height(); ++y) {
            const uchar* line = part.constScanLine(y);
            frame.bgr.insert(frame.bgr.end(), line, line + part.width() * 3);
        }
        infrastructure::QrDetector detector;
        const std::string read =
            infrastructure::decode_qr_robust(detector, infrastructure::prepare_frame_for_decoding(frame), 0);
        if (read.empty()) {
            report(widget, QStringLiteral("el código QR no se puede leer en la imagen"));
        } else if (QString::fromStdString(read) != expected) {
            report(widget, QStringLiteral("el código QR se lee como otro texto"));
        }
        check_qr_sharp(widget, m_picture.copy(area));
    }

    /// A code scaled by whole-pixel multiples without smoothing has only its dark and light modules: grey pixels
    /// between the outer finder squares are blurred module edges, which a camera reads worse.
    void check_qr_sharp(const QWidget& widget, const QImage& part)
    {
        const auto grey = [](QRgb pixel) {
            return qGray(pixel);
        };
        QRect modules;
        for (int y = 0; y < part.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(part.constScanLine(y));
            for (int x = 0; x < part.width(); ++x) {
                if (grey(line[x]) < 64) {
                    modules |= QRect(x, y, 1, 1);
                }
            }
        }
        if (modules.isEmpty()) {
            return;
        }
        qsizetype blurred = 0;
        for (int y = modules.top(); y <= modules.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(part.constScanLine(y));
            for (int x = modules.left(); x <= modules.right(); ++x) {
                const int level = grey(line[x]);
                blurred += level >= 64 && level < 192 ? 1 : 0;
            }
        }
        const double share = static_cast<double>(blurred) / (static_cast<double>(modules.width()) * modules.height());
        if (share > 0.02) {
            report(widget,
                   QStringLiteral("el código QR se ve suavizado (%1 % de píxeles grises)").arg(share * 100, 0, 'f', 1));
        }
    }

    /// The part of `area` (window coordinates) that the widget's ancestors leave on screen.
    QRect visible_part(const QWidget& widget, QRect area) const
    {
        for (const QWidget* parent = widget.parentWidget(); parent != nullptr && parent != &m_window;
             parent = parent->parentWidget()) {
            area = area.intersected(QRect(parent->mapTo(&m_window, QPoint(0, 0)), parent->size()));
        }
        return area;
    }

    /// The colour the widget's area shows most: its ground.
    QColor ground_of(const QRect& area) const
    {
        const QRect clipped = area.intersected(m_picture.rect());
        std::unordered_map<QRgb, int> counts;
        for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(m_picture.constScanLine(y));
            for (int x = clipped.left(); x <= clipped.right(); ++x) {
                ++counts[line[x] | 0xff000000U];
            }
        }
        if (counts.empty()) {
            return Qt::white;
        }
        return QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                   return a.second < b.second;
                               })->first);
    }

    /// The ground between the icon's strokes where it is drawn (a round button's disk, not the page around it).
    QColor ground_under_icon(const QRect& drawn, const QImage& icon) const
    {
        std::unordered_map<QRgb, int> counts;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                const QPoint at(drawn.x() + x, drawn.y() + y);
                if (qAlpha(icon.pixel(x, y)) == 0 && m_picture.rect().contains(at)) {
                    ++counts[m_picture.pixel(at) | 0xff000000U];
                }
            }
        }
        if (counts.empty()) {
            return ground_of(drawn);
        }
        return QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                   return a.second < b.second;
                               })->first);
    }

    /// The icon's own strokes against the ground of the control it sits on: its opaque pixels laid on the ground,
    /// the strongest thirtieth of them must reach the rule (anti-aliased edges are weaker on purpose, and a badge's
    /// letters are a small part of its disk).
    void check_icon(QWidget& widget)
    {
        QPixmap pixmap;
        const QRect area = in_window(widget, m_window);
        // Where the icon is drawn when that is plain: alone in the middle of a button, or where a label aligns it;
        // beside a label's text the button's own ground is taken.
        std::optional<QRect> drawn;
        if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
            if (!button->isEnabled() || button->icon().isNull() || button->iconSize().isEmpty()) {
                return;
            }
            pixmap =
                button->icon().pixmap(button->iconSize(), QIcon::Normal, button->isChecked() ? QIcon::On : QIcon::Off);
            const auto* tool = qobject_cast<QToolButton*>(button);
            if (button->text().isEmpty() || (tool != nullptr && !text_shown_by(*tool))) {
                drawn = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, pixmap.size(), area);
            }
        } else if (auto* label = qobject_cast<QLabel*>(&widget)) {
            pixmap = label->pixmap();
            // Photos, camera pictures and QR codes are pictures, not icons: a label says when its picture is a
            // photo (an avatar cut to a disc leaves corners clear, as an icon does).
            if (pixmap.isNull() || std::max(pixmap.width(), pixmap.height()) > 96 * m_zoom / 100 ||
                !label->isEnabled() || widget.property("qrText").isValid() ||
                widget.property(ui::kShowsPhotoProperty).toBool()) {
                return;
            }
            const QRect contents = label->contentsRect().translated(area.topLeft());
            drawn = QStyle::alignedRect(Qt::LeftToRight, label->alignment(), pixmap.size(), contents);
        } else {
            return;
        }
        // Scrolled out of view, wholly or in part, as the text rules take it: the pixels there are not its ground.
        if (inside_scrolled_viewport(widget, m_window) && visible_part(widget, area) != area) {
            return;
        }
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        const QColor ground = drawn ? ground_under_icon(*drawn, image) : ground_of(area);
        std::vector<std::pair<double, QRgb>> strokes;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = qAlpha(line[x]);
                if (alpha < 128) {
                    continue;
                }
                const auto mix = [alpha](int top, int under) {
                    return (top * alpha + under * (255 - alpha)) / 255;
                };
                const QColor shown(mix(qRed(line[x]), ground.red()),
                                   mix(qGreen(line[x]), ground.green()),
                                   mix(qBlue(line[x]), ground.blue()));
                strokes.emplace_back(contrast_ratio(shown, ground), shown.rgb());
            }
        }
        // A label's picture that covers its whole square (an employee's photo) is a picture; an icon has a clear
        // ground between its strokes.
        const auto covered = static_cast<qsizetype>(image.width()) * image.height();
        if (strokes.size() < 4 ||
            (qobject_cast<QLabel*>(&widget) != nullptr && static_cast<qsizetype>(strokes.size()) == covered)) {
            return;
        }
        std::sort(strokes.begin(), strokes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        const auto& reached = strokes[strokes.size() / 30];
        if (reached.first + 1e-9 >= kMinimumIconContrast ||
            listed_colour_matches(widget, {}, QColor::fromRgb(reached.second)) ||
            on_specified_colour(widget, QColor::fromRgb(reached.second))) {
            return;
        }
        report(widget,
               QStringLiteral("icono con contraste %1:1 sobre %2 (mínimo %3:1)")
                   .arg(reached.first, 0, 'f', 2)
                   .arg(ground.name())
                   .arg(kMinimumIconContrast, 0, 'f', 0));
    }

    static bool paints_itself(const QWidget& widget)
    {
        return widget.autoFillBackground() || widget.testAttribute(Qt::WA_StyledBackground) ||
               QByteArray(widget.metaObject()->className()) != "QWidget";
    }

    /// A text whose widget lies under another widget of the same parent stacked above it.
    void check_covered(QWidget& widget)
    {
        const QString words = text_of(widget);
        if (words.trimmed().isEmpty() || qobject_cast<QAbstractButton*>(&widget) != nullptr) {
            return; // buttons over buttons are their own finding
        }
        QWidget* parent = widget.parentWidget();
        if (parent == nullptr) {
            return;
        }
        const QObjectList& siblings = parent->children();
        const qsizetype own = siblings.indexOf(&widget);
        const QRect box = widget.geometry().adjusted(1, 1, -1, -1);
        for (qsizetype i = own + 1; i < siblings.size(); ++i) {
            auto* above = qobject_cast<QWidget*>(siblings[i]);
            if (above == nullptr || !shown_in(*above, m_window) || !paints_itself(*above) ||
                !above->geometry().intersects(box)) {
                continue;
            }
            report(widget, QStringLiteral("texto bajo %1").arg(describe(*above, text_of(*above))));
            return;
        }
    }

    /// A widget that paints texts and shapes itself (a map, a chart) must not paint a shape over its own text.
    void check_painted_over(QWidget& widget)
    {
        // Fields draw their cursor over their text; views paint their cells through the viewport's own event.
        if (qobject_cast<QLineEdit*>(&widget) != nullptr || qobject_cast<QComboBox*>(&widget) != nullptr ||
            qobject_cast<QAbstractSpinBox*>(&widget) != nullptr ||
            qobject_cast<QAbstractScrollArea*>(&widget) != nullptr ||
            qobject_cast<QAbstractItemView*>(widget.parentWidget()) != nullptr) {
            return;
        }
        for (const QString& words : painted_overlaps(widget)) {
            report(widget, QStringLiteral("texto bajo una figura: \"%1\"").arg(words.left(48)));
        }
    }

    struct Target
    {
        const QWidget* widget;
        QRect rect;
        QString what;
        int minimum;
    };

    /// Qt's own parts of a compound control (a field's clear button, a tab bar's arrows, a scroll bar) are sized by
    /// their owner, which is a target itself.
    static bool part_of_compound(const QWidget& widget)
    {
        for (const QWidget* owner = widget.parentWidget(); owner != nullptr; owner = owner->parentWidget()) {
            if (qobject_cast<const QLineEdit*>(owner) != nullptr || qobject_cast<const QTabBar*>(owner) != nullptr ||
                qobject_cast<const QAbstractSpinBox*>(owner) != nullptr ||
                qobject_cast<const QComboBox*>(owner) != nullptr || qobject_cast<const QScrollBar*>(owner) != nullptr ||
                qobject_cast<const QMenu*>(owner) != nullptr) {
                return true;
            }
            if (owner->isWindow()) {
                break;
            }
        }
        return false;
    }

    void collect_targets(QWidget& widget)
    {
        if (!widget.isEnabled() || part_of_compound(widget)) {
            return;
        }
        const int minimum = (kMinimumTargetPixels * m_zoom + 50) / 100;
        const QRect rect = in_window(widget, m_window);
        if (qobject_cast<QAbstractButton*>(&widget) != nullptr || qobject_cast<QComboBox*>(&widget) != nullptr ||
            qobject_cast<QLineEdit*>(&widget) != nullptr) {
            m_targets.push_back({&widget, rect, QStringLiteral("control"), minimum});
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(&widget)) {
            m_targets.push_back({&widget, rect, QStringLiteral("control"), minimum});
            if (spin->buttonSymbols() == QAbstractSpinBox::NoButtons) {
                return;
            }
            check_spin_arrows(*spin, rect);
        }
    }

    /// A spin box's step buttons and the arrows painted in them: the room a pointer hits, and the mark a person
    /// sees, which a picture may draw at a fraction of its box.
    void check_spin_arrows(QAbstractSpinBox& spin, const QRect& place)
    {
        QStyleOptionSpinBox option;
        (spin.*(&SpinBoxAccess::initStyleOption))(&option);
        const int arrow = (kMinimumSpinArrowPixels * m_zoom + 50) / 100;
        for (const auto control : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
            const QRect part = spin.style()->subControlRect(QStyle::CC_SpinBox, &option, control, &spin);
            if (part.width() < arrow || part.height() < arrow) {
                report(spin,
                       QStringLiteral("flecha de %1x%2 px, menor que %3 px al %4 %")
                           .arg(part.width())
                           .arg(part.height())
                           .arg(arrow)
                           .arg(m_zoom));
                return;
            }
            // A date field that opens a calendar keeps the step buttons' room but draws no step arrows.
            const auto* date = qobject_cast<const QDateTimeEdit*>(&spin);
            if (date != nullptr && date->calendarPopup()) {
                continue;
            }
            const int drawn = painted_width(part.translated(place.topLeft()));
            if (drawn > 0 && drawn < arrow) {
                report(spin,
                       QStringLiteral("flecha dibujada de %1 px, menor que %2 px al %3 %")
                           .arg(drawn)
                           .arg(arrow)
                           .arg(m_zoom));
                return;
            }
        }
    }

    /// The width of what is drawn in the middle of `area` (a step button) over its ground; 0 when nothing is.
    int painted_width(const QRect& area) const
    {
        // The middle rows only: a field's rounded corner reaches into its buttons' top and bottom rows.
        const QRect band = area.adjusted(1, area.height() / 5, -1, -area.height() / 5).intersected(m_picture.rect());
        const QColor ground = ground_of(band);
        int left = band.right() + 1;
        int right = band.left() - 1;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(m_picture.constScanLine(y));
            for (int x = band.left(); x <= band.right(); ++x) {
                const QColor pixel = QColor::fromRgb(line[x]);
                const int difference = std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) +
                                       std::abs(pixel.blue() - ground.blue());
                if (difference >= 48) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        return right < left ? 0 : right - left + 1;
    }

    /// An undersized control passes when a circle of the minimum diameter around its centre touches no other
    /// control and no other undersized control's circle.
    void check_targets()
    {
        for (const Target& target : m_targets) {
            if (target.rect.width() >= target.minimum && target.rect.height() >= target.minimum) {
                continue;
            }
            const QPointF centre = QRectF(target.rect).center();
            const double radius = target.minimum / 2.0;
            const Target* crowding = nullptr;
            for (const Target& other : m_targets) {
                if (&other == &target || other.widget->isAncestorOf(target.widget) ||
                    target.widget->isAncestorOf(other.widget)) {
                    continue;
                }
                const QRectF box(other.rect);
                const double dx = std::max({box.left() - centre.x(), 0.0, centre.x() - box.right()});
                const double dy = std::max({box.top() - centre.y(), 0.0, centre.y() - box.bottom()});
                const bool small_other = other.rect.width() < other.minimum || other.rect.height() < other.minimum;
                const QPointF apart = QRectF(other.rect).center() - centre;
                if (std::hypot(dx, dy) < radius ||
                    (small_other && std::hypot(apart.x(), apart.y()) < radius + other.minimum / 2.0)) {
                    crowding = &other;
                    break;
                }
            }
            if (crowding != nullptr) {
                report(*target.widget,
                       QStringLiteral("control de %1x%2 px, menor que %3 px al %4 % y junto a %5")
                           .arg(target.rect.width())
                           .arg(target.rect.height())
                           .arg(target.minimum)
                           .arg(m_zoom)
                           .arg(describe(*crowding->widget, text_of(*crowding->widget))));
            }
        }
    }

    QWidget& m_window;
    QImage m_picture;
    QStringList& m_findings;
    int m_zoom;
    std::vector<Target> m_targets;
};

} // namespace

int window_zoom(const QWidget& window)
{
    const int zoom = window.property("zoomPercent").toInt();
    return zoom > 0 ? zoom : 100;
}

void check_marks(QWidget& window, const QImage& picture, QStringList& findings)
{
    Marks(window, picture, findings).run();
}

} // namespace velmora::ui_shot
