#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <QHash>
#include <QString>
#include <QWidget>

#include "velmora/application/services/dashboard/dashboard_views.h"

class QScrollArea;

namespace velmora::ui {

class DashboardAlertActions;
class DashboardAlertRow;
struct AlertCardTexts;

/// The cards of one alert tray, inside the tray's scroll area. A day may carry hundreds of alerts: only the cards in
/// and near the visible part of the tray exist, placed by hand one under the other, and scrolling fills the same
/// cards with other alerts. Each alert's height is measured from its texts once per width and font (the wrapped
/// texts of one card that is never shown, their heights kept per text), never by laying out the cards shown.
class DashboardAlertList : public QWidget
{
    Q_OBJECT

public:
    /// Between two cards, as the tray's layout spaces them.
    static constexpr int kSpacing = 10;

    /// `rows`: the tray's alerts, owned by the trays and read again at each `rows_changed`. `dismissed`: the tray of
    /// dismissed alerts. `scroll`: the scroll area whose viewport shows this list.
    DashboardAlertList(DashboardAlertActions& actions,
                       bool dismissed,
                       const std::vector<application::DashboardAlert>& rows,
                       QScrollArea& scroll,
                       QWidget* parent);

    /// The alerts changed: their heights are measured again and the shown cards filled again where they differ.
    void rows_changed();
    /// The cards' shape for the layout; every card is filled again.
    void set_vantorel(bool vantorel);
    /// Every card is filled again at the next placement.
    void mark_stale();
    void refresh_avatars();

    /// The cards showing alerts now, in the alerts' order.
    const std::vector<DashboardAlertRow*>& shown_cards() const
    {
        return m_shown;
    }
    /// The index of the first alert a card shows (0 when none).
    std::size_t first_shown_row() const
    {
        return m_first_shown;
    }
    /// Top and height of an alert's card in the list.
    int row_top(std::size_t row) const
    {
        return m_tops.at(row);
    }
    int row_height(std::size_t row) const
    {
        return m_heights.at(row);
    }
    /// Every alert's card one under the other.
    int content_height() const
    {
        return m_total;
    }
    /// Test hooks: cards ever built, and wrapped texts measured (each a label's height for a width).
    std::size_t cards_built() const
    {
        return m_pool.size();
    }
    std::size_t measurements() const
    {
        return m_measurements;
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    /// A card's measures at the calibrated width for one severity (the profiles frame some severities and not
    /// others): its columns' widths, its titles' heights, what its row needs besides the blocks, its margins and
    /// frame, and the height of each value text measured so far.
    struct Shape
    {
        std::array<int, 4> block_widths{};
        std::array<int, 4> title_heights{};
        int fixed_height = 0;
        int chrome_height = 0;
        /// What the card is held at: each block's least width, its title on one line where the card is wide
        /// enough for all of them, else its longest word; the name and position's, whole where the card has room for
        /// them (0: none).
        std::array<int, 4> block_floors{};
        int identity_width = 0;
        std::array<QHash<QString, int>, 4> value_heights;
    };

    /// Measures every alert's height at the list's width and places the cards.
    void measure_and_place();
    /// Drops every shape and width measured, which a new font or look makes stale.
    void forget_measures();
    /// Lays the measuring card out filled with `row`, a card of its severity, at the calibrated width.
    Shape& shape_for(const application::DashboardAlert& row, const AlertCardTexts& texts);
    int card_height(Shape& shape, const AlertCardTexts& texts);
    /// The widest name or position of the tray, as the cards draw them; each text measured once per font.
    int identity_need(const std::vector<AlertCardTexts>& texts);
    /// Per block, the widest of the words its title and the tray's values cannot break; each text measured once.
    std::array<int, 4> widest_words(const std::vector<AlertCardTexts>& texts);
    int value_height(Shape& shape, int block, const QString& text);
    /// Gives a card to each alert in and near the visible part, takes it from those out of it.
    void place_cards();
    long first_row_ending_below(int y) const;
    /// Hides the card and adds it to `free` (once: each card is released once a placement).
    void release_card(std::size_t index, std::vector<std::size_t>& free);
    /// The fonts, the sheet or the zoom changed: measured again once the change is complete.
    void schedule_remeasure();

    DashboardAlertActions& m_actions;
    bool m_dismissed;
    const std::vector<application::DashboardAlert>& m_rows;
    QScrollArea& m_scroll;
    bool m_vantorel = false;

    /// Never shown: filled with an alert of each severity in turn, it gives the shapes and the labels that measure.
    DashboardAlertRow* m_measure = nullptr;
    /// The width the shapes hold for (-1: none); a new width, font or zoom measures anew.
    int m_calibrated_width = -1;
    QHash<QString, Shape> m_shapes;
    bool m_remeasure_pending = false;
    bool m_placement_pending = false;
    /// New cards built since the event loop last turned.
    std::size_t m_built_in_turn = 0;

    std::vector<int> m_tops;
    std::vector<int> m_heights;
    /// Per alert: the blocks' and the name's least widths its shape holds.
    std::vector<std::array<int, 4>> m_block_floors;
    std::vector<int> m_identity_widths;
    /// The widest name or position of the tray and each block's widest word, with each text's width, kept per font
    /// like the shapes.
    int m_identity_need = 0;
    std::array<int, 4> m_words{};
    QHash<QString, int> m_identity_known;
    std::array<QHash<QString, int>, 4> m_words_known;
    int m_total = 0;

    /// Every card built; `m_card_rows` holds the alert each one shows (-1: free).
    std::vector<DashboardAlertRow*> m_pool;
    std::vector<long> m_card_rows;
    std::vector<DashboardAlertRow*> m_shown;
    std::size_t m_first_shown = 0;
    std::size_t m_measurements = 0;
};

} // namespace velmora::ui
