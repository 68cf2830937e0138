/*
 * Paints a row of icon buttons in a table cell and turns clicks on them into callbacks. The model
 * supplies the actions, and painting, hit testing and tooltips each recompute the button
 * rectangles from the cell, so they agree as long as they share one layout function. Before icons
 * are drawn, the cell's background is rendered to a picture to learn the colours under the
 * buttons, and the icon source picks an ink that reads on them. Between calls the delegate keeps
 * the hovered and the pressed action and the background colours found so far.
 */
#include "velmora/ui/common/table_actions_delegate.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVariantMap>

#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/theme/icon_contrast.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

/// Between a painted button's edge and its icon.
constexpr int kIconInset = 5;
/// What a cell keeps beside and around its row of buttons.
constexpr int kCellMargin = 12;
// The icon files' own ink, which reads on the hover tile.
const QColor kIconInk(0x33, 0x41, 0x55);
// The hover tile's fill.
const QColor kHoverFill(0xee, 0xf5, 0xff);
// How many looks of a cell (or sets of grounds) are kept before starting over.
constexpr std::size_t kKeptLooks = 256;

} // namespace

// Builds a function that loads an icon, chooses an ink for the grounds it lies on and tints it.
// The two caches are held by shared pointers, so copies of the returned function fill and read the
// same ones, and they live as long as the last copy.
ActionIconSource provider_action_icons(const QString& tint_object_name)
{
    // The colour taken per set of grounds and look, as every repaint asks again.
    using ColourKey = std::pair<std::vector<QRgb>, bool>;
    auto colours = std::make_shared<std::map<ColourKey, QRgb>>();
    auto tinted = std::make_shared<std::map<std::tuple<QString, int, QRgb>, QIcon>>();
    const QColor light_tint = dark_tint_for(tint_object_name);
    return [colours, tinted, light_tint](const QString& name,
                                         const QWidget* widget,
                                         QStyle::StandardPixmap fallback,
                                         const std::vector<QColor>& grounds) {
        QIcon icon = get_icon(name, widget, fallback);
        if (icon.isNull()) {
            QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
            icon = style->standardIcon(fallback, nullptr, widget);
        }
        const bool dark = is_dark_theme_profile(widget_theme_profile(widget));
        // Grounds given by the caller win, and with none the widget's own are asked for. If there
        // are still none, a light profile returns the icon unchanged, while a dark one goes on to
        // choose a tint.
        const std::vector<QColor> seen =
            !grounds.empty() || widget == nullptr ? grounds : painted_grounds(widget);
        if (seen.empty() && !dark) {
            return icon;
        }
        // The grounds enter the key in their given order, and the profile's darkness is part of it
        // because it changes the candidate inks.
        ColourKey key{{}, dark};
        for (const QColor& ground : seen) {
            key.first.push_back(ground.rgba());
        }
        auto found = colours->find(key);
        if (found == colours->end()) {
            // The check runs before the insertion, so the map holds at most 257 entries before it
            // is emptied.
            if (colours->size() > kKeptLooks) {
                colours->clear();
            }
            // A dark profile may still draw a row pale, and a light one a selected row dark: the tint follows the
            // cell, keeping the profile's colour wherever it reads.
            const QColor colour = dark ? readable_icon_colour(seen, {light_tint, kIconInk}, kRowIconContrastMinimum)
                                       : readable_icon_colour(seen, {kIconInk}, kRowIconContrastMinimum);
            found = colours->emplace(std::move(key), colour.rgba()).first;
        }
        const QRgb colour = found->second;
        if (!dark && colour == kIconInk.rgba()) {
            return icon; // drawn in that ink already
        }
        // Tinted at the size it is painted, so a larger zoom does not blow up a small picture.
        const int size = zoom_scaled(kIconButtonIconSize, interface_zoom());
        // Size is part of the key, so a change of zoom draws a new picture instead of reusing one
        // made for another size.
        const std::tuple<QString, int, QRgb> tint_key{name, size, colour};
        if (const auto kept = tinted->find(tint_key); kept != tinted->end()) {
            return kept->second;
        }
        const std::optional<QIcon> drawn = tint_icon(icon, QIcon(), QColor::fromRgba(colour), size);
        // If tinting yields nothing, the untinted icon is stored under the same key, so the
        // attempt is not repeated at every repaint.
        return tinted->emplace(tint_key, drawn.value_or(icon)).first->second;
    };
}

// With a button size of 30 the icon part is 20; a zoom that scales 20 to 30 gives a side of 40,
// not 45.
int TableActionsDelegate::button_side() const
{
    // The icon grows with the zoom as the text beside it does; the padding around it and the gaps between the buttons
    // do not, so a row of five buttons still leaves the table its room.
    return zoom_scaled(m_button_size - 2 * kIconInset, interface_zoom()) + 2 * kIconInset;
}

// The property hands out a copy of the map, so it is read, changed and written back whole. Other
// columns keep their widths, and publishing a column again replaces its earlier value. The column
// number is stored as text because QVariantMap has string keys.
void publish_action_column_preferred_width(QAbstractItemView& table, int column, int width)
{
    QVariantMap widths = table.property("actionColumnPreferredWidths").toMap();
    widths.insert(QString::number(column), width);
    table.setProperty("actionColumnPreferredWidths", widths);
}

// Options below the floors are raised, not rejected. A button of the smallest size, 20, still has
// 10 pixels for its icon between the two insets. An empty icon source is replaced by the
// provider's, so the later call through it has a target.
TableActionsDelegate::TableActionsDelegate(Callback callback, QObject* parent, TableActionsOptions options)
    : QStyledItemDelegate(parent)
    , m_callback(std::move(callback))
    , m_button_size(std::max(options.button_size, 20))
    , m_spacing(std::max(options.spacing, 0))
    , m_minimum_width(std::max(options.minimum_width, 38))
    , m_icon_source(options.icon_source ? std::move(options.icon_source) : provider_action_icons())
{}

QIcon TableActionsDelegate::icon_for(const TableAction& action,
                                     const QWidget* widget,
                                     const std::vector<QColor>& grounds) const
{
    return m_icon_source(action.icon_name, widget, action.fallback, grounds);
}

// Returns the distinct colours found at the button centres, one trial painting for each colour
// that may lie under the cell. Rendering is costly for something asked at every paint, so results
// are kept per look: cells with the same state, size, background and button positions share one
// entry.
std::vector<QColor> TableActionsDelegate::cell_grounds(const QStyleOptionViewItem& option,
                                                       const std::vector<QRect>& rects) const
{
    // An empty cell would also give a null picture, which cannot be painted on.
    if (rects.empty() || option.rect.isEmpty()) {
        return {};
    }
    const QWidget* widget = option.widget;
    const auto* view = qobject_cast<const QAbstractItemView*>(widget);
    const QWidget* surface = view != nullptr ? view->viewport() : widget;
    constexpr QStyle::State kLook = QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_Enabled |
                                    QStyle::State_Active | QStyle::State_HasFocus;
    // The key must hold whatever can change the picture. A palette's cache key changes when the
    // palette is modified, and the surface's size counts because a shaded ground depends on it. A
    // background brush counts by style and colour.
    std::vector<qint64> key{widget != nullptr ? widget->palette().cacheKey() : option.palette.cacheKey(),
                            surface != nullptr ? surface->width() : 0,
                            surface != nullptr ? surface->height() : 0,
                            static_cast<qint64>(option.state & kLook),
                            static_cast<qint64>(option.features & QStyleOptionViewItem::Alternate),
                            static_cast<qint64>(option.backgroundBrush.style()),
                            static_cast<qint64>(option.backgroundBrush.color().rgba()),
                            option.rect.width(),
                            option.rect.height()};
    // Centres are stored relative to the cell, so cells in different rows can share an entry.
    for (const QRect& rect : rects) {
        key.push_back(rect.center().x() - option.rect.left());
        key.push_back(rect.center().y() - option.rect.top());
    }
    if (const auto found = m_grounds.find(key); found != m_grounds.end()) {
        return found->second;
    }
    // What lies under the cell: the view's own ground (every colour a shaded one takes), else its base colour.
    std::vector<QColor> under = surface != nullptr ? painted_grounds(surface) : std::vector<QColor>{};
    if (under.empty() && view != nullptr) {
        under = painted_grounds(view);
    }
    if (under.empty()) {
        under.push_back((widget != nullptr ? widget->palette() : option.palette).color(QPalette::Active,
                                                                                       QPalette::Base));
    }
    // The cell's own background as the view and the style paint it (the row's panel, a stylesheet's item rule, the
    // selection, the alternate row, the model's colour), read off a picture of the cell without its icons.
    QStyleOptionViewItem local(option);
    // The picture is only as large as the cell, so the cell is moved to its origin.
    local.rect = QRect(QPoint(0, 0), option.rect.size());
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    QImage picture(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<QColor> grounds;
    for (const QColor& colour : under) {
        // The fill drops the colour's alpha, giving translucent row or selection colours an opaque
        // base to blend with, as on screen.
        picture.fill(QColor(colour.red(), colour.green(), colour.blue()));
        QPainter painter(&picture);
        // A table lays the row's panel under every cell before its delegate paints.
        if (view != nullptr) {
            style->drawPrimitive(QStyle::PE_PanelItemViewRow, &local, &painter, widget);
        }
        style->drawControl(QStyle::CE_ItemViewItem, &local, &painter, widget);
        painter.end();
        for (const QRect& rect : rects) {
            const QPoint at = rect.center() - option.rect.topLeft();
            // In a column too narrow for its buttons the outer centres can fall outside the cell,
            // where there is no pixel to read.
            if (picture.rect().contains(at)) {
                const QColor seen = QColor::fromRgb(picture.pixel(at) | 0xff000000U);
                // Duplicates are dropped, so five buttons on a plain background give one colour.
                if (std::find(grounds.begin(), grounds.end(), seen) == grounds.end()) {
                    grounds.push_back(seen);
                }
            }
        }
    }
    if (m_grounds.size() > kKeptLooks) {
        m_grounds.clear();
    }
    // The key is moved but the colours are copied, as they are still returned below.
    m_grounds.emplace(std::move(key), grounds);
    return grounds;
}

// Reads the cell's actions in either of two forms, a typed action list or a variant list whose
// items are actions. Types must match exactly: other data, or other items within a variant list,
// are skipped. Invisible actions are dropped here, so they count in neither width nor layout, and
// the position of an action in the result is the position of its rectangle.
TableActions TableActionsDelegate::actions(const QModelIndex& index) const
{
    const QVariant value = index.data(TABLE_ACTIONS_ROLE);
    TableActions visible;
    if (value.metaType() == QMetaType::fromType<TableActions>()) {
        for (const TableAction& action : value.value<TableActions>()) {
            if (action.visible) {
                visible.append(action);
            }
        }
    } else if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant& item : value.toList()) {
            if (item.metaType() == QMetaType::fromType<TableAction>()) {
                const auto action = item.value<TableAction>();
                if (action.visible) {
                    visible.append(action);
                }
            }
        }
    }
    return visible;
}

// Lays the buttons out as one centred row. For three buttons of size 30 with a gap of 4 and a
// zoomed side of 40, a cell 200 wide and 44 high has room for 60 each, so they get 40, and the row
// of 128 starts 35 pixels from the cell's left edge. At a width of 110 the room is 30 and so is
// each button. A narrower cell does not shrink them further.
std::vector<QRect> TableActionsDelegate::button_rects(const QRect& cell, int count) const
{
    std::vector<QRect> rects;
    if (count <= 0) {
        return rects;
    }
    const int spacing = m_spacing;
    // As large as the zoom asks while the column has room, else what the cell holds, never below the 100 % size.
    const int room = (cell.width() - kCellMargin - (count - 1) * spacing) / count;
    // The outer maximum keeps the upper bound from falling below the lower one, which std::clamp
    // requires: a row only 24 high still gets buttons of 30.
    const int largest = std::max(std::min(button_side(), cell.height()), m_button_size);
    const int button = std::clamp(room, m_button_size, largest);
    const int total = count * button + (count - 1) * spacing;
    const QPoint centre = cell.center();
    const int left = centre.x() - total / 2;
    const int top = centre.y() - button / 2;
    for (int i = 0; i < count; ++i) {
        rects.emplace_back(left + i * (button + spacing), top, button, button);
    }
    return rects;
}

// Asks for the full zoomed size: three buttons of 40 with gaps of 4 need 120 + 8 + 12 = 140. A
// cell without actions falls back to the minimum width but keeps the height of a button, so its
// row is as tall as the others.
QSize TableActionsDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const auto count = static_cast<int>(actions(index).size());
    const int button = button_side();
    const int width = count == 0 ? kCellMargin : count * button + (count - 1) * m_spacing + kCellMargin;
    return {std::max(width, m_minimum_width), button + kCellMargin};
}

// The same sum with the unzoomed size gives the narrowest column in which the buttons keep their
// margin: 90 + 8 + 12 = 110 for three of 30. It must follow the same spacing and margin as the
// layout.
int TableActionsDelegate::compact_width(const QModelIndex& index) const
{
    const auto count = static_cast<int>(actions(index).size());
    const int width = count == 0 ? kCellMargin : count * m_button_size + (count - 1) * m_spacing + kCellMargin;
    return std::max(width, m_minimum_width);
}

// The order matters: the cell's background first, then the hover tile, then the icon on top. The
// grounds are found before the loop because the buttons of a cell share them.
void TableActionsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell_option(option);
    initStyleOption(&cell_option, index);
    // Without text and icon the style draws just the background, selection and focus. The same
    // cleared option goes to the ground search, so no text colour is mistaken for a background.
    cell_option.text.clear();
    cell_option.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell_option, painter, widget);

    const TableActions cell_actions = actions(index);
    const std::vector<QRect> rects = button_rects(option.rect, static_cast<int>(cell_actions.size()));
    const std::vector<QColor> grounds = cell_grounds(cell_option, rects);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const TableAction& action = cell_actions[static_cast<qsizetype>(i)];
        // A button is recognised by its cell and its kind, so actions within one cell need
        // different kinds to be told apart.
        const bool hovered =
            m_hovered && m_hovered->index == QPersistentModelIndex(index) && m_hovered->kind == action.kind;
        if (hovered && action.enabled) {
            painter->setPen(QColor("#b9cae6"));
            painter->setBrush(kHoverFill);
            painter->drawRoundedRect(rects[i], 6, 6);
        }
        const bool on_tile = hovered && action.enabled;
        // On the hover tile the icon lies on the tile's fill and no longer on the cell, so that
        // colour is passed as its only ground.
        QIcon icon = icon_for(action, widget, on_tile ? std::vector<QColor>{kHoverFill} : grounds);
        if (on_tile) {
            // The hover tile is pale in every profile: a dark profile's light icon would vanish on it.
            const int side = rects[i].width() - 2 * kIconInset;
            icon = tint_icon(icon, QIcon(), kIconInk, side).value_or(icon);
        }
        icon.paint(painter,
                   rects[i].adjusted(kIconInset, kIconInset, -kIconInset, -kIconInset),
                   Qt::AlignCenter,
                   action.enabled ? QIcon::Normal : QIcon::Disabled);
    }
    painter->restore();
}

// Finds the action whose rectangle holds the point, or nothing in the gaps and margins. Disabled
// actions are returned too: the mouse handling rejects them itself, while their tooltips still
// show.
std::optional<TableAction>
TableActionsDelegate::action_at(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& point) const
{
    const TableActions cell_actions = actions(index);
    const std::vector<QRect> rects = button_rects(option.rect, static_cast<int>(cell_actions.size()));
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(point)) {
            return cell_actions[static_cast<qsizetype>(i)];
        }
    }
    return std::nullopt;
}

// The style option carries a const widget, but scheduling an update needs a mutable view. A
// persistent index turns invalid when its row is removed, and then there is nothing left to
// repaint.
void TableActionsDelegate::repaint(const QStyleOptionViewItem& option, const QPersistentModelIndex& index) const
{
    auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
    if (view != nullptr && index.isValid()) {
        view->update(index);
    }
}

// Tracks the hovered button on every mouse event handled here and runs the callback once a left
// press and its release land on the same enabled button. Moves without a held button arrive only
// if the view has mouse tracking on. True is returned only after an action was run or its failure
// logged.
bool TableActionsDelegate::editorEvent(QEvent* event,
                                       QAbstractItemModel*,
                                       const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const std::optional<TableAction> action = action_at(option, index, mouse->position().toPoint());
    std::optional<Hit> hovered;
    // A disabled action counts as no hit, so it gets neither a tile nor a click.
    if (action && action->enabled) {
        hovered = Hit{QPersistentModelIndex(index), action->kind};
    }
    if (hovered != m_hovered) {
        // The new state is stored before the repaints are requested. The button left behind may be
        // in another cell, so both cells are updated.
        const std::optional<Hit> previous = std::exchange(m_hovered, hovered);
        if (previous) {
            repaint(option, previous->index);
        }
        repaint(option, QPersistentModelIndex(index));
    }
    // A move reports no button, so it ends here with just the hover updated.
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    // A press beside the buttons stores an empty hit, which clears whatever an earlier press left.
    if (type == QEvent::MouseButtonPress) {
        m_pressed = hovered;
        return false;
    }
    // A double click arrives in place of the second press and records nothing, and the first
    // release has already cleared the pressed action. The second release therefore finds no press,
    // and a double click runs the action once.
    if (type != QEvent::MouseButtonRelease) {
        return false;
    }
    // The release fires only the action the press started on, so a drag between buttons triggers nothing.
    const std::optional<Hit> pressed = std::exchange(m_pressed, std::nullopt);
    // Past this check a hit exists, which implies that an action was found, so reading its kind
    // below is valid.
    if (!hovered || pressed != hovered) {
        return false;
    }
    // Exceptions must not escape into Qt's event delivery, so a failing callback is logged with
    // its kind and the click still counts as handled. The callback may change the model, and
    // nothing after it uses the index.
    try {
        if (m_callback) {
            m_callback(action->kind, index);
        }
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   "velmora.ui.table",
                                   "table.action_failed kind=" + std::to_string(action->kind),
                                   std::current_exception());
    }
    return true;
}

// Shows the tooltip of the button under the pointer. Between buttons, or for an action without a
// tooltip, the base class takes over and can show the model's own tooltip for the cell.
bool TableActionsDelegate::helpEvent(QHelpEvent* event,
                                     QAbstractItemView* view,
                                     const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (event != nullptr && event->type() == QEvent::ToolTip) {
        const std::optional<TableAction> action = action_at(option, index, event->pos());
        if (action && !action->tooltip.isEmpty()) {
            QToolTip::showText(event->globalPos(), action->tooltip, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace velmora::ui
