/*
 * Keeps one state, whether the markings card is open, in step with the splitter's sizes and the
 * detail card's toggle. Selections, double clicks and the toggle go through `set_expanded`, which
 * sets the sizes itself; a drag arrives in `on_moved`, which reads the state back from the sizes.
 * `m_suppress_events` separates the two paths. `attach` must run before the other methods use the
 * cards, and its stretch factors need both cards in the splitter already.
 */
#include "velmora/ui/dashboard/dashboard_bottom_split.h"

#include <algorithm>

#include <QSplitter>
#include <QTableView>
#include <QToolButton>

#include "velmora/ui/dashboard/dashboard_detail_panel.h"
#include "velmora/ui/dashboard/dashboard_layout_math.h"
#include "velmora/ui/dashboard/dashboard_markings_panel.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"

namespace velmora::ui {

DashboardBottomSplit::DashboardBottomSplit(QWidget* page, QWidget* parent, Room room)
    : QObject(parent)
    , m_page(page)
    , m_room(std::move(room))
{
    m_splitter = new QSplitter(Qt::Horizontal, parent);
    m_splitter->setObjectName(QStringLiteral("dashboardBottomSplitter"));
    // Lets a drag take a card below its minimum width; `on_moved` closes the markings card at 120
    // pixels or less.
    m_splitter->setChildrenCollapsible(true);
    m_splitter->setHandleWidth(2);
    m_splitter->setMinimumHeight(96);
}

void DashboardBottomSplit::attach(DashboardDetailPanel* detail, DashboardMarkingsPanel* markings)
{
    m_detail = detail;
    m_markings = markings;
    m_splitter->setStretchFactor(0, 4);
    m_splitter->setStretchFactor(1, 2);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        m_room.guarded("dashboard.bottom_splitter", [this] { on_moved(); });
    });
}

int DashboardBottomSplit::markings_row_height() const
{
    return dashboard_layout::scale_for_zoom(44, 0.28, 42, m_room.zoom());
}

int DashboardBottomSplit::markings_content_height() const
{
    if (!m_expanded || !m_markings->isVisibleTo(m_page)) {
        return 0;
    }
    return m_markings->content_height(markings_row_height());
}

int DashboardBottomSplit::total() const
{
    const QList<int> sizes = m_splitter->sizes();
    int total = 0;
    for (int size : sizes) {
        total += size;
    }
    // Before the first layout the sizes can add up to 0; the widget's own width then stands in, at
    // least 1.
    return total > 0 ? total : std::max(m_splitter->width(), 1);
}

QList<int> DashboardBottomSplit::split(int total) const
{
    const int right = dashboard_layout::preferred_markings_panel_width(
        total, m_markings->content_width_hint(), m_room.zoom(), m_room.tight());
    // The left floor can push the sum past `total`: 600 with 400 on the right gives {280, 400},
    // which the splitter scales to the room it has.
    return {std::max(total - right, 280), right};
}

void DashboardBottomSplit::set_expanded(bool expanded)
{
    // Measured before the card is shown or hidden, since either changes the sizes that `total`
    // adds up.
    const int width = total();
    m_suppress_events = true;
    if (expanded) {
        m_markings->show();
        const QList<int> sizes = split(width);
        m_expanded = true;
        m_splitter->setSizes(sizes);
    } else {
        m_expanded = false;
        m_splitter->setSizes({width, 0});
        m_markings->hide();
    }
    m_suppress_events = false;
    // The toggle always names what a click would do, whoever opened or closed the card.
    m_detail->show_markings_state(m_expanded);
}

void DashboardBottomSplit::on_moved()
{
    const QList<int> sizes = m_splitter->sizes();
    if (m_suppress_events || sizes.size() < 2) {
        return;
    }
    // A width of 121 counts as open and 120 as closed. The toggle is told only when that changes,
    // while `moved` follows every accepted drag.
    if (sizes[1] > 120) {
        if (!m_expanded) {
            m_expanded = true;
            m_detail->show_markings_state(true);
        }
        if (m_markings->model()->rowCount() > 0) {
            m_markings->resize_columns();
        }
    } else if (m_expanded) {
        m_expanded = false;
        m_markings->hide();
        m_detail->show_markings_state(false);
    }
    Q_EMIT moved();
}

void DashboardBottomSplit::sync_toggle()
{
    m_detail->show_markings_state(m_expanded);
}

void DashboardBottomSplit::show_selected_markings()
{
    m_markings->load_selected();
}

void DashboardBottomSplit::on_selection_changed(bool quiet)
{
    const bool has_current = m_detail->table()->currentIndex().isValid();
    m_detail->markings_toggle()->setEnabled(has_current);
    // Losing the current row empties and closes the card even when the change is quiet.
    if (!has_current) {
        m_markings->clear();
        set_expanded(false);
        sync_toggle();
        return;
    }
    if (quiet) {
        return;
    }
    if (m_room.vantorel()) {
        if (m_expanded) {
            show_selected_markings();
        }
        return;
    }
    if (!m_expanded) {
        set_expanded(true);
        sync_toggle();
    }
    show_selected_markings();
}

void DashboardBottomSplit::toggle_for_current_row()
{
    if (!m_detail->table()->currentIndex().isValid()) {
        return;
    }
    set_expanded(!m_expanded);
    sync_toggle();
    if (m_expanded) {
        show_selected_markings();
    }
}

void DashboardBottomSplit::toggle(bool checked)
{
    if (checked && !m_detail->table()->currentIndex().isValid()) {
        QToolButton* button = m_detail->markings_toggle();
        // Without the blocker, unchecking would emit `toggled` again from within the handling of
        // the click. Closing needs no current row, so only a checked toggle gets here.
        const QSignalBlocker blocker(button);
        button->setChecked(false);
        sync_toggle();
        return;
    }
    set_expanded(checked);
    sync_toggle();
    if (checked) {
        show_selected_markings();
    }
}

bool DashboardBottomSplit::refit_for_content()
{
    if (!m_expanded || !m_markings->isVisibleTo(m_page)) {
        return false;
    }
    const QList<int> sizes = split(total());
    m_suppress_events = true;
    m_splitter->setSizes(sizes);
    m_suppress_events = false;
    return true;
}

} // namespace velmora::ui
