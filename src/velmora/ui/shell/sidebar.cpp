/*
 * Builds the navigation column and keeps its look in step with profile, zoom and collapse state,
 * while the decisions stay with the caller. The constructor lays out header, row list and user
 * card; set_rows then fills the list, storing each row's label, icon name, fallback and page index
 * as item data that the later passes read back. A picked row leaves as page_requested, and changes
 * made through set_rows or select_page are silenced so they do not echo. After a rebuild,
 * apply_collapsed_layout sizes the rows and apply_row_colours tints them, the latter again
 * whenever the current row changes. sync_identity comes after apply_collapsed_layout, as it alone
 * makes the plain brand label visible again.
 */
#include "velmora/ui/shell/sidebar.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/config/app_settings.h"
#include "velmora/ui/shell/zoom.h"
#include "velmora/ui/theme/icon_contrast.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/theme_profiles.h"
#include "velmora/ui/theme/ui_runtime_folder.h"

namespace velmora::ui {

// The size in the type has to match the extern declaration in the header. A size larger than the
// number of entries would still compile and leave trailing rows with null labels, so both change
// together with the list.
const std::array<SidebarRowSpec, 8> SIDEBAR_ROWS{{
    {"Dashboard", "dashboard", QStyle::SP_DesktopIcon, WorkspacePage::Dashboard, nullptr},
    {"Marcaciones", "markings", QStyle::SP_FileDialogDetailedView, WorkspacePage::Events, nullptr},
    {"Empleados", "employees", QStyle::SP_DirHomeIcon, WorkspacePage::Employees, nullptr},
    {"Estacion QR", "camera", QStyle::SP_ComputerIcon, WorkspacePage::Kiosk, "manage_attendance_devices"},
    {"Asistencia / Exportacion",
     "spreadsheet",
     QStyle::SP_DialogSaveButton,
     WorkspacePage::Results,
     "view_results_export"},
    {"Horarios", "calendar", QStyle::SP_FileDialogContentsView, WorkspacePage::Schedules, nullptr},
    {"Auditoria", "audit", QStyle::SP_FileDialogInfoView, WorkspacePage::Audit, "view_audit"},
    {"Actualización", "key", QStyle::SP_DialogApplyButton, WorkspacePage::Update, nullptr},
}};

namespace {

/// The gap under each highlight tile of the collapsed list, so the next icon never touches it.
constexpr int kCollapsedTileGap = 10;

/// Draws a collapsed row as its tile with the icon in the middle; the icon view's own drawing puts the icon at the
/// top of the tile, over the empty caption's room.
class CentredIconDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The caption is never drawn here, so this delegate suits only the collapsed list;
    // apply_collapsed_layout swaps it for the plain one when the rows carry text again.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // initStyleOption fills in the icon, text and state of this index, and the option passed
        // in is const, so a copy takes them.
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QWidget* widget = item.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        // This primitive draws the stylesheet's ::item background, so the selected and hover boxes
        // from apply_list_style still appear although the rest of the item drawing is bypassed.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
        // For a tile of 64 by 54 pixels and a 26-pixel icon, the icon starts 19 pixels from the
        // left and 14 from the top of the tile.
        const QRect target = QStyle::alignedRect(item.direction, Qt::AlignCenter, item.decorationSize, item.rect);
        // Normal mode is used even for a selected row: the icon already has its final colour from
        // apply_row_colours, and Selected mode would let the style tint it once more.
        item.icon.paint(painter, target, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    }
};

// Leading and repeated white space is dropped first, so "  Ana  Ruiz" gives "Ana". Blank text
// gives an empty string, which set_user takes as the cue to try the next name.
QString first_word(const std::string& text)
{
    const QStringList words = QString::fromStdString(text).simplified().split(QLatin1Char(' '));
    return words.isEmpty() ? QString() : words.first();
}

// Gives "Admin General" for "ADMIN  general": the first letter of each word is raised and the rest
// lowered, whatever case was stored.
QString capitalised_role(const std::string& role)
{
    QStringList words = QString::fromStdString(role).simplified().split(QLatin1Char(' '));
    // Splitting an empty string yields one empty word, not an empty list. Without this removal a
    // blank role would skip the fallback below and leave the label empty.
    words.removeAll(QString());
    if (words.isEmpty()) {
        return QStringLiteral("Usuario");
    }
    for (QString& word : words) {
        word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

// The name is normalised before any comparison, and a profile matching none of the tests gets the
// colours of the last return, so the caller always receives usable row colours.
SidebarPalette sidebar_palette(const QString& profile)
{
    const QString key = normalize_theme_profile(profile);
    if (is_vantorel_theme_profile(key)) {
        // No selected background is given here, nor in the last return. The field stays an invalid
        // QColor, and apply_list_style then uses the active colour at 18 % opacity.
        return {
            QColor(QStringLiteral("#21e6d7")), QColor(QStringLiteral("#eef6ff")), QColor(QStringLiteral("#eef6ff"))};
    }
    if (key == QLatin1String(THEME_PREMIUM_DARK)) {
        return {QColor(QStringLiteral("#3B82F6")),
                QColor(226, 232, 240, 183),
                QColor(148, 163, 184, 153),
                QColor(QStringLiteral("#0a1426"))};
    }
    if (key == QLatin1String(THEME_PREMIUM_MID)) {
        return {QColor(QStringLiteral("#61A2FF")),
                QColor(216, 227, 242, 198),
                QColor(152, 171, 198, 178),
                QColor(QStringLiteral("#162439"))};
    }
    if (key == QLatin1String(THEME_PREMIUM_LIGHT)) {
        return {QColor(QStringLiteral("#2f74d8")),
                QColor(66, 87, 120, 232),
                QColor(95, 115, 146, 220),
                QColor(QStringLiteral("#ffffff"))};
    }
    return {QColor(QStringLiteral("#2f6fc6")), QColor(71, 94, 128, 230), QColor(104, 123, 150, 222)};
}

// The column layout has to exist before the two build methods run, since both add their widget
// through layout(). The order of the calls is also the order on screen: header, list, user card.
Sidebar::Sidebar(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("mainSidebar"));
    setFixedWidth(kSidebarExpandedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(8);
    build_header();

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("sidebarNavList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setSpacing(kSidebarRowSpacing);
    m_list->setIconSize(QSize(kSidebarRowIconSize, kSidebarRowIconSize));
    // The width stays put at any zoom while the rows grow: a long name takes a second line instead of an ellipsis.
    m_list->setWordWrap(true);
    // The list is the only stretched entry, so it takes all spare height and pushes the user card
    // to the bottom edge.
    column->addWidget(m_list, 1);
    // The row is -1 when the list loses its current row; page_of_row passes that on as -1 and
    // nothing is emitted.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        const int page = page_of_row(row);
        if (page >= 0) {
            Q_EMIT page_requested(page);
        }
    });

    build_user_card();
}

// The brand panel and the plain "Menu" label share one stretched place in the row. The panel
// starts hidden and sync_identity shows at most one of them, so the collapse button stays at the
// right.
void Sidebar::build_header()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("sidebarHeaderRow"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 8, 0);
    row->setSpacing(8);

    m_brand_panel = new QWidget(header);
    m_brand_panel->setObjectName(QStringLiteral("vantorelBrandPanel"));
    auto* brand_row = new QHBoxLayout(m_brand_panel);
    brand_row->setContentsMargins(4, 2, 2, 2);
    brand_row->setSpacing(8);
    m_brand_logo = new QLabel(m_brand_panel);
    m_brand_logo->setObjectName(QStringLiteral("vantorelBrandLogo"));
    m_brand_logo->setFixedSize(46, 46);
    m_brand_logo->setAlignment(Qt::AlignCenter);
    // Without a resolved folder or the logo file the label simply has no picture; its fixed size
    // still holds the space, so the brand texts do not shift.
    if (const auto folder = UiFolderLocator::standard().resolve(config::settings().base_dir)) {
        const QString logo = QDir(*folder).filePath(QStringLiteral("assets/vantorel_attendance_logo.svg"));
        if (QFileInfo::exists(logo)) {
            m_brand_logo->setPixmap(QIcon(logo).pixmap(44, 44));
        }
    }
    brand_row->addWidget(m_brand_logo);
    auto* brand_text = new QVBoxLayout();
    brand_text->setSpacing(0);
    m_brand_title = new QLabel(QStringLiteral("Asistencia"), m_brand_panel);
    m_brand_title->setObjectName(QStringLiteral("vantorelBrandTitle"));
    m_brand_subtitle = new QLabel(QStringLiteral("by Vantorel"), m_brand_panel);
    m_brand_subtitle->setObjectName(QStringLiteral("vantorelBrandSubtitle"));
    brand_text->addWidget(m_brand_title);
    brand_text->addWidget(m_brand_subtitle);
    brand_row->addLayout(brand_text, 1);
    m_brand_panel->hide();
    row->addWidget(m_brand_panel, 1);

    m_brand = new QLabel(QStringLiteral("Menu"), header);
    m_brand->setObjectName(QStringLiteral("sidebarBrand"));
    row->addWidget(m_brand, 1);

    m_toggle = new QToolButton(header);
    m_toggle->setObjectName(QStringLiteral("sidebarToggleButton"));
    m_toggle->setToolTip(QStringLiteral("Colapsar menu"));
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setFixedSize(kSidebarToggleSize, kSidebarToggleSize);
    m_toggle->setIconSize(QSize(kSidebarToggleIconSize, kSidebarToggleIconSize));
    m_toggle->setToolButtonStyle(Qt::ToolButtonIconOnly);
    row->addWidget(m_toggle, 0, Qt::AlignRight);
    // The click is only passed on. The sidebar does not change its own width or layout until the
    // owner calls back.
    connect(m_toggle, &QToolButton::clicked, this, &Sidebar::toggle_requested);
    // No disc colour is known yet, so the first icon is white; apply_list_style redraws it once
    // the profile supplies a colour. The button must already exist at this point.
    set_toggle_icon(false);

    layout()->addWidget(header);
}

void Sidebar::build_user_card()
{
    m_user_card = new QFrame(this);
    m_user_card->setObjectName(QStringLiteral("sidebarUserCard"));
    m_user_card->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the card's own coordinates and is converted, so the receiver can
    // open a menu there without knowing the card.
    connect(m_user_card, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        Q_EMIT user_card_menu_requested(m_user_card->mapToGlobal(position));
    });
    auto* row = new QHBoxLayout(m_user_card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);

    m_user_avatar = new QLabel(m_user_card);
    m_user_avatar->setObjectName(QStringLiteral("sidebarUserAvatar"));
    m_user_avatar->setFixedSize(48, 48);
    m_user_avatar->setAlignment(Qt::AlignCenter);
    set_palette_icon(m_user_avatar, QStringLiteral("user"), QStyle::SP_FileIcon, 42);
    // The dot is a child of the avatar and in no layout, so it is placed by hand over the lower
    // right corner: 35 + 11 = 46, two pixels inside the 48-pixel avatar.
    m_user_status = new QLabel(m_user_avatar);
    m_user_status->setObjectName(QStringLiteral("sidebarUserStatus"));
    m_user_status->setFixedSize(11, 11);
    m_user_status->move(35, 35);
    m_user_status->setToolTip(QStringLiteral("Estado de conexión con la Central"));
    row->addWidget(m_user_avatar);

    auto* text = new QVBoxLayout();
    text->setSpacing(1);
    m_user_name = new QLabel(QStringLiteral("Usuario"), m_user_card);
    m_user_name->setObjectName(QStringLiteral("sidebarUserName"));
    // The name comes from account data; as plain text, any markup in it shows literally instead of
    // being rendered.
    m_user_name->setTextFormat(Qt::PlainText);
    m_user_role = new QLabel(QStringLiteral("Usuario"), m_user_card);
    m_user_role->setObjectName(QStringLiteral("sidebarUserRole"));
    m_user_role->setTextFormat(Qt::PlainText);
    text->addWidget(m_user_name);
    text->addWidget(m_user_role);
    row->addLayout(text, 1);
    m_user_card->hide();
    layout()->addWidget(m_user_card);
}

// Both labels are written on every call, with a fallback for blank values, so nothing of a
// previous user stays on the card.
void Sidebar::set_user(const application::SignedInUser& user)
{
    QString name = first_word(user.full_name);
    if (name.isEmpty()) {
        name = first_word(user.username);
    }
    m_user_name->setText(name.isEmpty() ? QStringLiteral("Usuario") : name);
    m_user_role->setText(capitalised_role(user.role));
}

// Reads the stored item data and not the visible text, which apply_collapsed_layout empties; the
// result is therefore the same in both layouts.
std::vector<SidebarRow> Sidebar::rows() const
{
    std::vector<SidebarRow> result;
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem* item = m_list->item(row);
        result.push_back({item->data(kSidebarLabelRole).toString(),
                          item->data(kSidebarIconRole).toString(),
                          static_cast<QStyle::StandardPixmap>(item->data(kSidebarFallbackRole).toInt()),
                          item->data(kSidebarPageRole).toInt()});
    }
    return result;
}

// Only label and page are compared, in order; a different icon or fallback alone does not cause a
// rebuild. When true is returned the items are new, with full labels, no size hint and untinted
// icons, so selection, layout and colours have to be applied again.
bool Sidebar::set_rows(const std::vector<SidebarRow>& rows)
{
    const std::vector<SidebarRow> current = this->rows();
    bool same = current.size() == rows.size();
    // A size mismatch makes the condition false at once, so current is never indexed past its end.
    for (std::size_t i = 0; same && i < rows.size(); ++i) {
        same = current[i].label == rows[i].label && current[i].page_index == rows[i].page_index;
    }
    if (same) {
        return false;
    }
    // Clearing a list with a current row would report a row change and could request a page in the
    // middle of the rebuild. The blocker silences the list widget but not its model, so the view
    // still updates.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const SidebarRow& row : rows) {
        auto* item = new QListWidgetItem(row.label);
        item->setData(kSidebarLabelRole, row.label);
        item->setData(kSidebarIconRole, row.icon);
        item->setData(kSidebarFallbackRole, static_cast<int>(row.fallback));
        item->setData(kSidebarPageRole, row.page_index);
        item->setToolTip(row.label);
        item->setIcon(get_icon(row.icon, this, row.fallback));
        m_list->addItem(item);
    }
    return true;
}

// The range check also covers -1, the list's own value for no current row, so callers can pass a
// row on unchecked.
int Sidebar::page_of_row(int row) const
{
    if (row < 0 || row >= m_list->count()) {
        return -1;
    }
    return m_list->item(row)->data(kSidebarPageRole).toInt();
}

void Sidebar::select_page(int page_index)
{
    for (int row = 0; row < m_list->count(); ++row) {
        if (page_of_row(row) == page_index) {
            // The caller already knows the page; without the blocker the row change would come
            // back to it as a new page_requested.
            const QSignalBlocker blocker(m_list);
            m_list->setCurrentRow(row);
            return;
        }
    }
    // A page without a row (settings) shows no row as current: the last row kept would name another page, and a
    // click on it would change no row and so open nothing.
    const QSignalBlocker blocker(m_list);
    m_list->setCurrentRow(-1);
    // Current row and selection are separate states, and the highlight follows the selection, so
    // both are cleared.
    m_list->clearSelection();
}

// Active and inactive are decided from the current row at the time of the call. A row change does
// not trigger it, so it has to run after each one, or the old row keeps the active colour.
void Sidebar::apply_row_colours(const SidebarPalette& palette, int icon_size)
{
    const int current = m_list->currentRow();
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const bool active = row == current;
        item->setForeground(active ? palette.active : palette.inactive_text);
        const QString icon = item->data(kSidebarIconRole).toString();
        const QVariant fallback = item->data(kSidebarFallbackRole);
        item->setIcon(tinted_icon(icon,
                                  fallback.isValid() ? static_cast<QStyle::StandardPixmap>(fallback.toInt())
                                                     : QStyle::SP_FileIcon,
                                  active ? palette.active : palette.inactive_icon,
                                  icon_size));
    }
}

// Sizes are scaled from the base constants and not from the present values, so repeated calls with
// the same zoom do not add up.
void Sidebar::apply_list_metrics(int zoom_percent)
{
    const int icon = scale_px(kSidebarRowIconSize, zoom_percent);
    m_list->setIconSize(QSize(icon, icon));
    m_list->setSpacing(scale_px(kSidebarRowSpacing, zoom_percent));
}

// Safe to repeat with the same arguments, since every value is set outright. It handles the inside
// of the column only; the sidebar's own width is not touched.
void Sidebar::apply_collapsed_layout(bool collapsed, int zoom_percent)
{
    // With unscaled base sizes a cell is 64 pixels square and the collapsed tile 64 by 54, which
    // leaves the 10-pixel gap.
    const int grid = scale_px(kSidebarCollapsedGrid, zoom_percent);
    const int height = scale_px(kSidebarRowHeight, zoom_percent);
    m_toggle->setFixedSize(kSidebarToggleSize, kSidebarToggleSize);
    m_list->setFlow(QListView::TopToBottom);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setWrapping(false);
    if (collapsed) {
        m_brand->hide();
        m_brand->clear();
        m_list->setViewMode(QListView::IconMode);
        m_list->setUniformItemSizes(true);
        m_list->setGridSize(QSize(grid, grid));
        // Each delegate is created once and owned by the sidebar, because setItemDelegate takes no
        // ownership; toggling reuses them instead of adding a new child each time.
        if (m_centred_delegate == nullptr) {
            m_centred_delegate = new CentredIconDelegate(this);
        }
        m_list->setItemDelegate(m_centred_delegate);
    } else {
        // Only the text returns here. Whether the label shows depends on the profile, which
        // sync_identity decides.
        m_brand->setText(QStringLiteral("Menu"));
        m_list->setViewMode(QListView::ListMode);
        m_list->setUniformItemSizes(false);
        // An invalid size switches the grid off, so the rows follow their own size hints again.
        m_list->setGridSize(QSize());
        if (m_default_delegate == nullptr) {
            m_default_delegate = new QStyledItemDelegate(this);
        }
        m_list->setItemDelegate(m_default_delegate);
    }
    // The view mode resets these, so they are set after it.
    m_list->setMovement(QListView::Static);
    m_list->setWrapping(false);
    apply_list_metrics(zoom_percent);
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const QString label = item->data(kSidebarLabelRole).toString();
        item->setToolTip(label);
        // The label stays in the item data, so expanding can restore it and rows() still finds it;
        // the tooltip names the row while the caption is empty. The zero width in the expanded
        // hint leaves the row to span the list.
        item->setText(collapsed ? QString() : label);
        // A collapsed tile is shorter than its grid cell, so a gap separates it from the next icon.
        item->setSizeHint(collapsed ? QSize(grid, grid - scale_px(kCollapsedTileGap, zoom_percent))
                                    : QSize(0, height));
    }
    m_toggle->setToolTip(collapsed ? QStringLiteral("Expandir menu") : QStringLiteral("Colapsar menu"));
    m_list->doItemsLayout();
}

void Sidebar::set_toggle_icon(bool collapsed)
{
    constexpr QRgb kSidebarInk = qRgb(0x0f, 0x17, 0x2a);
    // Remembered so that apply_list_style can redraw the right arrow when only the disc colour
    // changes.
    m_toggle_collapsed = collapsed;
    // White on the disc where it reads; on a pale accent the sidebar's own colour, as if cut out of the disc.
    const QColor colour = m_toggle_disc.isValid()
                              ? readable_icon_colour(m_toggle_disc,
                                                     {QColor(Qt::white), painted_ground(this).value_or(QColor(kSidebarInk))})
                              : QColor(Qt::white);
    const QIcon icon = tinted_icon(collapsed ? QStringLiteral("menu-expand") : QStringLiteral("menu-collapse"),
                                   collapsed ? QStyle::SP_ArrowRight : QStyle::SP_ArrowLeft,
                                   colour,
                                   kSidebarToggleIconSize);
    m_toggle->setText(QString());
    m_toggle->setIcon(icon);
    m_toggle->setIconSize(QSize(kSidebarToggleIconSize, kSidebarToggleIconSize));
}

// The card and the brand panel go together, and the plain label shows only when they cannot.
// Collapsed, all three are hidden, as the narrow column has room for the button and icons only.
void Sidebar::sync_identity(bool brand_profile, bool collapsed)
{
    m_brand_panel->setVisible(brand_profile && !collapsed);
    m_user_card->setVisible(brand_profile && !collapsed);
    m_brand->setVisible(!brand_profile && !collapsed);
}

void Sidebar::apply_list_style(const SidebarPalette& palette, bool brand_font)
{
    // QColor::name() leaves out the opacity, so translucent colours are written in this form:
    // #2f6fc6 at 0.18 becomes "rgba(47, 111, 198, 0.18)".
    const auto rgba = [](const QColor& colour, double alpha) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(colour.red())
            .arg(colour.green())
            .arg(colour.blue())
            .arg(alpha, 0, 'f', 2);
    };
    // Without a rule of its own a selected icon-mode row only highlights its empty caption, a thin bar under the
    // icon, and the highlight's text colour would hide the active colour.
    QString style = QStringLiteral("QListWidget#sidebarNavList { background: transparent; border: none;%1 }\n"
                                   "QListWidget#sidebarNavList::item { border: none; border-radius: 10px; }\n"
                                   "QListWidget#sidebarNavList::item:selected { background: %2; color: %3; }\n"
                                   "QListWidget#sidebarNavList::item:hover:!selected { background: %4; }\n")
                        .arg(brand_font ? QStringLiteral(" font-size: 17px;") : QString(),
                             palette.selected_background.isValid() ? palette.selected_background.name()
                                                                   : rgba(palette.active, 0.18),
                             palette.active.name(),
                             rgba(palette.active, 0.08));
    // Setting a stylesheet makes Qt restyle the widget even when the text is equal, so an
    // unchanged one is skipped.
    if (m_list->styleSheet() != style) {
        m_list->setStyleSheet(style);
    }
    // The white collapse icon needs a backdrop of its own: on the light profiles it would vanish. The margin keeps
    // the 50-pixel hit area while the disc stays small.
    const QString toggle_style =
        QStringLiteral("QToolButton#sidebarToggleButton { background: %1; border: none; border-radius: 16px;"
                       " margin: 9px; }\n"
                       "QToolButton#sidebarToggleButton:hover { background: %2; }\n")
            .arg(palette.active.name(), palette.active.lighter(115).name());
    if (m_toggle->styleSheet() != toggle_style) {
        m_toggle->setStyleSheet(toggle_style);
    }
    if (m_toggle_disc != palette.active) {
        // Stored before the redraw, since set_toggle_icon reads it to choose an icon colour
        // readable on the disc.
        m_toggle_disc = palette.active;
        set_toggle_icon(m_toggle_collapsed);
    }
}

// A row needs one drawing per colour and size, so moving the current row back and forth is served
// from the cache after the first time.
QIcon Sidebar::tinted_icon(const QString& icon_name, QStyle::StandardPixmap fallback, const QColor& colour, int size)
{
    // The colour goes in with its opacity, so equal RGB values with different alpha stay apart.
    // The key has the icon's name but not its picture: if the picture behind a name changes, the
    // cache must be cleared.
    const TintKey key{icon_name, static_cast<int>(fallback), colour.rgba(), size};
    if (const auto found = m_tinted.find(key); found != m_tinted.end()) {
        return found->second;
    }
    ++m_tint_draws;
    const QIcon source = get_icon(icon_name, this, fallback);
    // The style's own picture is read (every size of it) only for a row whose drawing cannot be drawn.
    std::optional<QIcon> tinted = tint_icon(source, QIcon(), colour, size);
    if (!tinted) {
        tinted = tint_icon(source, style()->standardIcon(fallback), colour, size);
    }
    QIcon result;
    if (tinted) {
        // A standard icon may come smaller than asked for; centred on a full-size canvas every row's text lines up.
        const QPixmap drawn = tinted->pixmap(size, size);
        QPixmap canvas(size, size);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 16-pixel drawing on a 26-pixel canvas gets an offset of (26 - 16) / 2 = 5 on each
        // side.
        painter.drawPixmap((size - drawn.width()) / 2, (size - drawn.height()) / 2, drawn);
        // Painting has to end before the canvas is handed to the icon, as a pixmap should not be
        // copied while a painter is active on it.
        painter.end();
        result = QIcon(canvas);
    }
    // An empty icon is stored too when neither source could be tinted, so the failed attempt is
    // not repeated on every recolouring.
    m_tinted.emplace(key, result);
    return result;
}

// Rows keep the icons they already show until apply_row_colours runs again. The draw counter is
// not reset, so it keeps counting across clears.
void Sidebar::clear_tinted_icons()
{
    m_tinted.clear();
}

} // namespace velmora::ui
