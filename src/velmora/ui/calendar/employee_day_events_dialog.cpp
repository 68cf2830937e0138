/*
 * Lists one day's markings in a read-only table and remembers which one the user picked by
 * double-click. The constructor builds the labels, model and table and fills the rows, and the
 * first show widens the window to suit the columns. Later changes of size, font or style go
 * through the event filter to a queued refit of the column widths. A picked id is stored before
 * the dialog is accepted, so the owner can take it once the dialog has closed. The static column
 * helpers keep no state and work on whichever table they are given.
 */
#include "velmora/ui/calendar/employee_day_events_dialog.h"

#include <algorithm>
#include <vector>

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include "velmora/ui/common/queued_call.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/row_colours_delegate.h"
#include "velmora/ui/common/screen_room.h"

namespace velmora::ui {

namespace {

/// A cell of text alone (and a ground), the other fields left at their defaults.
RecordCell text_cell(const QString& text, std::optional<QColor> background = std::nullopt)
{
    RecordCell cell;
    cell.text = text;
    cell.background = background;
    return cell;
}

// Index of the observation column. It must stay in step with the header list in the constructor
// and the cell order in day_event_cells.
constexpr int kStretchColumn = 3;

QString text_of(const std::string& value)
{
    return QString::fromStdString(value);
}

QString time_text(const domain::LocalDateTime& value)
{
    // Each part is padded to two digits, so 7:5:9 reads 07:05:09 and all times have the same
    // length.
    return QStringLiteral("%1:%2:%3")
        .arg(value.hour, 2, 10, QLatin1Char('0'))
        .arg(value.minute, 2, 10, QLatin1Char('0'))
        .arg(value.second, 2, 10, QLatin1Char('0'));
}

int column_count(const QTableView* table)
{
    // A table without a model counts as having no columns, so the loops of the helpers below
    // simply do nothing.
    return table->model() == nullptr ? 0 : table->model()->columnCount();
}

RecordRow day_event_cells(const application::MarkingListRow& event)
{
    QString observation = text_of(event.observation).trimmed();
    if (event.emergency_checkout) {
        // The second trim matters when there is no observation: the text is then "Emergencia."
        // without a trailing space.
        observation = QStringLiteral("Emergencia. %1").arg(observation).trimmed();
    }
    QString registered_by;
    // The name wins when it is there and not empty; otherwise the numeric id is shown, and with
    // neither the cell stays blank.
    if (event.registered_by_name && !event.registered_by_name->empty()) {
        registered_by = text_of(*event.registered_by_name);
    } else if (event.registered_by) {
        registered_by = QString::number(*event.registered_by);
    }
    // The cells follow the order of the model's headers: time, type, method, observation,
    // registrar.
    RecordRow row{text_cell(time_text(event.event_time)),
                  text_cell(text_of(event.event_type)),
                  text_cell(text_of(event.method)),
                  text_cell(observation),
                  text_cell(registered_by)};
    if (event.emergency_checkout) {
        const QColor emergency_tint(255, 226, 153, 90);
        for (RecordCell& cell : row) {
            cell.background = emergency_tint;
        }
    }
    return row;
}

} // namespace

EmployeeDayEventsDialog::EmployeeDayEventsDialog(const QString& employee_label,
                                                 const QDate& work_date,
                                                 std::vector<application::MarkingListRow> events,
                                                 const QString& day_note,
                                                 QWidget* parent)
    : QDialog(parent)
{
    const QString iso_date = work_date.toString(Qt::ISODate);
    setWindowTitle(QStringLiteral("Marcaciones del dia - %1").arg(iso_date));
    resize(720, 420);
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setMinimumSize(460, 300);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("%1 - %2").arg(employee_label, iso_date), this);
    title->setObjectName(QStringLiteral("dayEventsTitle"));
    // Plain text keeps a label that happens to contain markup from being rendered as rich text.
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    if (!day_note.trimmed().isEmpty()) {
        m_note = new QLabel(day_note.trimmed(), this);
        m_note->setObjectName(QStringLiteral("dayEventsNote"));
        m_note->setTextFormat(Qt::PlainText);
        m_note->setWordWrap(true);
        layout->addWidget(m_note);
    }
    m_summary = new QLabel(QStringLiteral("Marcaciones registradas: %1").arg(events.size()), this);
    m_summary->setObjectName(QStringLiteral("dayEventsSummary"));
    layout->addWidget(m_summary);

    m_model = new DayEventsModel(
        {QStringLiteral("Hora"),
         QStringLiteral("Tipo"),
         QStringLiteral("Metodo"),
         QStringLiteral("Observacion"),
         QStringLiteral("Registrado por")},
        day_event_cells,
        [](const application::MarkingListRow& event) { return event.id; },
        this);
    m_table = new QTableView(this);
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->setVisible(false);
    // The premium profiles paint every item themselves: the emergency tint is drawn by its own delegate.
    m_table->setItemDelegate(new RowColoursDelegate(m_table));
    // Rows are selected whole, so the current cell needs no mark of its own (the premium profiles fill it with a
    // shade its text does not read on); the header's room past the last column takes the table's own surface.
    m_table->setStyleSheet(QStringLiteral("QTableView { outline: 0; } QHeaderView { background: transparent; }"));
    // Starting widths for every column but the observation. The content widths applied in
    // render_rows take their place.
    configure_interactive_columns(m_table, kStretchColumn, {{0, 90}, {1, 110}, {2, 110}, {4, 140}});
    layout->addWidget(m_table, 1);

    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        expand_table_column(m_table, column, kStretchColumn);
    });
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        expand_table_column(m_table, index.column(), kStretchColumn);
    });
    // The double-click goes through the same public method that other callers use, so both follow
    // the same rule on ids.
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { open_row(index.row()); });

    render_rows(events);
    // The widths above were taken before the dialog was laid out: once the table has its size, and at every new
    // size or zoom, the columns fill its width (the observation taking what is left) and give way to keep every
    // title inside it, so no sideways scroll bar shows while there is room.
    m_fit = std::make_unique<QueuedCall>(this, [this] { fit_table_to_view(m_table, kStretchColumn); });
    // The filters go in after m_fit exists, because eventFilter posts to it without a null check.
    m_table->viewport()->installEventFilter(this);
    m_table->installEventFilter(this);
}

// Defined here, where QueuedCall is a complete type; the header only declares it, and destroying
// the unique_ptr needs the full definition.
EmployeeDayEventsDialog::~EmployeeDayEventsDialog() = default;

bool EmployeeDayEventsDialog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The viewport's size is watched rather than the table's, since a vertical scroll bar that
    // comes or goes changes the room for columns while the table keeps its size. The event is
    // passed on in every case.
    if ((watched == m_table->viewport() && type == QEvent::Resize) ||
        (watched == m_table && (type == QEvent::FontChange || type == QEvent::StyleChange))) {
        m_fit->post();
    }
    return QDialog::eventFilter(watched, event);
}

void EmployeeDayEventsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show widens the window, so a size chosen by the user survives hiding and
    // showing it again.
    if (!m_widened) {
        m_widened = true;
        widen_to_columns();
    }
}

void EmployeeDayEventsDialog::widen_to_columns()
{
    // The texts are measured in the stylesheet's font, which the table has once the dialog is polished and laid out.
    if (layout() != nullptr) {
        layout()->activate();
    }
    QHeaderView* header = m_table->horizontalHeader();
    // The base class pointer is needed because QTableView makes sizeHintForColumn protected while
    // QAbstractItemView has it public.
    const QAbstractItemView* view = m_table;
    int columns = 0;
    for (int column = 0; column < column_count(m_table); ++column) {
        // A column needs the largest of its texts, its title and the header's minimum, plus the
        // same air that apply_table_content_widths adds.
        columns +=
            std::max({view->sizeHintForColumn(column), header->sectionSizeHint(column), header->minimumSectionSize()}) +
            (column == kStretchColumn ? 26 : 18);
    }
    // Everything in the window that is not viewport: margins, frame and header or scroll bar at
    // the side. With a window of 720 and a viewport of 690 this is 30, so columns of 800 ask for a
    // width of 830.
    const int beside = width() - m_table->viewport()->width();
    int target = columns + beside;
    if (const QSize room = client_room(*this); room.isValid()) {
        target = std::min(target, room.width());
    }
    // The window only ever grows here; columns that need less than the current width leave it
    // alone.
    if (target > width()) {
        resize(target, height());
    }
}

std::optional<std::int64_t> EmployeeDayEventsDialog::take_pending_open_event_id()
{
    std::optional<std::int64_t> id = m_pending_open_event_id;
    m_pending_open_event_id.reset();
    return id;
}

void EmployeeDayEventsDialog::open_row(int row)
{
    const std::optional<std::int64_t> id = m_model->id_at(row);
    // A row without a usable id leaves the dialog open and nothing pending.
    if (!id || *id <= 0) {
        return;
    }
    m_pending_open_event_id = *id;
    accept();
}

void EmployeeDayEventsDialog::render_rows(const std::vector<application::MarkingListRow>& events)
{
    // The rows go in first, because the widths below are measured from them.
    m_model->replace_rows(events);
    m_table->verticalHeader()->setDefaultSectionSize(42);
    apply_table_content_widths(m_table, kStretchColumn);
}

void EmployeeDayEventsDialog::configure_interactive_columns(QTableView* table,
                                                            std::optional<int> stretch_column,
                                                            const std::map<int, int>& min_widths)
{
    (void)stretch_column;
    // Interactive sections can be dragged by the user and also set from code, which the stretching
    // and content modes would not allow. Clickable sections are what makes the header emit
    // sectionClicked.
    QHeaderView* header = table->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(56);
    const int columns = column_count(table);
    for (int column = 0; column < columns; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
    }
    // Each width is applied once as a starting value, and the user can still drag the column down
    // to the 56 pixels set above. Keys outside the model's columns are skipped.
    for (const auto& [column, width] : min_widths) {
        if (column >= 0 && column < columns) {
            table->setColumnWidth(column, width);
        }
    }
}

void EmployeeDayEventsDialog::apply_table_content_widths(QTableView* table, std::optional<int> stretch_column)
{
    const int columns = column_count(table);
    for (int column = 0; column < columns; ++column) {
        table->resizeColumnToContents(column);
        // Without a stretch column the comparison is false for every column, so all of them get 18
        // pixels of air.
        table->setColumnWidth(column, table->columnWidth(column) + (stretch_column == column ? 26 : 18));
    }
    if (!stretch_column || *stretch_column < 0 || *stretch_column >= columns) {
        return;
    }
    // Before the layout has run the viewport may still be small, so the larger of the two widths
    // is used, with 40 pixels held back. With 800 available becomes 760; if the others take 400, a
    // stretch column of 200 grows to 360. It is never cut below its content.
    const int available = std::max(table->viewport()->width(), table->width()) - 40;
    int others = 0;
    for (int column = 0; column < columns; ++column) {
        if (column != *stretch_column) {
            others += table->columnWidth(column);
        }
    }
    const int current = table->columnWidth(*stretch_column);
    table->setColumnWidth(*stretch_column, std::max(current, available - others));
}

void EmployeeDayEventsDialog::fit_table_to_view(QTableView* table, int giving_column)
{
    // Starts again from the content widths each time, so a table narrowed earlier regains its
    // columns when room returns. No stretch column is passed, because the spare room is shared out
    // below.
    apply_table_content_widths(table, std::nullopt);
    const int columns = column_count(table);
    const int room = table->viewport()->width();
    if (giving_column < 0 || giving_column >= columns || room <= 0) {
        return;
    }
    QHeaderView* header = table->horizontalHeader();
    int total = 0;
    for (int column = 0; column < columns; ++column) {
        total += table->columnWidth(column);
    }
    // With columns adding up to 650 in a room of 700, the giving column gains the remaining 50.
    if (total <= room) {
        table->setColumnWidth(giving_column, table->columnWidth(giving_column) + room - total);
        return;
    }
    std::vector<int> widths;
    std::vector<int> floors;
    for (int column = 0; column < columns; ++column) {
        widths.push_back(table->columnWidth(column));
        floors.push_back(std::max(header->sectionSizeHint(column), header->minimumSectionSize()));
    }
    int over = total - room;
    // The giving column pays first, but never below its floor. If it is 200 wide with a floor of
    // 100 and the table is 130 over, it gives 100 and leaves 30 for the others.
    const int give = std::min(over, std::max(0, widths[giving_column] - floors[giving_column]));
    widths[giving_column] -= give;
    over -= give;
    // Then the widest of the others, a pixel at a time: short texts (a time, a code) stay whole while a long name
    // gives way. First only the air added beside each text, then down to the titles.
    std::vector<int> texts;
    for (int column = 0; column < columns; ++column) {
        texts.push_back(std::max(floors[column], widths[column] - 18));
    }
    // With 30 to save from columns of 130 and 150, the first pass takes 18 from the wider, down to
    // its text at 132, and then 12 from the other, leaving 118. The second pass runs only if
    // pixels are still owed after all the air is gone.
    for (const std::vector<int>* least : {&texts, &floors}) {
        while (over > 0) {
            int widest = -1;
            for (int column = 0; column < columns; ++column) {
                if (column != giving_column && widths[column] > (*least)[column] &&
                    (widest < 0 || widths[column] > widths[widest])) {
                    widest = column;
                }
            }
            // Every column is at this pass's limit. After the second pass the rest of the excess
            // stays, and the table scrolls sideways.
            if (widest < 0) {
                break;
            }
            --widths[widest];
            --over;
        }
    }
    for (int column = 0; column < columns; ++column) {
        table->setColumnWidth(column, widths[column]);
    }
}

void EmployeeDayEventsDialog::expand_table_column(QTableView* table, int column, std::optional<int> stretch_column)
{
    if (column < 0 || column >= column_count(table)) {
        return;
    }
    // Only the clicked column changes; the others keep their widths, so the sum may pass the view
    // until the next refit.
    table->resizeColumnToContents(column);
    table->setColumnWidth(column, table->columnWidth(column) + (stretch_column == column ? 26 : 18));
}

} // namespace velmora::ui
