#include "layout_contrast.h"

#include <algorithm>
#include <unordered_map>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "contrast_exemptions.h"
#include "layout_check.h"
#include "text_room.h"

namespace velmora::ui_shot {

class ContrastReader::Impl
{
public:
    Impl(QWidget& window, QStringList& findings)
        : m_window(window)
        , m_image(window.grab().toImage().convertToFormat(QImage::Format_RGB32))
        , m_findings(findings)
    {}

    void report(const QWidget& widget, const QString& problem)
    {
        m_findings << QStringLiteral("%1: %2").arg(describe(widget, text_of(widget)), problem);
    }


    /// The best contrast any pixel of the area reaches against the area's most frequent colour, its background.
    /// Text whose glyphs never reach the threshold cannot be read, whatever its declared colour.
    double best_pixel_contrast(const QRect& area, QColor* background = nullptr) const
    {
        const QRect clipped = area.intersected(m_image.rect());
        if (clipped.isEmpty()) {
            return 21.0;
        }
        std::unordered_map<QRgb, int> counts;
        for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
            for (int x = clipped.left(); x <= clipped.right(); ++x) {
                ++counts[line[x] | 0xff000000U];
            }
        }
        const auto most = std::max_element(
            counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        const QColor base = QColor::fromRgb(most->first);
        if (background != nullptr) {
            *background = base;
        }
        double best = 1.0;
        for (const auto& [colour, count] : counts) {
            best = std::max(best, contrast_ratio(QColor::fromRgb(colour), base));
        }
        return best;
    }

    QRect text_area(QWidget& widget) const
    {
        QRect area = widget.contentsRect();
        if (auto* push = qobject_cast<QPushButton*>(&widget)) {
            area = push_button_contents(*push);
        } else if (auto* box = qobject_cast<QGroupBox*>(&widget)) {
            area = group_box_title(*box);
        } else if (auto* button = qobject_cast<QAbstractButton*>(&widget);
                   button != nullptr && qobject_cast<QToolButton*>(&widget) == nullptr) {
            // Beside the indicator only: a dark box drawn on a pale ground would lend pale text its contrast.
            area = check_button_label(*button);
        }
        return QRect(widget.mapTo(&m_window, area.topLeft()), area.size());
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

    /// True when it reported the widget.
    bool check_contrast(QWidget& widget)
    {
        if (!widget.isEnabled()) {
            return false; // disabled text is meant to recede
        }
        bool has_text = false;
        if (auto* label = qobject_cast<QLabel*>(&widget)) {
            has_text = !label->text().trimmed().isEmpty() && label->pixmap().isNull();
        } else if (auto* tool = qobject_cast<QToolButton*>(&widget)) {
            has_text = text_shown_by(*tool);
        } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
            has_text = !button->text().trimmed().isEmpty();
        } else if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
            has_text = !edit->text().isEmpty();
        } else if (auto* box = qobject_cast<QGroupBox*>(&widget)) {
            has_text = !box->title().trimmed().isEmpty();
        }
        if (!has_text) {
            return false;
        }
        const QColor declared = widget.palette().color(QPalette::Active, widget.foregroundRole());
        if (specified_text_colour(declared)) {
            return false;
        }
        const QRect area = text_area(widget);
        if (inside_scrolled_viewport(widget, m_window) && visible_part(widget, area) != area) {
            return false; // scrolled out of view, wholly or in part: its pixels are not the text's
        }
        QColor background;
        const double best = best_pixel_contrast(area, &background);
        if (best < kMinimumTextContrast && !on_specified_colour(widget, background)) {
            report(widget,
                   QStringLiteral("contraste %1:1 (texto %2 sobre %3)")
                       .arg(best, 0, 'f', 2)
                       .arg(declared.name(), background.name()));
            return true;
        }
        return false;
    }

    /// A button's label read against the button's own fill, not against its frame or the ground around it:
    /// pale text on a pale button stays unreadable however dark the border drawn around it.
    void check_button_fill_contrast(QAbstractButton& button)
    {
        if (!button.isEnabled() || qobject_cast<QCheckBox*>(&button) != nullptr ||
            qobject_cast<QRadioButton*>(&button) != nullptr || shown_text(button.text()).trimmed().isEmpty()) {
            return;
        }
        if (auto* tool = qobject_cast<QToolButton*>(&button); tool != nullptr && !text_shown_by(*tool)) {
            return;
        }
        // Inside the frame: a few pixels in from each edge, where only the fill and the label are drawn.
        constexpr int kFrame = 3;
        const QRect inner = button.rect().adjusted(kFrame, kFrame, -kFrame, -kFrame);
        if (inner.isEmpty()) {
            return;
        }
        const QRect area(button.mapTo(&m_window, inner.topLeft()), inner.size());
        if (inside_scrolled_viewport(button, m_window) && visible_part(button, area) != area) {
            return;
        }
        // The label's colour comes from the state the button is drawn in (default, checked, hovered), which its
        // palette does not tell: the pixels do.
        QColor fill;
        const double best = best_pixel_contrast(area, &fill);
        if (best < kMinimumTextContrast && !on_specified_colour(button, fill)) {
            report(button,
                   QStringLiteral("texto sobre el fondo del botón %1: contraste %2:1")
                       .arg(fill.name())
                       .arg(best, 0, 'f', 2));
        }
    }


    /// A menu's entries are actions, not widgets: each enabled one's text is read against its own row.
    void check_menu(QMenu& menu)
    {
        for (QAction* action : menu.actions()) {
            if (action->isSeparator() || !action->isVisible() || !action->isEnabled() || action->text().isEmpty()) {
                continue;
            }
            const QRect row = menu.actionGeometry(action);
            const QRect area(menu.mapTo(&m_window, row.topLeft()), row.size());
            QColor background;
            const double best = best_pixel_contrast(area, &background);
            if (best < kMinimumTextContrast) {
                report(menu,
                       QStringLiteral("entrada \"%1\" con contraste %2:1 sobre %3")
                           .arg(shown_text(action->text()))
                           .arg(best, 0, 'f', 2)
                           .arg(background.name()));
            }
        }
    }

    void check_cells(QAbstractItemView& view)
    {
        const QAbstractItemModel* model = view.model();
        if (model == nullptr) {
            return;
        }
        QWidget* viewport = view.viewport();
        const QRect visible = viewport->rect();
        // Cells drawn faded on purpose (a calendar's days outside its month), like disabled text, recede.
        const QStringList faded = view.property("fadedCells").toStringList();
        for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
            for (int column = 0; column < model->columnCount(view.rootIndex()); ++column) {
                const QModelIndex index = model->index(row, column, view.rootIndex());
                const QRect whole = view.visualRect(index);
                const QRect cell = whole.intersected(visible);
                if (cell.isEmpty() || model->data(index).toString().trimmed().isEmpty() ||
                    faded.contains(QStringLiteral("%1,%2").arg(row).arg(column))) {
                    continue;
                }
                // A row cut at the table's edge, or by a scrolled page around the table, shows its text only when
                // the line through the cell's middle is on screen; otherwise its pixels are not the text's.
                const int line_height = view.fontMetrics().height();
                const QRect line(whole.left(), whole.center().y() - line_height / 2, whole.width(), line_height);
                const QRect shown_line = visible_part(*viewport, QRect(viewport->mapTo(&m_window, line.topLeft()),
                                                                       line.size()))
                                             .intersected(QRect(viewport->mapTo(&m_window, QPoint(0, 0)),
                                                                viewport->size()));
                if (shown_line.height() < line.height()) {
                    continue;
                }
                const QVariant foreground = model->data(index, Qt::ForegroundRole);
                if (foreground.isValid()) {
                    const QColor colour = foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color()
                                                                          : foreground.value<QColor>();
                    if (specified_text_colour(colour)) {
                        continue;
                    }
                    const QColor background = qvariant_cast<QColor>(model->data(index, Qt::BackgroundRole));
                    const bool selected = view.selectionModel() != nullptr && view.selectionModel()->isSelected(index);
                    if (!selected && specified_row_colours(colour, background)) {
                        continue;
                    }
                }
                const QRect area(viewport->mapTo(&m_window, cell.topLeft()), cell.size());
                QColor background;
                double best = best_pixel_contrast(area, &background);
                const bool cut_sideways = cell.width() < whole.width();
                if (best < kMinimumTextContrast &&
                    (cut_sideways || !has_letter_or_digit(model->data(index).toString()))) {
                    // A lone dash at a small font is a stroke under a pixel high, and a cell cut at the table's
                    // side may show one thin glyph: their pixels never reach the colour, so it is read instead.
                    best = contrast_ratio(cell_text_colour(view, index), background);
                }
                // Cells their view paints itself in a specified colour (the employee calendar's status chips).
                if (best < kMinimumTextContrast &&
                    !listed_colour_matches(view, QStringLiteral("%1,%2").arg(row).arg(column), background) &&
                    !specified_pill_text(background, best)) {
                    report(view,
                           QStringLiteral("celda %1,%2 \"%3\" con contraste %4:1 sobre %5")
                               .arg(row)
                               .arg(column)
                               .arg(model->data(index).toString().simplified().left(32))
                               .arg(best, 0, 'f', 2)
                               .arg(background.name()));
                }
            }
        }
    }

    static bool has_letter_or_digit(const QString& text)
    {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
    }

    static QColor cell_text_colour(const QAbstractItemView& view, const QModelIndex& index)
    {
        const QVariant foreground = index.data(Qt::ForegroundRole);
        if (foreground.isValid()) {
            return foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color() : foreground.value<QColor>();
        }
        const bool selected = view.selectionModel() != nullptr && view.selectionModel()->isSelected(index);
        return view.palette().color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text);
    }

    QWidget& m_window;
    QImage m_image;
    QStringList& m_findings;
};

ContrastReader::ContrastReader(QWidget& window, QStringList& findings)
    : m_impl(std::make_unique<Impl>(window, findings))
{}

ContrastReader::~ContrastReader() = default;

bool ContrastReader::check_contrast(QWidget& widget)
{
    return m_impl->check_contrast(widget);
}

void ContrastReader::check_button_fill_contrast(QAbstractButton& button)
{
    m_impl->check_button_fill_contrast(button);
}

void ContrastReader::check_menu(QMenu& menu)
{
    m_impl->check_menu(menu);
}

void ContrastReader::check_cells(QAbstractItemView& view)
{
    m_impl->check_cells(view);
}

} // namespace velmora::ui_shot
