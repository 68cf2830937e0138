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
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>

#include "control_marks.h"
#include "key_columns.h"
#include "layout_contrast.h"
#include "layout_marks.h"
#include "table_room.h"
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

class Checker
{
public:
    explicit Checker(QWidget& window)
        : m_window(window)
        , m_contrast(window, m_findings)
    {}

    QStringList run()
    {
        check_screen_room();
        for (QWidget* widget : m_window.findChildren<QWidget*>()) {
            if (widget->isWindow() || !widget->isVisibleTo(&m_window) || widget->width() <= 0 ||
                widget->height() <= 0) {
                continue;
            }
            check_fit(*widget);
            check_inside_window(*widget);
            check_inside_panels(*widget);
            // One contrast finding a widget: a label unreadable on its ground is not read again on its fill.
            if (!m_contrast.check_contrast(*widget)) {
                if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                    m_contrast.check_button_fill_contrast(*button);
                }
            }
            if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
                m_contrast.check_cells(*view);
            }
        }
        check_overlapping_buttons();
        check_dialog_scroll_bars();
        check_key_columns(m_window, m_findings);
        check_table_room(m_window, m_findings);
        if (auto* menu = qobject_cast<QMenu*>(&m_window)) {
            m_contrast.check_menu(*menu);
        }
        for (QMenu* menu : m_window.findChildren<QMenu*>()) {
            if (menu->isVisible()) {
                m_contrast.check_menu(*menu);
            }
        }
        const QImage picture = m_window.grab().toImage();
        check_marks(m_window, picture, m_findings);
        check_control_marks(m_window, picture, m_findings);
        return m_findings;
    }

private:
    // A window never opens larger than the free area of its screen: what lies past it cannot be reached. Only the
    // program's own windows count (dialogs, message boxes, main and station windows): a workspace page drawn alone
    // is pictured whole, as tall as its content.
    void check_screen_room()
    {
        const QScreen* screen = m_window.screen();
        if (screen == nullptr || !m_window.isWindow() ||
            (qobject_cast<QDialog*>(&m_window) == nullptr && qobject_cast<QMainWindow*>(&m_window) == nullptr) ||
            m_window.property(kWholePageProperty).toBool()) {
            return;
        }
        const QSize area = screen->availableGeometry().size();
        const QSize size = m_window.frameGeometry().size();
        if (size.width() > area.width() || size.height() > area.height()) {
            m_findings << QStringLiteral("ventana de %1x%2 px, más grande que el área libre de la pantalla (%3x%4 px)")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(area.width())
                              .arg(area.height());
        }
    }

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
            if (button.text().isEmpty()) {
                return;
            }
            // A button whose label wraps, like a word-wrapped label, needs its height at the width it has.
            const QSize hint = button.hasHeightForWidth() ? button.minimumSizeHint() : button.sizeHint();
            const int needed_height = button.hasHeightForWidth() ? button.heightForWidth(button.width()) : hint.height();
            if (button.width() < hint.width() - 1) {
                report_cut(button, "texto recortado", hint.width(), button.width());
            } else if (button.height() < needed_height - 1) {
                report_cut(button, "texto cortado verticalmente", needed_height, button.height());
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
            if (horizontal && check_chooser_column(header, section, text, along)) {
                continue;
            }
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

    /// A file chooser's columns show the names, sizes, types and dates whole (its rows are not the program's records,
    /// whose free texts give way on purpose). True when a finding was reported.
    bool check_chooser_column(QHeaderView& header, int section, const QString& title, int along)
    {
        const auto* view = qobject_cast<const QAbstractItemView*>(header.parentWidget());
        const QWidget* owner = view;
        while (owner != nullptr && qobject_cast<const QFileDialog*>(owner) == nullptr) {
            owner = owner->parentWidget();
        }
        if (owner == nullptr) {
            return false;
        }
        const int needed = view->sizeHintForColumn(section);
        if (along < needed - 1) {
            report(header,
                   QStringLiteral("columna \"%1\" recorta sus textos (necesita %2 px, tiene %3)")
                       .arg(title.simplified())
                       .arg(needed)
                       .arg(along));
            return true;
        }
        return false;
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

    QWidget& m_window;
    QStringList m_findings;
    ContrastReader m_contrast;
};

} // namespace

QStringList check_layout(QWidget& window)
{
    return Checker(window).run();
}

} // namespace velmora::ui_shot
