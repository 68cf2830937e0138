#pragma once

#include <functional>

#include <QList>
#include <QObject>

class QSplitter;
class QWidget;

namespace velmora::ui {

class DashboardDetailPanel;
class DashboardMarkingsPanel;

/// The bottom of the page: the detail card beside the markings card in the bottom splitter
/// ("dashboardBottomSplitter"), whether the markings card is open (by the toggle, a selection, the code or the user's
/// drag) and what a detail selection opens, the markings card's width for its content and the markings' row height.
class DashboardBottomSplit : public QObject
{
    Q_OBJECT

public:
    struct Room
    {
        /// The page's zoom in percent.
        std::function<int()> zoom;
        /// Whether the window is narrow for the layout.
        std::function<bool()> tight;
        /// Whether the Vantorel layout is in force: a selection there opens nothing by itself.
        std::function<bool()> vantorel;
        /// Runs a reaction and shows an internal error instead of letting an exception reach Qt.
        std::function<void(const char*, const std::function<void()>&)> guarded;
    };

    /// The splitter is a child of `parent`; `page` is what "shown" is measured against.
    DashboardBottomSplit(QWidget* page, QWidget* parent, Room room);

    /// The two cards, in the splitter's order.
    void attach(DashboardDetailPanel* detail, DashboardMarkingsPanel* markings);
    QSplitter* splitter() const
    {
        return m_splitter;
    }
    bool expanded() const
    {
        return m_expanded;
    }
    /// Opens or closes the markings card; the detail card's toggle follows.
    void set_expanded(bool expanded);
    /// The detail card's toggle names the markings card's state.
    void sync_toggle();
    /// What a change of the detail table's current row opens; `quiet` when the row was found again or focused,
    /// which opens nothing.
    void on_selection_changed(bool quiet);
    /// A double click on a row opens or closes the markings card.
    void toggle_for_current_row();
    /// The detail card's toggle: opens the card for the current row, nothing without one.
    void toggle(bool checked);
    /// The current row's markings loaded into the card.
    void show_selected_markings();
    /// Gives the open markings card the width its content asks for; false when it is closed.
    bool refit_for_content();
    /// The open markings card's content height; 0 while closed.
    int markings_content_height() const;
    int markings_row_height() const;

Q_SIGNALS:
    /// The user dragged the splitter: the page's room follows.
    void moved();

private:
    void on_moved();
    int total() const;
    QList<int> split(int total) const;

    QWidget* m_page = nullptr;
    Room m_room;
    QSplitter* m_splitter = nullptr;
    DashboardDetailPanel* m_detail = nullptr;
    DashboardMarkingsPanel* m_markings = nullptr;
    bool m_expanded = false;
    /// A size set by the code is no drag of the user's.
    bool m_suppress_events = false;
};

} // namespace velmora::ui
