/*
 * Shows the day's figures in five cards on one grid, together with a panel of active employees and
 * a table of recent markings. The `show_` methods fill the widgets whether or not they are
 * visible, and `set_vantorel` chooses between the five cards and the pair of the wide first card
 * and the recent card. For a layout pass, `reflow` settles the column count, `fit_to_content`
 * derives fonts and heights from it, and `block_height` then reads those heights, so they belong
 * in that order. The wiring supplies avatars, the guard around reactions and the opener for a
 * marking.
 */
#include "velmora/ui/dashboard/dashboard_metric_cards.h"

#include <algorithm>

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/dashboard/dashboard_layout_math.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/dashboard/dashboard_text.h"
#include "velmora/ui/dashboard/dashboard_widgets.h"
#include "velmora/ui/theme/icon_contrast.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

// Qt's own limit for widget sizes; setting it as the maximum height removes an earlier cap.
constexpr int kLargest = QWIDGETSIZE_MAX;
// Sized to the fixed height of the recent card; more rows would need a taller card.
constexpr std::size_t kRecentShown = 6;

// Finds the colour the rows are painted on, derives a readable variant of the marking's colour for
// it and tints the icon with that.
QIcon recent_marking_icon(const QTableView* table, const dashboard_text::MarkingType& type)
{
    // The icon files are drawn in a dark ink; the card may be dark. The marking's own colour, made to read on the
    // card, ties the icon to its label.
    const QIcon icon = get_icon(type.icon, table, QStyle::SP_ArrowRight);
    const QWidget* viewport = table->viewport();
    // The viewport is asked because it is what the rows are drawn on; if no painted ground can be
    // determined, the palette's base colour stands in.
    const QColor ground =
        painted_ground(viewport).value_or(table->palette().color(QPalette::Active, QPalette::Base));
    const QColor colour = readable_icon_colour(ground, {type.colour});
    // If tinting yields nothing, the untinted icon is used, so the cell still has a picture.
    return tint_icon(icon, QIcon(), colour, table->iconSize().width()).value_or(icon);
}

void set_metric_state(QFrame* card, const QString& state)
{
    // Polishing the card and its children is costly, and a refresh often brings the same state, so
    // an unchanged state ends here.
    if (card->property("metricState").toString() == state) {
        return;
    }
    // The property has to change before the polish below, because style sheet selectors on a
    // property are matched again only when a widget is polished.
    card->setProperty("metricState", state);
    // The profiles colour the card's labels by the card's state too: a label keeps the colours of its last polish.
    QList<QWidget*> widgets = card->findChildren<QWidget*>();
    // The list from `findChildren` leaves out the card itself, so it is added in front.
    widgets.prepend(card);
    for (QWidget* widget : widgets) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
}

// The literal "idle" stands for a figure of zero in each card, whatever state the card has
// otherwise.
QString state_when(bool condition, const char* state)
{
    return condition ? QString::fromLatin1(state) : QStringLiteral("idle");
}

} // namespace

// Builds the widgets into `content`, since this object is no widget itself. The grid is created
// without a parent and positions nothing until it is placed in a layout. The cards come before
// `build_active_panel`, which puts its panel into the first one.
DashboardMetricCards::DashboardMetricCards(Wiring wiring, QWidget* content, QObject* parent)
    : QObject(parent)
    , m_wiring(std::move(wiring))
    , m_content(content)
{
    m_grid = new QGridLayout();
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(12);
    for (int column = 0; column < 5; ++column) {
        m_grid->setColumnStretch(column, 1);
    }
    // The position in this list is the card's index everywhere: `show_summary` writes its figures
    // by it and `set_vantorel` keeps index 0 visible. Reordering the entries means changing both.
    const std::pair<const char*, const char*> cards[] = {{"Empleados activos ahora", "active"},
                                                         {"Marcaciones del dia", "primary"},
                                                         {"Horas extra totales", "alert"},
                                                         {"Empleados con extra", "primary"},
                                                         {"Registros incompletos", "neutral"}};
    for (int i = 0; i < 5; ++i) {
        QLabel* value = nullptr;
        m_cards.push_back(build_card(i, QString::fromUtf8(cards[i].first), cards[i].second, &value));
        m_values.push_back(value);
    }
    // Kept because `set_vantorel` hides this title while the active panel shows a title of its
    // own.
    m_active_title = m_cards[0]->findChild<QLabel*>(QStringLiteral("metricTitle"));
    build_active_panel();
    build_recent_card();
}

// Returns the card and hands its value label out through `value`, which must not be null. The
// object names and the two properties are what style rules and `findChild` go by.
QFrame* DashboardMetricCards::build_card(int column, const QString& title, const QString& tone, QLabel** value)
{
    auto* card = new QFrame(m_content);
    card->setObjectName(QStringLiteral("metricCard"));
    card->setProperty("metricTone", tone);
    card->setProperty("metricState", QStringLiteral("normal"));
    // With a fixed vertical policy the grid does not stretch the card; its height comes from the
    // limits that `set_vantorel` and `fit_to_content` set.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(card);
    // The left and right margins add up to the 24 pixels that `fit_to_content` subtracts from the
    // column width; change them together.
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(5);
    card->setMinimumHeight(100);
    auto* title_label = named_label(QStringLiteral("metricTitle"), title, card);
    title_label->setWordWrap(true);
    layout->addWidget(title_label);
    *value = named_label(QStringLiteral("metricValue"), QStringLiteral("0"), card);
    (*value)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    (*value)->setWordWrap(false);
    (*value)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(*value);
    m_grid->addWidget(card, 0, column);
    return card;
}

// Adds the panel below the first card's plain title and value. `set_vantorel` shows either the
// panel or those two labels.
void DashboardMetricCards::build_active_panel()
{
    // The Vantorel active panel inside the first card.
    m_active_panel = new QWidget(m_cards[0]);
    m_active_panel->setObjectName(QStringLiteral("vantorelActivePanel"));
    auto* panel = new QVBoxLayout(m_active_panel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(12);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(
        named_label(QStringLiteral("vantorelActiveTitle"), QStringLiteral("Empleados activos ahora"), m_active_panel));
    header->addStretch(1);
    auto* dot = new QFrame(m_active_panel);
    dot->setObjectName(QStringLiteral("activeEmployeesLiveDot"));
    dot->setFixedSize(10, 10);
    header->addWidget(dot, 0, Qt::AlignVCenter);
    header->addWidget(
        named_label(QStringLiteral("activeEmployeesLiveLabel"), QStringLiteral("En tiempo real"), m_active_panel));
    panel->addLayout(header);
    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(22);
    auto* count = new QVBoxLayout();
    count->setContentsMargins(0, 0, 0, 0);
    count->setSpacing(0);
    m_active_value = named_label(QStringLiteral("vantorelActiveValue"), QStringLiteral("0"), m_active_panel);
    m_active_value->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    count->addWidget(m_active_value);
    count->addWidget(named_label(
        QStringLiteral("activeEmployeesCaption"), QStringLiteral("empleados\nconectados ahora"), m_active_panel));
    body->addLayout(count);
    m_avatar_stack = new EmployeeAvatarStack(m_active_panel);
    body->addWidget(m_avatar_stack, 1, Qt::AlignVCenter);
    panel->addLayout(body, 1);
    m_cards[0]->layout()->addWidget(m_active_panel);
    // The plain layout is the starting state, so the panel stays hidden until `set_vantorel` asks
    // for it.
    m_active_panel->hide();
}

// Builds the card as a child of the content without adding it to the grid; `set_vantorel` gives it
// its cell.
void DashboardMetricCards::build_recent_card()
{
    m_recent_card = new QFrame(m_content);
    m_recent_card->setObjectName(QStringLiteral("recentMarkingsCard"));
    m_recent_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* recent = new QVBoxLayout(m_recent_card);
    recent->setContentsMargins(14, 12, 14, 12);
    recent->setSpacing(6);
    recent->addWidget(
        named_label(QStringLiteral("recentMarkingsTitle"), QString::fromUtf8("Últimas marcaciones"), m_recent_card));
    m_recent_table = new QTableView(m_recent_card);
    m_recent_table->setObjectName(QStringLiteral("recentMarkingsTable"));
    // The model gets two functions, one turning a marking into cells and one naming its identity.
    // The first captures this object, which is also the model's parent, so the model does not
    // outlive it.
    m_recent_model = new RecentMarkingsModel(
        {QString(), QStringLiteral("Hora"), QStringLiteral("Empleado"), QString::fromUtf8("Marcación")},
        [this](const RecentMarkingRow& row) { return recent_cells(row); },
        [](const RecentMarkingRow& row) {
            const application::DashboardRecentMarking& marking = row.marking;
            // A stored id is enough to recognise a marking. Without one, the clock text and the
            // type in upper case take its place, so "in" and "IN" at the same time count as the
            // same row.
            if (marking.id) {
                return RecentMarkingId{marking.id, {}, {}};
            }
            return RecentMarkingId{std::nullopt,
                                   dashboard_text::marking_clock_text(text_of(marking.event_time)),
                                   text_of(marking.event_type).toUpper()};
        },
        this);
    m_recent_table->setModel(m_recent_model);
    m_recent_table->setItemDelegateForColumn(0, new IndicatorBarDelegate(m_recent_table));
    m_recent_table->horizontalHeader()->hide();
    m_recent_table->verticalHeader()->hide();
    m_recent_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_recent_table->setColumnWidth(0, 8);
    m_recent_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // The employee's name takes the width the other columns leave, so the table fills the card
    // without scrolling sideways.
    m_recent_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_recent_table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    m_recent_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_recent_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_recent_table->setShowGrid(false);
    // The card's height is fixed (218 to 248 px at every zoom), so its avatars keep their size: grown with the zoom
    // they left room for three rows of the six and cut the names to their first letters.
    m_recent_table->setIconSize(QSize(kRecentAvatarSize, kRecentAvatarSize));
    connect(m_recent_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The index is captured by value and the work runs inside the wiring's guard. The guard
        // must be set, since calling an empty `std::function` throws.
        m_wiring.guarded("dashboard.recent_marking", [this, index] { open_recent_marking(index.row()); });
    });
    recent->addWidget(m_recent_table, 1);
    m_recent_card->hide();
}

QLabel* DashboardMetricCards::value(int card) const
{
    // An index outside the list gives null, so the caller has to check the result.
    return card >= 0 && card < static_cast<int>(m_values.size()) ? m_values[static_cast<std::size_t>(card)] : nullptr;
}

// Writes each figure and sets the state of its card, where zero means idle. Indexes follow the
// order of the list in the constructor.
void DashboardMetricCards::show_summary(const application::DashboardDailySummary& summary)
{
    m_values[0]->setText(QString::number(summary.active_employees));
    // The active count goes into two labels because either layout may be showing; a later switch
    // then needs no refresh.
    m_active_value->setText(QString::number(summary.active_employees));
    set_metric_state(m_cards[0], state_when(summary.active_employees > 0, "active"));
    m_values[1]->setText(QString::number(summary.events_today));
    set_metric_state(m_cards[1], state_when(summary.events_today > 0, "normal"));
    m_values[2]->setText(text_of(summary.total_overtime_display));
    // The state follows the minutes and not the display text, which may be filled even when there
    // is no overtime.
    set_metric_state(m_cards[2], state_when(summary.total_overtime_minutes > 0, "alert"));
    m_values[3]->setText(QString::number(summary.employees_with_overtime));
    set_metric_state(m_cards[3], state_when(summary.employees_with_overtime > 0, "normal"));
    m_values[4]->setText(QString::number(summary.incomplete_records));
    set_metric_state(m_cards[4], state_when(summary.incomplete_records > 0, "normal"));
}

void DashboardMetricCards::show_active_employees(const std::vector<application::DashboardEmployeeHours>& employees)
{
    // Only the shown avatars take their photo and name: a large day has hundreds of photos working at once.
    std::vector<AvatarSubject> shown;
    std::size_t working = 0;
    for (const application::DashboardEmployeeHours& entry : employees) {
        if (!entry.is_currently_working) {
            continue;
        }
        // Past the visible limit only the count goes on. With room for 5 avatars and 12 people
        // working, the stack receives 5 subjects and the number 12.
        if (shown.size() < m_avatar_stack->maximum_visible()) {
            shown.push_back({entry.employee_id, text_of(entry.employee_photo_data), text_of(entry.employee)});
        }
        ++working;
    }
    m_avatar_stack->update_rows(shown, working, m_wiring.avatar, m_wiring.shows_photo);
}

// Translates one marking into the four columns: type bar, time, employee and type label.
RecordRow DashboardMetricCards::recent_cells(const RecentMarkingRow& row) const
{
    const application::DashboardRecentMarking& marking = row.marking;
    const dashboard_text::MarkingType type = dashboard_text::marking_type(text_of(marking.event_type));
    RecordRow cells(4);
    cells[0].foreground = type.colour;
    cells[1].text = dashboard_text::marking_clock_text(text_of(marking.event_time));
    if (marking.id) {
        // `open_recent_marking` reads the id from this cell; a marking without one stays visible
        // but cannot be opened.
        cells[1].user_data = static_cast<qlonglong>(*marking.id);
    }
    // The placeholder is for the text and tooltip; the avatar below still receives the stored
    // name, even if it is empty.
    cells[2].text = marking.employee_name.empty() ? QStringLiteral("Empleado") : text_of(marking.employee_name);
    cells[2].tooltip = plain_text_tooltip(cells[2].text);
    cells[2].icon = m_wiring.avatar_icon(
        {marking.employee_id, text_of(marking.employee_photo_data), text_of(marking.employee_name)},
        kRecentAvatarPictureSize);
    cells[3].text = type.recent_label;
    // The tint depends on the table's ground when this runs, so cells made before a theme change
    // carry the earlier colour.
    cells[3].icon = recent_marking_icon(m_recent_table, type);
    cells[3].foreground = type.colour;
    return cells;
}

// Takes the first six markings in the order given. It does not sort, so the caller must deliver
// the newest first if those are to be shown.
void DashboardMetricCards::show_recent_markings(const std::vector<application::DashboardRecentMarking>& markings)
{
    std::vector<RecentMarkingRow> rows;
    const std::size_t count = std::min(markings.size(), kRecentShown);
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        rows.push_back({markings[i]});
    }
    m_recent_model->replace_rows(std::move(rows));
}

void DashboardMetricCards::open_recent_marking(int row)
{
    // A row out of range or a missing opener ends silently here.
    if (row < 0 || row >= m_recent_model->rowCount() || !m_wiring.open_marking) {
        return;
    }
    bool ok = false;
    // A cell without an id holds an invalid variant, for which `toLongLong` reports failure, so
    // the double click does nothing.
    const qlonglong id = m_recent_model->data(m_recent_model->index(row, 1), Qt::UserRole).toLongLong(&ok);
    if (ok) {
        m_wiring.open_marking(id);
    }
}

// Switches what is visible and rebuilds the grid from scratch, also when the value is unchanged.
// Afterwards the heights are provisional until `fit_to_content` runs.
void DashboardMetricCards::set_vantorel(bool vantorel)
{
    m_vantorel = vantorel;
    m_active_panel->setVisible(vantorel);
    m_active_title->setVisible(!vantorel);
    m_values[0]->setVisible(!vantorel);
    m_recent_card->setVisible(vantorel);
    for (std::size_t i = 1; i < m_cards.size(); ++i) {
        m_cards[i]->setVisible(!vantorel);
    }
    // The widgets leave the grid first, so that none keeps a cell or span from the other layout.
    for (QFrame* card : m_cards) {
        m_grid->removeWidget(card);
    }
    m_grid->removeWidget(m_recent_card);
    // `reflow` may have left some columns with stretch 0; the spans below count on five equal
    // ones.
    for (int column = 0; column < 5; ++column) {
        m_grid->setColumnStretch(column, 1);
    }
    if (vantorel) {
        // Spans of 3 and 2 share the width about 60 to 40 between the active panel and the recent
        // markings.
        m_grid->addWidget(m_cards[0], 0, 0, 1, 3);
        m_grid->addWidget(m_recent_card, 0, 3, 1, 2);
        for (QFrame* card : {m_cards[0], m_recent_card}) {
            card->setMinimumHeight(292);
            card->setMaximumHeight(306);
        }
        // Counts the cards side by side and not the grid's five columns.
        m_grid_columns = 2;
    } else {
        for (int i = 0; i < 5; ++i) {
            QFrame* card = m_cards[static_cast<std::size_t>(i)];
            m_grid->addWidget(card, 0, i);
            card->setMinimumHeight(100);
            // Lifts the cap of the other layout, which would otherwise keep the first card at its
            // old maximum.
            card->setMaximumHeight(kLargest);
        }
        // Matches the single row just built, so a `reflow` that also arrives at five columns can
        // rightly do nothing.
        m_grid_columns = 5;
    }
}

// Call it before `reflow` and `fit_to_content`: both read the horizontal spacing, and
// `block_height` counts the vertical one.
void DashboardMetricCards::set_spacing(int spacing)
{
    m_grid->setHorizontalSpacing(spacing);
    m_grid->setVerticalSpacing(spacing);
}

// Moves the cards only when the column count changes, so that small changes of width do not
// rebuild the grid.
void DashboardMetricCards::reflow(const MetricGridRoom& room)
{
    if (m_vantorel) {
        m_grid->addWidget(m_cards[0], 0, 0, 1, 3);
        m_grid->addWidget(m_recent_card, 0, 3, 1, 2);
        m_grid_columns = 2;
        return;
    }
    const int columns = dashboard_layout::metric_grid_columns(
        room.available_width, room.zoom, room.premium, room.tight, m_grid->horizontalSpacing());
    if (columns == m_grid_columns) {
        return;
    }
    for (QFrame* card : m_cards) {
        m_grid->removeWidget(card);
    }
    for (int column = 0; column < 5; ++column) {
        // Stretch is cleared on all five columns first; going from five to three, columns 3 and 4
        // would otherwise still claim width while empty.
        m_grid->setColumnStretch(column, 0);
    }
    // With three columns the cards take spans 1, 1, 1 in the first row and 2, 1 in the second, so
    // both rows fill the full width.
    const std::vector<dashboard_layout::GridCell> cells = dashboard_layout::metric_card_cells(columns);
    for (std::size_t i = 0; i < cells.size() && i < m_cards.size(); ++i) {
        m_grid->addWidget(m_cards[i], cells[i].row, cells[i].column, 1, cells[i].column_span);
    }
    for (int column = 0; column < columns; ++column) {
        m_grid->setColumnStretch(column, 1);
    }
    m_grid_columns = columns;
}

// Tries sizes from the label's original size downwards in half points and takes the first at which
// the text fits. If none fits, the minimum is used and the text may be wider than its room.
void DashboardMetricCards::fit_value_font(QLabel* label, int max_text_width)
{
    if (max_text_width <= 0) {
        return;
    }
    QString text = label->text().trimmed();
    if (text.isEmpty()) {
        text = QStringLiteral("0");
    }
    // The original size is remembered on the first call, because the label's font is overwritten
    // below. Starting from the current font would let the figure shrink and never grow back.
    auto base = m_value_base_sizes.find(label);
    if (base == m_value_base_sizes.end()) {
        const double size = label->font().pointSizeF();
        // A font set in pixels reports a point size of -1, so 27 is assumed for it.
        base = m_value_base_sizes.emplace(label, size > 0 ? size : 27.0).first;
    }
    // A base of 27 may go down to 15.66, while a base of 20 stops at 15 because 58 percent of it
    // would be 11.6.
    const double minimum = std::max(15.0, 0.58 * base->second);
    QFont font = label->font();
    double chosen = minimum;
    for (double size = base->second; size > minimum; size -= 0.5) {
        font.setPointSizeF(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= max_text_width) {
            chosen = size;
            break;
        }
    }
    font.setPointSizeF(chosen);
    label->setFont(font);
}

// Gives the five cards one common height, that of the card needing most but at least
// `base_min_height`. It relies on the column count left by `reflow`.
void DashboardMetricCards::fit_to_content(const MetricGridRoom& room, int base_min_height)
{
    if (m_vantorel) {
        for (QFrame* card : {m_cards[0], m_recent_card}) {
            card->setMinimumHeight(218);
            card->setMaximumHeight(248);
        }
        // The pair has fixed limits and ignores the room and the base height passed in.
        return;
    }
    const int columns = std::max(m_grid_columns, 1);
    const int usable = std::max(room.available_width - room.margins.left() - room.margins.right(), 300);
    // With 964 usable pixels, five columns and a spacing of 12, a column is (964 - 48) / 5 = 183
    // wide and the text gets 159. A card spanning several columns is measured at this single width
    // too.
    const int column_width = std::max(152, (usable - m_grid->horizontalSpacing() * (columns - 1)) / columns);
    const int text_width = std::max(94, column_width - 24);
    int target = base_min_height;
    for (std::size_t i = 0; i < m_cards.size(); ++i) {
        QFrame* card = m_cards[i];
        QLabel* value = m_values[i];
        // The font must be fitted before the heights are taken, since the value's height below
        // depends on it.
        fit_value_font(value, text_width);
        auto* title = card->findChild<QLabel*>(QStringLiteral("metricTitle"));
        const QFontMetrics title_metrics(title->font());
        // Measures the title as wrapped at the text width, so a title that breaks into two lines
        // makes the cards taller.
        const int title_height =
            std::max(title_metrics.height(),
                     title_metrics.boundingRect(QRect(0, 0, text_width, 200), Qt::TextWordWrap, title->text()).height());
        const int value_height = std::max(QFontMetrics(value->font()).height(), value->sizeHint().height());
        const auto* layout = card->layout();
        const QMargins card_margins = layout->contentsMargins();
        // Margins of 10 and 10, a title of 32, a spacing of 5, a value of 40 and 2 spare pixels
        // make 99, so a base height of 100 would still decide.
        target = std::max(target,
                          card_margins.top() + title_height + layout->spacing() + value_height + card_margins.bottom() + 2);
    }
    for (QFrame* card : m_cards) {
        // Equal minimum and maximum fix the height, and `block_height` reads the minimum back.
        card->setMinimumHeight(target);
        card->setMaximumHeight(target);
    }
}

// Computes the grid's height from the cards' minimum heights without waiting for Qt to lay them
// out, so it is right once `fit_to_content` has run.
int DashboardMetricCards::block_height() const
{
    if (m_vantorel) {
        // The 218 repeats the minimum that `fit_to_content` sets for this pair.
        return std::max({m_cards[0]->minimumHeight(), m_recent_card->minimumHeight(), 218});
    }
    const int columns = std::max(m_grid_columns, 1);
    // The 5 is the number of cards, rounded up to full rows: three columns give two rows, and with
    // cards of 100 and a spacing of 12 the block is 212 high.
    const int rows = (5 + columns - 1) / columns;
    int card = 0;
    for (QFrame* frame : m_cards) {
        card = std::max(card, frame->minimumHeight());
    }
    return rows * card + (rows - 1) * m_grid->verticalSpacing();
}

} // namespace velmora::ui
