#pragma once

#include <array>

#include <QFrame>

#include "velmora/application/services/dashboard/dashboard_views.h"

class QLabel;
class QToolButton;

namespace velmora::ui {

class DashboardAlertActions;

/// What a card of the alert shows in its badge, its name and position, and its four metric blocks (overtime, daily
/// limit, since, note).
struct AlertCardTexts
{
    QString severity;
    QString badge;
    std::array<QString, 4> values;
    QString name;
    QString position;
};
AlertCardTexts alert_card_texts(const application::DashboardAlert& row, bool dismissed);

/// One overtime alert card: severity badge, avatar, name and position, four metric blocks and its actions
/// (buttons in the standard layout, a chevron in the Vantorel one; the right-click menu in both).
class DashboardAlertRow : public QFrame
{
    Q_OBJECT

public:
    /// `dismissed`: the card belongs to the dismissed tray, for its whole life.
    DashboardAlertRow(DashboardAlertActions& actions, bool dismissed, QWidget* parent);

    void update_row(const application::DashboardAlert& row, bool vantorel_mode);

    const application::DashboardAlert& row() const
    {
        return m_row;
    }
    bool has_row() const
    {
        return m_has_row;
    }
    /// Already filled with this alert in this layout, and not marked stale since.
    bool shows(const application::DashboardAlert& row, bool vantorel_mode) const
    {
        return m_has_row && !m_stale && m_vantorel == vantorel_mode && m_row == row;
    }
    /// Shows the employee's avatar as the dashboard now holds it.
    void refresh_avatar();
    QLabel* avatar_label() const
    {
        return m_avatar;
    }
    /// The next render fills the card again (the layout or the permissions changed); it keeps acting on its alert.
    void mark_stale()
    {
        m_stale = true;
    }
    QLabel* badge() const
    {
        return m_badge;
    }
    QToolButton* negotiate_button() const
    {
        return m_negotiate;
    }
    QToolButton* dismiss_button() const
    {
        return m_dismiss;
    }
    QToolButton* restore_button() const
    {
        return m_restore;
    }
    QToolButton* chevron() const
    {
        return m_chevron;
    }
    /// The value label of a metric block: 0 overtime, 1 daily limit, 2 since, 3 note.
    QLabel* metric_value(int block) const;
    /// The least width of each metric block (its title on one line, or its longest word) and of the name and
    /// position (0: none), as the tray measured them for all its cards, so every card's columns line up.
    void hold_widths(const std::array<int, 4>& blocks, int identity);
    /// The width the block's title needs on one line, as the label lays its wrapped text out.
    int title_width(int block) const;
    /// The width the name and position of `texts` need whole.
    int identity_width(const AlertCardTexts& texts) const;
    /// What the note keeps while the name and position are held whole: room for a few words a line.
    int note_floor() const;
    /// The name and position, as wide as the card's layout gives them.
    QWidget* identity() const
    {
        return m_identity;
    }
    /// The block itself and its title label, 0 to 3 as `metric_value`.
    QWidget* metric_block(int block) const;
    QLabel* metric_title(int block) const;
    QLabel* name_label() const
    {
        return m_name;
    }
    QLabel* position_label() const
    {
        return m_position;
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void negotiate();
    void dismiss();
    void restore();
    void focus_employee();
    /// The sizes the card holds itself, at the interface zoom: the avatar and the badge, which is as wide as its
    /// widest text so every card's columns line up.
    void fit_fixed_sizes(int zoom_percent);

    DashboardAlertActions& m_dashboard;
    bool m_dismissed;
    bool m_has_row = false;
    bool m_stale = false;
    bool m_vantorel = false;
    application::DashboardAlert m_row;
    QLabel* m_badge = nullptr;
    QLabel* m_avatar = nullptr;
    QWidget* m_identity = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_position = nullptr;
    QWidget* m_blocks[4] = {};
    QLabel* m_titles[4] = {};
    QLabel* m_values[4] = {};
    int m_avatar_side = 0;
    QToolButton* m_negotiate = nullptr;
    QToolButton* m_dismiss = nullptr;
    QToolButton* m_restore = nullptr;
    QToolButton* m_chevron = nullptr;
};

} // namespace velmora::ui
