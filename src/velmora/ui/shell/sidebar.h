#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QString>
#include <QStyle>

#include "velmora/application/services/accounts/login_service.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QAbstractItemDelegate;
class QLabel;
class QListWidget;
class QToolButton;

namespace velmora::ui {

// Base sizes in pixels. Widths and the collapse button keep these at every zoom (the classic width excepted); row
// icon, spacing, grid and row height are scaled.
inline constexpr int kSidebarExpandedWidth = 270;
inline constexpr int kSidebarCollapsedWidth = 82;
inline constexpr int kSidebarClassicWidth = 238;
inline constexpr int kSidebarToggleSize = 50;
inline constexpr int kSidebarToggleIconSize = 23;
inline constexpr int kSidebarRowIconSize = 26;
inline constexpr int kSidebarRowSpacing = 8;
inline constexpr int kSidebarCollapsedGrid = 64;
inline constexpr int kSidebarRowHeight = 66;

/// One sidebar row of the fixed table; `permission` null means listed for everyone.
struct SidebarRowSpec
{
    const char* label;
    const char* icon;
    QStyle::StandardPixmap fallback;
    WorkspacePage page;
    const char* permission;
};

/// The rows in display order.
extern const std::array<SidebarRowSpec, 8> SIDEBAR_ROWS;

/// A listed row: its label, icon, fallback and the index of its page in the tab widget.
struct SidebarRow
{
    QString label;
    QString icon;
    QStyle::StandardPixmap fallback = QStyle::SP_FileIcon;
    int page_index = -1;

    bool operator==(const SidebarRow&) const = default;
};

/// Row colours of a visual profile.
struct SidebarPalette
{
    QColor active;
    QColor inactive_text;
    QColor inactive_icon;
    /// Behind the active row; without one, a tint of the active colour. Chosen so the active text reads at 4.5:1.
    QColor selected_background = {};
};

SidebarPalette sidebar_palette(const QString& profile);

/// Item-data roles of a row, from Qt::UserRole on: label, icon name, fallback code, page index.
inline constexpr int kSidebarLabelRole = Qt::UserRole;
inline constexpr int kSidebarIconRole = Qt::UserRole + 1;
inline constexpr int kSidebarFallbackRole = Qt::UserRole + 2;
inline constexpr int kSidebarPageRole = Qt::UserRole + 3;

/// The navigation column of the sidebar profiles: brand, collapse button, one row per page the user may open and
/// the signed-in user's card. It only draws; the window decides which rows, which page is current and when to
/// collapse. UI thread only.
class Sidebar : public QFrame
{
    Q_OBJECT

public:
    explicit Sidebar(QWidget* parent = nullptr);

    QListWidget* nav_list() const
    {
        return m_list;
    }
    QToolButton* toggle_button() const
    {
        return m_toggle;
    }
    QLabel* brand_label() const
    {
        return m_brand;
    }
    QWidget* brand_panel() const
    {
        return m_brand_panel;
    }
    QWidget* user_card() const
    {
        return m_user_card;
    }
    QLabel* user_status() const
    {
        return m_user_status;
    }
    QLabel* brand_title() const
    {
        return m_brand_title;
    }
    QLabel* brand_subtitle() const
    {
        return m_brand_subtitle;
    }

    /// The card shows the first word of the full name (else of the user name, else "Usuario") and the role with
    /// each word capitalised.
    void set_user(const application::SignedInUser& user);

    /// Replaces the rows unless the list already holds exactly these labels for these pages; true when rebuilt.
    bool set_rows(const std::vector<SidebarRow>& rows);
    std::vector<SidebarRow> rows() const;
    /// The page index of a row; -1 outside the list.
    int page_of_row(int row) const;
    /// Selects the first row of the page without signalling; a page without a row leaves no row current.
    void select_page(int page_index);

    /// Colours every row for the profile: the current row active, the others inactive, icons tinted at `icon_size`.
    void apply_row_colours(const SidebarPalette& palette, int icon_size);
    /// Icon mode with a square grid and icon-only rows when collapsed, a list of labelled rows when expanded; sizes
    /// for the zoom.
    void apply_collapsed_layout(bool collapsed, int zoom_percent);
    /// Row icon size and spacing for the zoom, in either layout.
    void apply_list_metrics(int zoom_percent);
    /// `menu-expand` while collapsed, `menu-collapse` while expanded, white on the profile's disc (or the sidebar's
    /// colour where white would not reach 3:1 on it).
    void set_toggle_icon(bool collapsed);
    /// The brand panel and user card in a brand profile, the plain "Menu" in the others; neither while collapsed.
    void sync_identity(bool brand_profile, bool collapsed);

    /// The row list's and collapse button's own style for the profile: a translucent box in the active colour behind
    /// the current row in both layouts, the brand profiles' 17-pixel row font, and a disc in the active colour
    /// behind the white collapse icon.
    void apply_list_style(const SidebarPalette& palette, bool brand_font);

    /// The icon of the name (or its fallback) tinted in the colour, cached per (name, fallback, colour, size).
    QIcon tinted_icon(const QString& icon_name, QStyle::StandardPixmap fallback, const QColor& colour, int size);
    void clear_tinted_icons();
    /// How many tinted icons were drawn (not taken from the cache) since construction.
    int tinted_icon_draws() const
    {
        return m_tint_draws;
    }

Q_SIGNALS:
    /// The user picked the row of this page.
    void page_requested(int page_index);
    void toggle_requested();
    /// A right click on the user card.
    void user_card_menu_requested(const QPoint& global_position);

private:
    using TintKey = std::tuple<QString, int, std::uint32_t, int>;

    void build_header();
    void build_user_card();

    QWidget* m_brand_panel = nullptr;
    QLabel* m_brand_logo = nullptr;
    QLabel* m_brand_title = nullptr;
    QLabel* m_brand_subtitle = nullptr;
    QLabel* m_brand = nullptr;
    QToolButton* m_toggle = nullptr;
    QListWidget* m_list = nullptr;
    QAbstractItemDelegate* m_centred_delegate = nullptr;
    QAbstractItemDelegate* m_default_delegate = nullptr;
    QWidget* m_user_card = nullptr;
    QLabel* m_user_avatar = nullptr;
    QColor m_toggle_disc;
    bool m_toggle_collapsed = false;
    QLabel* m_user_status = nullptr;
    QLabel* m_user_name = nullptr;
    QLabel* m_user_role = nullptr;
    std::map<TintKey, QIcon> m_tinted;
    int m_tint_draws = 0;
};

} // namespace velmora::ui
