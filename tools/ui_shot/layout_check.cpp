#include "layout_check.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>

#include "contrast_exemptions.h"
#include "text_room.h"

namespace velmora::ui_shot {
namespace {

// Qt keeps these protected; the check needs the same numbers the widgets lay themselves out with.
struct TabBarAccess : QTabBar
{
    using QTabBar::tabSizeHint;
};
struct HeaderAccess : QHeaderView
{
    using QHeaderView::sectionSizeFromContents;
};

QString describe(const QWidget& widget, const QString& text)
{
    QString name = QString::fromLatin1(widget.metaObject()->className());
    if (!widget.objectName().isEmpty()) {
        name += QLatin1Char('#') + widget.objectName();
    }
    const QString shown = text.simplified();
    return shown.isEmpty() ? name : QStringLiteral("%1 \"%2\"").arg(name, shown.left(48));
}

QString text_of(const QWidget& widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        return shown_text(button->text());
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    }
    return {};
}

/// Whether the widget lies in a scroll area's viewport, where running past the visible part is the point.
bool inside_scrolled_viewport(const QWidget& widget, const QWidget& window)
{
    for (const QWidget* parent = widget.parentWidget(); parent != nullptr && parent != &window;
         parent = parent->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        if (area != nullptr && area->viewport() == parent) {
            return true;
        }
    }
    return false;
}

bool text_shown_by(const QToolButton& button)
{
    if (button.text().isEmpty()) {
        return false;
    }
    return button.icon().isNull() || button.toolButtonStyle() == Qt::ToolButtonTextOnly ||
           button.toolButtonStyle() == Qt::ToolButtonTextBesideIcon ||
           button.toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
}

class Checker
{
public:
    explicit Checker(QWidget& window)
        : m_window(window)
        , m_image(window.grab().toImage().convertToFormat(QImage::Format_RGB32))
    {}

    QStringList run()
    {
        for (QWidget* widget : m_window.findChildren<QWidget*>()) {
            if (widget->isWindow() || !widget->isVisibleTo(&m_window) || widget->width() <= 0 ||
                widget->height() <= 0) {
                continue;
            }
            check_fit(*widget);
            check_inside_window(*widget);
            check_inside_panels(*widget);
            // One contrast finding a widget: a label unreadable on its ground is not read again on its fill.
            if (!check_contrast(*widget)) {
                if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                    check_button_fill_contrast(*button);
                }
            }
            if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
                check_cells(*view);
            }
        }
        check_overlapping_buttons();
        check_dialog_scroll_bars();
        if (auto* menu = qobject_cast<QMenu*>(&m_window)) {
            check_menu(*menu);
        }
        for (QMenu* menu : m_window.findChildren<QMenu*>()) {
            if (menu->isVisible()) {
                check_menu(*menu);
            }
        }
        return m_findings;
    }

private:
    void report(const QWidget& widget, const QString& problem)
    {
        m_findings << QStringLiteral("%1: %2").arg(describe(widget, text_of(widget)), problem);
    }

    void report_cut(const QWidget& widget, const char* what, int needed, int has)
    {
        report(widget, QStringLiteral("%1 (necesita %2 px, tiene %3)").arg(QString::fromLatin1(what)).arg(needed).arg(has));
    }

    void check_fit(QWidget& widget)
    {
        if (auto* label = qobject_cast<QLabel*>(&widget)) {
            check_label(*label);
        } else if (auto* push = qobject_cast<QPushButton*>(&widget)) {
            check_push_button(*push);
        } else if (auto* tool = qobject_cast<QToolButton*>(&widget)) {
            if (text_shown_by(*tool)) {
                // The common style adds 6 pixels of air around a tool button's contents.
                const QSize hint = tool->sizeHint();
                if (tool->width() < hint.width() - 6) {
                    report_cut(*tool, "texto recortado", hint.width(), tool->width());
                }
            }
        } else if (qobject_cast<QCheckBox*>(&widget) != nullptr || qobject_cast<QRadioButton*>(&widget) != nullptr) {
            const auto& button = static_cast<QAbstractButton&>(widget);
            const QSize hint = button.sizeHint();
            if (!button.text().isEmpty() && button.width() < hint.width() - 1) {
                report_cut(button, "texto recortado", hint.width(), button.width());
            } else if (!button.text().isEmpty() && button.height() < hint.height() - 1) {
                report_cut(button, "texto cortado verticalmente", hint.height(), button.height());
            }
        } else if (auto* bar = qobject_cast<QTabBar*>(&widget)) {
            check_tabs(*bar);
        } else if (auto* header = qobject_cast<QHeaderView*>(&widget)) {
            check_header(*header);
        } else if (qobject_cast<QLineEdit*>(&widget) != nullptr || qobject_cast<QComboBox*>(&widget) != nullptr ||
                   qobject_cast<QAbstractSpinBox*>(&widget) != nullptr) {
            check_placeholder(widget);
            // The line edit inside a combo or spin box is sized by its owner, which is checked itself.
            QWidget* parent = widget.parentWidget();
            if (qobject_cast<QLineEdit*>(&widget) != nullptr &&
                (qobject_cast<QComboBox*>(parent) != nullptr || qobject_cast<QAbstractSpinBox*>(parent) != nullptr)) {
                return;
            }
            const int needed = widget.minimumSizeHint().height();
            if (widget.height() < needed - 1) {
                report_cut(widget, "campo cortado verticalmente", needed, widget.height());
            }
        }
    }

    void check_label(QLabel& label)
    {
        if (label.text().trimmed().isEmpty() || !label.pixmap().isNull()) {
            return;
        }
        if (label.wordWrap()) {
            const int needed = label.heightForWidth(label.width());
            if (label.height() < needed - 1) {
                report_cut(label, "texto cortado verticalmente", needed, label.height());
            }
            return;
        }
        const QSize hint = label.minimumSizeHint();
        if (label.width() < hint.width() - 1) {
            report_cut(label, "texto recortado", hint.width(), label.width());
        } else if (label.height() < hint.height() - 1) {
            report_cut(label, "texto cortado verticalmente", hint.height(), label.height());
        }
    }

    void check_push_button(QPushButton& button)
    {
        const std::optional<TextRoom> room = push_button_text_room(button);
        if (!room) {
            return;
        }
        if (room->cut_sideways()) {
            report_cut(button, "texto recortado", room->needed, room->has);
        } else if (room->has_height < room->needed_height - 1) {
            report_cut(button, "texto cortado verticalmente", room->needed_height, room->has_height);
        }
    }

    /// A placeholder is the field's only explanation before typing: drawn cut or elided, it is not read.
    void check_placeholder(QWidget& field)
    {
        std::optional<TextRoom> room;
        if (auto* edit = qobject_cast<QLineEdit*>(&field)) {
            room = placeholder_room(*edit);
        } else if (auto* combo = qobject_cast<QComboBox*>(&field)) {
            room = placeholder_room(*combo);
        }
        if (room && room->cut_sideways()) {
            report_cut(field, "texto de ejemplo recortado", room->needed, room->has);
        }
    }

    void check_tabs(QTabBar& bar)
    {
        if (bar.elideMode() != Qt::ElideNone) {
            return; // eliding tab labels is specified
        }
        for (int i = 0; i < bar.count(); ++i) {
            if (!bar.isTabVisible(i)) {
                continue;
            }
            const QSize needed = (bar.*(&TabBarAccess::tabSizeHint))(i);
            const QRect rect = bar.tabRect(i);
            if (rect.width() < needed.width() - 1 || rect.height() < needed.height() - 1) {
                report(bar, QStringLiteral("pestaña \"%1\" recortada").arg(shown_text(bar.tabText(i))));
            }
        }
    }

    void check_header(QHeaderView& header)
    {
        const QAbstractItemModel* model = header.model();
        if (model == nullptr) {
            return;
        }
        const bool horizontal = header.orientation() == Qt::Horizontal;
        for (int section = 0; section < header.count(); ++section) {
            if (header.isSectionHidden(section) || header.sectionSize(section) <= 0) {
                continue;
            }
            const QString text = model->headerData(section, header.orientation()).toString();
            if (text.trimmed().isEmpty()) {
                continue;
            }
            const QSize needed = (header.*(&HeaderAccess::sectionSizeFromContents))(section);
            const int along = header.sectionSize(section);
            const int across = horizontal ? header.height() : header.width();
            if (along < (horizontal ? needed.width() : needed.height()) - 1) {
                report(header,
                       QStringLiteral("encabezado \"%1\" recortado (necesita %2 px, tiene %3)")
                           .arg(text.simplified())
                           .arg(horizontal ? needed.width() : needed.height())
                           .arg(along));
            } else if (horizontal && across < needed.height() - 1) {
                report(header,
                       QStringLiteral("encabezado \"%1\" cortado verticalmente (necesita %2 px, tiene %3)")
                           .arg(text.simplified())
                           .arg(needed.height())
                           .arg(across));
            }
        }
    }

    void check_inside_window(QWidget& widget)
    {
        if (inside_scrolled_viewport(widget, m_window)) {
            return;
        }
        const QRect rect(widget.mapTo(&m_window, QPoint(0, 0)), widget.size());
        if (!m_window.rect().adjusted(-1, -1, 1, 1).contains(rect)) {
            report(widget,
                   QStringLiteral("se sale de la ventana (%1,%2 %3x%4 en %5x%6)")
                       .arg(rect.x())
                       .arg(rect.y())
                       .arg(rect.width())
                       .arg(rect.height())
                       .arg(m_window.width())
                       .arg(m_window.height()));
        }
    }

    /// A text or a field laid out wider or taller than the panel around it (a panel held to a set width, a splitter
    /// pane) is drawn cut at the panel's edge, however well it fits its own rectangle.
    /// Inside a scroll area the panels up to its scrolled content count; the viewport showing part of it does not.
    void check_inside_panels(QWidget& widget)
    {
        if (!shows_text(widget)) {
            return;
        }
        const QRect rect(widget.mapTo(&m_window, QPoint(0, 0)), widget.size());
        for (const QWidget* parent = widget.parentWidget(); parent != nullptr && parent != &m_window;
             parent = parent->parentWidget()) {
            const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            if (area != nullptr && area->viewport() == parent) {
                // A scroll area that may not scroll sideways cuts what runs past its viewport's sides.
                check_inside_fixed_viewport(widget, rect, *area);
                return;
            }
            const QRect panel(parent->mapTo(&m_window, QPoint(0, 0)), parent->size());
            if (!panel.adjusted(-1, -1, 1, 1).contains(rect)) {
                const QRect shown = rect.intersected(panel);
                report(widget,
                       QStringLiteral("recortado por %1 (se ve %2x%3 de %4x%5)")
                           .arg(describe(*parent, {}))
                           .arg(shown.width())
                           .arg(shown.height())
                           .arg(rect.width())
                           .arg(rect.height()));
                return;
            }
        }
    }

    void check_inside_fixed_viewport(const QWidget& widget, const QRect& rect, const QAbstractScrollArea& area)
    {
        const QWidget* viewport = area.viewport();
        const QRect shown(viewport->mapTo(&m_window, QPoint(0, 0)), viewport->size());
        // Up and down, a scroll area without its bar may still be scrolled by the page (a list stepped by buttons).
        const bool sideways = area.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
                              (rect.left() < shown.left() - 1 || rect.right() > shown.right() + 1);
        if (sideways) {
            const QRect part = rect.intersected(shown);
            report(widget,
                   QStringLiteral("recortado por %1, que no se desplaza (se ve %2x%3 de %4x%5)")
                       .arg(describe(area, {}))
                       .arg(part.width())
                       .arg(part.height())
                       .arg(rect.width())
                       .arg(rect.height()));
        }
    }

    /// Widgets whose text a cut would hide: labels, buttons with a text shown, and fields.
    static bool shows_text(const QWidget& widget)
    {
        if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
            return !label->text().trimmed().isEmpty() && label->pixmap().isNull();
        }
        if (const auto* tool = qobject_cast<const QToolButton*>(&widget)) {
            return text_shown_by(*tool);
        }
        if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
            return !button->text().trimmed().isEmpty();
        }
        if (qobject_cast<const QLineEdit*>(&widget) != nullptr) {
            // The line edit of a combo or spin box is its owner's to fit.
            const QWidget* owner = widget.parentWidget();
            return qobject_cast<const QComboBox*>(owner) == nullptr &&
                   qobject_cast<const QAbstractSpinBox*>(owner) == nullptr;
        }
        return qobject_cast<const QComboBox*>(&widget) != nullptr ||
               qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr;
    }

    void check_dialog_scroll_bars()
    {
        if (qobject_cast<QDialog*>(&m_window) == nullptr) {
            return;
        }
        for (QScrollArea* area : m_window.findChildren<QScrollArea*>()) {
            if (!area->isVisibleTo(&m_window)) {
                continue;
            }
            // A list that is meant to scroll up and down inside its dialog (the calendar's seven day cards, the
            // permission editor's cards) says so; sideways scrolling is still a cut.
            const bool scrolls_by_design = area->property("scrollsByDesign").toBool();
            if (!scrolls_by_design && area->verticalScrollBar()->isVisibleTo(&m_window)) {
                report(*area, QStringLiteral("muestra una barra de desplazamiento vertical al tamaño del diálogo"));
            }
            if (area->horizontalScrollBar()->isVisibleTo(&m_window)) {
                report(*area, QStringLiteral("muestra una barra de desplazamiento horizontal al tamaño del diálogo"));
            }
        }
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

    /// Buttons of one parent that cover each other: the one below is partly hidden and may take the other's clicks.
    /// Touching edges are fine; a shared pixel column or row of a frame is tolerated.
    void check_overlapping_buttons()
    {
        QList<QWidget*> parents{&m_window};
        parents += m_window.findChildren<QWidget*>();
        for (QWidget* parent : parents) {
            if (parent != &m_window && (parent->isWindow() || !parent->isVisibleTo(&m_window))) {
                continue;
            }
            // A tab bar's scroll arrows sit over its tabs by design.
            if (qobject_cast<QTabBar*>(parent) != nullptr) {
                continue;
            }
            QList<QAbstractButton*> buttons;
            for (QObject* child : parent->children()) {
                auto* button = qobject_cast<QAbstractButton*>(child);
                if (button != nullptr && !button->isWindow() && button->isVisibleTo(&m_window) &&
                    button->width() > 0 && button->height() > 0) {
                    buttons << button;
                }
            }
            for (qsizetype i = 0; i < buttons.size(); ++i) {
                for (qsizetype j = i + 1; j < buttons.size(); ++j) {
                    const QRect shared = buttons[i]->geometry().intersected(buttons[j]->geometry());
                    if (shared.width() > 1 && shared.height() > 1) {
                        report(*buttons[i],
                               QStringLiteral("se superpone con %1 (%2x%3 px)")
                                   .arg(describe(*buttons[j], text_of(*buttons[j])))
                                   .arg(shared.width())
                                   .arg(shared.height()));
                    }
                }
            }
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
    QStringList m_findings;
};

} // namespace

QStringList check_layout(QWidget& window)
{
    return Checker(window).run();
}

} // namespace velmora::ui_shot
