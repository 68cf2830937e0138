/*
 * Measures in a picture of a window whether empty check boxes, empty radio buttons and the icons
 * painted by item views stand out from what is behind them. check_control_marks() walks the
 * window's widgets, maps each indicator or icon to window coordinates and reads its pixels there,
 * so the picture must show the window one pixel per unit from its top left corner. The most
 * frequent colour serves as the ground; the contrasts against it are sorted, and the one at a
 * small share from the top is compared with a minimum. Marks below it are added as text to the
 * caller's list.
 */
#include "control_marks.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QCheckBox>
#include <QFileSystemModel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

#include "layout_check.h"
#include "layout_marks.h"
#include "text_room.h"
#include "velmora/ui/common/table_actions_delegate.h"

namespace velmora::ui_shot {
namespace {

// Qt keeps these protected; the check needs the options the widgets draw themselves with.
struct CheckBoxAccess : QCheckBox
{
    using QCheckBox::initStyleOption;
};
// Never instantiated. The using-declaration makes the name reachable, and the pointer taken
// through it still has the type of a QRadioButton member, so it can be called on a plain radio
// button without a cast.
struct RadioButtonAccess : QRadioButton
{
    using QRadioButton::initStyleOption;
};
struct ItemViewAccess : QAbstractItemView
{
    using QAbstractItemView::initViewItemOption;
};
// The call through this pointer is still virtual, so a delegate's own override runs and its
// changes to the option are seen.
struct DelegateAccess : QStyledItemDelegate
{
    using QStyledItemDelegate::initStyleOption;
};

// A one-pixel edge of a 16-pixel box is about a quarter of its pixels, a round one drawn mostly blended: its
// crisp twentieth counts.
constexpr double kOutlineShare = 0.05;
// An icon's strokes are thin, and a badge's letters a small part of its disk: the strongest thirtieth counts.
constexpr double kIconShare = 1.0 / 30.0;

// Holds references to the window and the findings, so it must not outlive them; the picture is its
// own converted copy.
class ControlMarks
{
public:
    // The conversion to RGB32 is required: the scan lines are read below as one QRgb per pixel,
    // which would misread other formats.
    ControlMarks(QWidget& window, const QImage& picture, QStringList& findings)
        : m_window(window)
        , m_picture(picture.convertToFormat(QImage::Format_RGB32))
        , m_findings(findings)
    {}

    void run()
    {
        for (QWidget* widget : m_window.findChildren<QWidget*>()) {
            // Child windows aren't part of this picture. isVisibleTo() also works while the window
            // itself isn't on screen, and disabled controls are left out of the check.
            if (widget->isWindow() || !widget->isVisibleTo(&m_window) || !widget->isEnabled() || widget->width() <= 0 ||
                widget->height() <= 0) {
                continue;
            }
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                check_indicator(*button);
            } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
                check_cell_icons(*view);
            }
        }
    }

private:
    void report(const QWidget& widget, const QString& problem)
    {
        m_findings << QStringLiteral("%1: %2").arg(describe(widget, text_of(widget)), problem);
    }

    // Moves the corner and keeps the size, so `rect` must be in the coordinates of `widget`: cells
    // go through the viewport, not the view.
    QRect in_window(const QWidget& widget, const QRect& rect) const
    {
        return {widget.mapTo(&m_window, rect.topLeft()), rect.size()};
    }

    /// The part of `area` (window coordinates) that the widget and its ancestors leave on screen.
    QRect visible_part(const QWidget& widget, QRect area) const
    {
        // Stops below the window; the picture's own edge is handled where the pixels are read.
        for (const QWidget* current = &widget; current != nullptr && current != &m_window;
             current = current->parentWidget()) {
            area = area.intersected(QRect(current->mapTo(&m_window, QPoint(0, 0)), current->size()));
        }
        return area;
    }

    /// An empty box is seen by its edge or its fill: one of them must stand out from the ground around it.
    void check_indicator(QAbstractButton& button)
    {
        QStyleOptionButton option;
        QStyle::SubElement element;
        if (auto* box = qobject_cast<QCheckBox*>(&button)) {
            // A partly checked box is passed over too, because its mark makes it visible.
            if (box->checkState() != Qt::Unchecked) {
                return;
            }
            (box->*(&CheckBoxAccess::initStyleOption))(&option);
            element = QStyle::SE_CheckBoxIndicator;
        } else if (auto* radio = qobject_cast<QRadioButton*>(&button)) {
            if (radio->isChecked()) {
                return;
            }
            (radio->*(&RadioButtonAccess::initStyleOption))(&option);
            element = QStyle::SE_RadioButtonIndicator;
        } else {
            return;
        }
        // The option must be filled first, since the style works out the indicator's place from
        // it.
        const QRect indicator = in_window(button, button.style()->subElementRect(element, &option, &button));
        const QRect whole = in_window(button, button.rect());
        // If a scroll area cuts the button, some pixels in its rectangle belong to other widgets,
        // so it is not measured.
        if (indicator.isEmpty() || visible_part(button, whole) != whole) {
            return;
        }
        // The ground is taken from the button without its indicator; otherwise a large filled box
        // could be counted as its own ground.
        const QColor ground = most_frequent(whole, indicator);
        std::vector<double> contrasts;
        const QRect clipped = indicator.intersected(m_picture.rect());
        for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(m_picture.constScanLine(y));
            for (int x = clipped.left(); x <= clipped.right(); ++x) {
                contrasts.push_back(contrast_ratio(QColor::fromRgb(line[x]), ground));
            }
        }
        // For a 16 by 16 box there are 256 contrasts, and 256 * 0.05 = 12.8 gives index 12: at
        // least thirteen pixels must reach the minimum.
        const double reached = strongest_share(contrasts, kOutlineShare);
        // The tiny addition keeps a contrast equal to the minimum from failing through rounding.
        if (reached + 1e-9 < kMinimumOutlineContrast) {
            report(button,
                   QStringLiteral("casilla vacía con contraste %1:1 sobre %2 (mínimo %3:1)")
                       .arg(reached, 0, 'f', 2)
                       .arg(ground.name())
                       .arg(kMinimumOutlineContrast, 0, 'f', 0));
        }
    }

    /// Icons a view paints itself: each cell's decoration, and the row buttons of an actions column as the picture
    /// shows them (a hovered or pressed one on its own tile).
    void check_cell_icons(QAbstractItemView& view)
    {
        const QAbstractItemModel* model = view.model();
        QWidget* viewport = view.viewport();
        // A chooser's file-type icons stand beside the names they decorate and come from the platform's icon
        // provider, not from us: the name is what a user reads. The chooser shows its files through a proxy.
        const QAbstractItemModel* source = model;
        // Proxies can be stacked, so each is unwrapped in turn; the loop ends at the real model or
        // at null.
        while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source)) {
            source = proxy->sourceModel();
        }
        if (model == nullptr || qobject_cast<const QFileSystemModel*>(source) != nullptr) {
            return;
        }
        // Visits the rows directly under the root index; the children of a tree's rows are not
        // entered.
        for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
            for (int column = 0; column < model->columnCount(view.rootIndex()); ++column) {
                const QModelIndex index = model->index(row, column, view.rootIndex());
                // In viewport coordinates, which is why the viewport and not the view is used for
                // the test below and for mapping to the window.
                const QRect cell = view.visualRect(index);
                if (cell.isEmpty() || !viewport->rect().contains(cell)) {
                    continue; // cut or scrolled away: its pixels are not the cell's
                }
                const QString where = QStringLiteral("celda %1,%2").arg(row).arg(column);
                if (auto* actions = qobject_cast<ui::TableActionsDelegate*>(view.itemDelegateForIndex(index))) {
                    const ui::TableActions shown = actions->actions(index);
                    // One rectangle for each action, in the same order, so index `i` means the
                    // same button in both lists.
                    const std::vector<QRect> rects = actions->button_rects(cell, static_cast<int>(shown.size()));
                    for (std::size_t i = 0; i < rects.size(); ++i) {
                        if (shown[static_cast<qsizetype>(i)].enabled) {
                            check_icon_area(view, in_window(*viewport, rects[i]), where);
                        }
                    }
                    // An actions cell is done here; its decoration, if it has one, isn't measured
                    // as well.
                    continue;
                }
                // The option can be asked only of a QStyledItemDelegate, so cells of other
                // delegates are passed over.
                auto* delegate = qobject_cast<QStyledItemDelegate*>(view.itemDelegateForIndex(index));
                if (delegate == nullptr || !model->data(index, Qt::DecorationRole).isValid()) {
                    continue;
                }
                // Filled in layers: the view gives its general settings, then the cell's place and
                // index are set, and last the delegate adds what depends on the data.
                QStyleOptionViewItem option;
                (view.*(&ItemViewAccess::initViewItemOption))(&option);
                option.rect = cell;
                option.index = index;
                (delegate->*(&DelegateAccess::initStyleOption))(&option, index);
                // The model had a value for the decoration, but the delegate has the last word on
                // whether an icon is drawn.
                if (!option.features.testFlag(QStyleOptionViewItem::HasDecoration)) {
                    continue;
                }
                // The icon's own rectangle, not the cell's: the text beside it would otherwise
                // count as strokes.
                const QRect drawn = view.style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, &view);
                check_icon_area(view, in_window(*viewport, drawn), where);
            }
        }
    }

    // The view is named as the widget and `where` adds the cell, because a painted icon has no
    // widget of its own.
    void check_icon_area(const QWidget& view, const QRect& area, const QString& where)
    {
        if (area.isEmpty()) {
            return;
        }
        const MarkContrast mark = mark_contrast(m_picture, area, kIconShare);
        if (mark.reached + 1e-9 < kMinimumIconContrast) {
            report(view,
                   QStringLiteral("icono de la %1 con contraste %2:1 sobre %3 (mínimo %4:1)")
                       .arg(where)
                       .arg(mark.reached, 0, 'f', 2)
                       .arg(mark.ground.name())
                       .arg(kMinimumIconContrast, 0, 'f', 0));
        }
    }

    // Setting the alpha bits keeps one colour from being counted under two keys. With no pixels
    // left to count, the answer is white.
    QColor most_frequent(const QRect& area, const QRect& leave_out) const
    {
        std::unordered_map<QRgb, int> counts;
        const QRect clipped = area.intersected(m_picture.rect());
        for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(m_picture.constScanLine(y));
            for (int x = clipped.left(); x <= clipped.right(); ++x) {
                if (!leave_out.contains(x, y)) {
                    ++counts[line[x] | 0xff000000U];
                }
            }
        }
        if (counts.empty()) {
            return Qt::white;
        }
        return QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                   return a.second < b.second;
                               })->first);
    }

    // Sorts the caller's list in place. `share` must stay below 1, or the index would pass the
    // end. An empty list gives 21, the ratio of white to black and the highest there is, so
    // nothing is reported.
    static double strongest_share(std::vector<double>& contrasts, double share)
    {
        if (contrasts.empty()) {
            return 21.0;
        }
        std::sort(contrasts.begin(), contrasts.end(), std::greater<>());
        return contrasts[static_cast<std::size_t>(static_cast<double>(contrasts.size()) * share)];
    }

    QWidget& m_window;
    QImage m_picture;
    QStringList& m_findings;
};

} // namespace

// Reads through pixel(), so the picture may have any format. An icon of 20 by 20 has 400 pixels,
// and a share of one thirtieth gives index 13, the fourteenth strongest contrast.
MarkContrast mark_contrast(const QImage& picture, const QRect& area, double share)
{
    std::unordered_map<QRgb, int> counts;
    const QRect clipped = area.intersected(picture.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            ++counts[picture.pixel(x, y) | 0xff000000U];
        }
    }
    if (counts.empty()) {
        return {};
    }
    // Taken from inside the area, so a glyph on a coloured tile is measured against the tile when
    // that colour fills most of it.
    const QColor ground =
        QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                        })->first);
    std::vector<double> contrasts;
    // Each colour's contrast is worked out once and repeated for its pixels, so the share counts
    // pixels, not colours. With 20 stroke pixels among 400, index 13 falls on a stroke; with 10 it
    // falls on the ground, whose ratio is 1.
    for (const auto& [colour, count] : counts) {
        contrasts.insert(
            contrasts.end(), static_cast<std::size_t>(count), contrast_ratio(QColor::fromRgb(colour), ground));
    }
    std::sort(contrasts.begin(), contrasts.end(), std::greater<>());
    return {ground, contrasts[static_cast<std::size_t>(static_cast<double>(contrasts.size()) * share)]};
}

// Everything happens within this call; `findings` is added to and not cleared.
void check_control_marks(QWidget& window, const QImage& picture, QStringList& findings)
{
    ControlMarks(window, picture, findings).run();
}

} // namespace velmora::ui_shot
