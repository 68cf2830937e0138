// The calendar's leave history: its rows, and a leave period created, changed or deleted from it.
#include "velmora/ui/calendar/calendar_leave_history.h"

#include <algorithm>
#include <utility>

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "velmora/ui/calendar/calendar_panel_parts.h"
#include "velmora/ui/calendar/calendar_tables.h"
#include "velmora/ui/calendar/employee_day_events_dialog.h"
#include "velmora/ui/common/button_fit.h"
#include "velmora/ui/common/header_fit.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/table_actions_delegate.h"
#include "velmora/ui/common/wrapping_header_view.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

/// The leave ended before it started: the employee marked attendance on its first day.
bool ended_on_return(const application::LeavePeriodRecord& period)
{
    // Strictly before: a leave from the 10th with an effective end on the 9th covers no day, while
    // one that ends on the 10th still covers its first day and counts as an ordinary end.
    return period.effective_ends_on < period.starts_on;
}

// Decides a row's tooltip and the summary's count of adjusted periods. A leave planned from the
// 10th to the 14th is adjusted when its effective end is the 12th, and not when it is the 14th.
bool adjusted_by_return(const application::LeavePeriodRecord& period)
{
    return period.effective_ends_on < period.ends_on;
}

} // namespace

// m_jobs is built from m_setup.scope, not from the moved-from parameter, which relies on m_setup
// being declared before m_jobs in the class. Only the widgets are made here; no period is read
// until load() is called.
CalendarLeaveHistory::CalendarLeaveHistory(LeaveHistorySetup setup, QWidget* host)
    : QObject(host)
    , m_setup(std::move(setup))
    , m_host(host)
    , m_jobs(std::make_unique<ServiceJobs>(m_setup.scope, this))
{
    build_widgets(host);
}

// Defined here because the header only forward-declares ServiceJobs, and the unique_ptr needs the
// complete type to delete it.
CalendarLeaveHistory::~CalendarLeaveHistory() = default;

// A prefix of "cal" and the name "leaves" give "cal:leaves", which keeps this history's jobs apart
// from others under a different prefix.
QString CalendarLeaveHistory::job_key(const QString& name) const
{
    return m_setup.job_prefix + QLatin1Char(':') + name;
}

// Only raises the flag and cancels nothing. Answers that arrive later test it before they fill the
// table or show a warning, and open_editor() tests it before and after the form.
void CalendarLeaveHistory::close()
{
    m_closing = true;
}

void CalendarLeaveHistory::build_widgets(QWidget* host)
{
    m_header = calendar_surface_frame(host);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(10, 10, 10, 10);
    header->setSpacing(10);
    m_title = new QLabel(QStringLiteral("Incapacidades y permisos"), m_header);
    m_title->setObjectName(QStringLiteral("employeeLeaveHistoryTitle"));
    m_title->setWordWrap(true);
    header->addWidget(m_title, 1);
    m_add = new QPushButton(m_header);
    m_add->setObjectName(QStringLiteral("employeeLeaveAddButton"));
    configure_icon_button(m_add,
                          QStringLiteral("plus"),
                          QStringLiteral("Registrar una incapacidad o permiso para este empleado"),
                          QStyle::SP_FileDialogNewFolder,
                          30,
                          16);
    connect(m_add, &QPushButton::clicked, this, [this] { create_period(); });
    header->addWidget(m_add);

    m_body = calendar_surface_frame(host);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(10, 10, 10, 10);
    body->setSpacing(8);
    m_summary = calendar_wrapping_label(QStringLiteral("employeeLeaveHistorySummary"), m_body);
    m_summary->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    body->addWidget(m_summary);
    // The titles, the cells made by leave_cells(), the widths below and the delegate on column 5
    // all count columns in this order. A column added or moved has to be changed in each of them,
    // and in the column constants.
    m_model = new LeavePeriodsModel(
        {QStringLiteral("Tipo"),
         QStringLiteral("Inicio"),
         QStringLiteral("Fin"),
         QStringLiteral("Fin efectivo"),
         QStringLiteral("Motivo"),
         QStringLiteral("Accion")},
        leave_cells,
        [](const application::LeavePeriodRecord& period) { return period.id; },
        this);
    m_table = calendar_records_table(m_model, m_body);
    // Short of room, the titles go onto two lines with a small padding before the texts give way.
    m_table->setHorizontalHeader(new WrappingHeaderView(m_table));
    // Column 4, the reason, has no width in the list because it is the stretching one. This and
    // the connection to the header come after setHorizontalHeader(), which discards the table's
    // previous header along with anything set on it.
    EmployeeDayEventsDialog::configure_interactive_columns(
        m_table, kLeaveStretchColumn, {{0, 110}, {1, 112}, {2, 112}, {3, 128}, {5, 78}});
    // The reason is the one free text: the other columns keep their dates and words whole at every zoom, but for
    // the return's phrase, which may break onto a second line in rows two lines tall.
    m_table->setWordWrap(true);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        EmployeeDayEventsDialog::expand_table_column(m_table, column, kLeaveStretchColumn);
    });
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        EmployeeDayEventsDialog::expand_table_column(m_table, index.column(), kLeaveStretchColumn);
    });
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex&) { edit_selected(); });
    TableActionsOptions action_options;
    action_options.button_size = 30;
    action_options.minimum_width = 70;
    // The row is turned into a period id at the click, so a reload that reorders the rows while
    // the question is open cannot switch the deletion to another period. A row that no longer
    // exists gives null and the click is dropped.
    const auto on_action = [this](LeaveRowAction action, int row) {
        if (const application::LeavePeriodRecord* period = m_model->row_at(row)) {
            handle_table_action(action, period->id);
        }
    };
    // The view does not take ownership of a column's delegate; the table passed as its parent
    // deletes it.
    m_table->setItemDelegateForColumn(
        5, new TableActionsDelegate(typed_action_callback<LeaveRowAction>(on_action), m_table, action_options));
    body->addWidget(m_table, 1);
}

namespace {

// The reason is the one free text; "Termino por regreso" among the dates goes onto two lines before it is cut.
const CalendarColumnFit kLeaveFit{kLeaveStretchColumn, kLeaveStretchColumn, false, kLeaveEffectiveEndColumn};
constexpr int kLeaveRowHeight = 46;
constexpr int kLeaveKindColumn = 0;

/// A column that gives way down to its floor: its texts broken at a space onto two lines (`floor_characters` 0), or
/// elided down to that many average characters of the table's font (so the floor follows the zoom), the ellipsis
/// and the cell's padding included, and then never below its title unless `below_title`.
struct GivingWay
{
    int column;
    int floor_characters;
    bool below_title;
};

// The return's phrase first, onto two lines under its two-line title; then the reason, the one free text, elided
// down to a few characters, its title too; then the kind, elided down to a few characters but never below its
// title. The dates stay whole.
constexpr GivingWay kGivingWay[] = {
    {kLeaveEffectiveEndColumn, 0, false}, {kLeaveStretchColumn, 4, true}, {kLeaveKindColumn, 7, false}};

/// The width of a column's texts, a few pixels over so that a font's rounding never cuts one; the return's phrase
/// broken onto two lines.
int cells_width(const QTableView& table, int column)
{
    // The cast is needed because QTableView makes this method protected while its base class has
    // it public. The call is virtual, so the table's own measurement still runs.
    const int cells = static_cast<const QAbstractItemView&>(table).sizeHintForColumn(column);
    return (column == kLeaveEffectiveEndColumn ? two_line_width(table, column, cells) : cells) + 3;
}

/// Whether the columns fit the view with their titles roomy: on one line with the theme's padding.
bool fits_with_roomy_titles(const QTableView& table, const WrappingHeaderView& header)
{
    const int columns = table.model() != nullptr ? table.model()->columnCount() : 0;
    int needed = 0;
    for (int column = 0; column < columns; ++column) {
        const int title = header.roomy_title_width(column);
        // The reason counts with its title alone, since its texts may be elided; any other column
        // needs the wider of texts and title. Texts of 90 under a title of 110 add 110, while a
        // reason of 400 under a title of 60 adds 60.
        needed += column == kLeaveStretchColumn ? title : std::max(cells_width(table, column), title);
    }
    return needed <= table.viewport()->width();
}

// With an average character of 8 pixels, the kind's 7 characters make 56, and a title of 70 raises
// its floor to 70. The reason's 4 characters make 32 and stay 32, because it may go below its
// title. A `floor_characters` of 0 takes the two-line width of the texts instead.
int giving_floor(const QTableView& table, const GivingWay& giving)
{
    const int texts = giving.floor_characters > 0
                          ? giving.floor_characters * QFontMetrics(table.font()).averageCharWidth()
                          : cells_width(table, giving.column);
    return giving.below_title ? texts : std::max(texts, table.horizontalHeader()->sectionSizeHint(giving.column));
}

/// Fitted with the reason down to its title, a table still wider than its view (a large zoom on a small screen)
/// would put the row's delete button past the right edge, out of sight until the user scrolls sideways. The return's
/// phrase, the reason and the kind give way instead, so every column stays in view.
void keep_row_actions_in_view(QTableView& table)
{
    const int room = table.viewport()->width();
    const int columns = table.model() != nullptr ? table.model()->columnCount() : 0;
    int total = 0;
    for (int column = 0; column < columns; ++column) {
        total += table.columnWidth(column);
    }
    // A view without a width yet, or columns that already fit, leave the widths and the scroll bar
    // policy as they were.
    if (room <= 0 || total <= room) {
        return;
    }
    for (const GivingWay& giving : kGivingWay) {
        const int width = table.columnWidth(giving.column);
        // A column gives the smaller of what is still missing and what it has above its floor.
        // With room for 600 and a total of 660, a column of 128 with a floor of 100 gives 28, and
        // the next one is asked for the remaining 32. The inner minimum keeps the result at zero,
        // not negative, when the floor is already above the current width.
        const int given = std::min(total - room, width - std::min(width, giving_floor(table, giving)));
        if (given > 0) {
            table.setColumnWidth(giving.column, width - given);
            // The width is read back because the header may hold a section at its minimum size;
            // the total then drops only by what was really given.
            total -= width - table.columnWidth(giving.column);
        }
    }
    // The bar stays available when the floors were reached and the table is still too wide, or the
    // delete button could not be scrolled to.
    table.setHorizontalScrollBarPolicy(total <= room ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

} // namespace

// Each step builds on the one before: the titles' form is chosen first because it decides how
// narrow a column can be, the general fit follows, then the columns that give way correct its
// result, and the row height is set last, for the widths that came out.
void CalendarLeaveHistory::fit_columns()
{
    // The cast holds only because build_widgets() installs a WrappingHeaderView; another kind of
    // header on this table would make it undefined behaviour.
    auto* header = static_cast<WrappingHeaderView*>(m_table->horizontalHeader());
    // Before the table has a width every title would look too wide, so the titles keep their
    // present form.
    if (m_table->viewport()->width() > 0) {
        header->set_compact(!fits_with_roomy_titles(*m_table, *header));
    }
    fit_calendar_table(m_table, kLeaveFit);
    keep_row_actions_in_view(*m_table);
    m_table->verticalHeader()->setDefaultSectionSize(
        two_line_row_height(*m_table, kLeaveEffectiveEndColumn, kLeaveRowHeight));
}

int CalendarLeaveHistory::needed_table_width() const
{
    return calendar_table_needed_width(m_table, kLeaveFit);
}

// May be called again at any time; rows already shown stay until the new answer replaces them.
void CalendarLeaveHistory::load(std::optional<std::int64_t> select_period_id)
{
    const application::EmployeeLeaveService& leaves = m_setup.leaves;
    const std::int64_t employee_id = m_setup.employee_id;
    // The exchange marks the first call, not the first answer: a second load() started before the
    // first has answered already counts as a later one and reports its failure through
    // read_failed().
    const bool first = !std::exchange(m_read_started, true);
    m_jobs->run(
        job_key(QStringLiteral("leaves")),
        [&leaves, employee_id] { return leaves.list_periods(employee_id); },
        [this, select_period_id, first](const std::vector<application::LeavePeriodRecord>& periods) {
            if (!m_closing) {
                apply_rows(periods, select_period_id);
            }
            // Sent after apply_rows(), so a listener finds the table already filled.
            if (first) {
                Q_EMIT first_read_succeeded();
            }
        },
        ServiceJobHandlers{[this, first](const application::ErrorInfo& error) {
                               const QString message = QString::fromStdString(error.message);
                               if (first) {
                                   Q_EMIT first_read_failed(message);
                               } else {
                                   Q_EMIT read_failed(message);
                               }
                           },
                           {}});
}

// Makes the five text cells and then the action cell, in the order of the model's titles. The text
// cells share one tooltip, which is empty unless the period was cut short.
RecordRow CalendarLeaveHistory::leave_cells(const application::LeavePeriodRecord& period)
{
    const QString tooltip =
        adjusted_by_return(period)
            ? QStringLiteral("El periodo se dio por terminado antes porque el empleado regreso y marco asistencia.")
            : QString();
    // Trimmed before the test below, so a reason of spaces alone shows as "-" as well.
    const QString reason = QString::fromStdString(period.reason).trimmed();
    const auto cell = [&tooltip](const QString& text) {
        RecordCell made;
        made.text = text;
        made.tooltip = tooltip;
        return made;
    };
    // For a leave from the 10th to the 14th, an effective end on the 12th shows that date with the
    // tooltip, and one on the 9th shows the return's phrase, since a date before the start would
    // make no sense to the reader.
    RecordRow row{
        cell(QString::fromStdString(period.leave_type_label)),
        cell(iso_date_text(period.starts_on)),
        cell(iso_date_text(period.ends_on)),
        cell(ended_on_return(period) ? QStringLiteral("Termino por regreso") : iso_date_text(period.effective_ends_on)),
        cell(reason.isEmpty() ? QStringLiteral("-") : reason),
    };
    RecordCell action;
    action.actions.append(TableAction{action_kind(LeaveRowAction::Delete),
                                      QStringLiteral("trash"),
                                      QStringLiteral("Eliminar esta incapacidad o permiso"),
                                      QStyle::SP_TrashIcon});
    row.push_back(action);
    return row;
}

void CalendarLeaveHistory::apply_rows(const std::vector<application::LeavePeriodRecord>& periods,
                                      std::optional<std::int64_t> select_period_id)
{
    // The full records are kept beside the model because edit_selected() and select_period_on()
    // search them and then match by id. They have to be replaced together with the model's rows,
    // or a row would open an outdated period.
    m_rows = periods;
    int adjusted = 0;
    for (const application::LeavePeriodRecord& period : periods) {
        adjusted += adjusted_by_return(period) ? 1 : 0;
    }
    m_model->replace_rows(periods);
    m_summary->setText(
        QStringLiteral("Registros: %1 | Ajustados por regreso: %2").arg(periods.size()).arg(adjusted));
    // Measured after the model has its new rows, because the widths come from their texts;
    // rows_shown() follows so that listeners ask for a width that is already current.
    fit_columns();
    refresh_button_text_fit(m_host);
    Q_EMIT rows_shown();
    if (select_period_id) {
        // The reveal is asked for before the row is selected, so that the scroll to the centre
        // works on a history that is already open. An id missing from the rows still reveals the
        // history but selects nothing.
        Q_EMIT reveal_requested();
        if (const auto row = m_model->row_for_id(*select_period_id)) {
            const QModelIndex index = m_model->index(*row, 0);
            m_table->setCurrentIndex(index);
            m_table->scrollTo(index, QAbstractItemView::PositionAtCenter);
        }
    }
}

// Goes by the effective dates, both ends included: a leave planned until the 14th but ended on the
// 12th matches the 12th and not the 13th. One that ended before it started matches no day. The
// first match in the service's order wins, and without a match the current selection stays.
void CalendarLeaveHistory::select_period_on(const domain::LocalDate& date)
{
    for (const auto& period : m_rows) {
        if (period.effective_starts_on <= period.effective_ends_on && period.effective_starts_on <= date
            && date <= period.effective_ends_on) {
            if (const auto row = m_model->row_for_id(period.id)) {
                m_table->setCurrentIndex(m_model->index(*row, 0));
            }
            return;
        }
    }
}

void CalendarLeaveHistory::handle_table_action(LeaveRowAction action, std::int64_t period_id)
{
    if (action == LeaveRowAction::Delete) {
        delete_period(period_id);
    }
}

void CalendarLeaveHistory::delete_period(std::int64_t period_id)
{
    // Any answer but Yes, a dismissed box included, leaves the period alone.
    if (m_setup.prompts.question(m_host,
                                 QStringLiteral("Eliminar novedad"),
                                 QStringLiteral("Se eliminara esta incapacidad o permiso. Esta accion no se puede "
                                                "deshacer."))
        != QMessageBox::Yes) {
        return;
    }
    // The empty function means that a refused deletion ends with the warning; there is no form to
    // go back to.
    run_delete(period_id, {});
}

// Asks nothing itself, so the caller must already have the user's consent: delete_period() gets it
// from its question, open_editor() from the form. `after_failure` runs once the warning has been
// dismissed.
void CalendarLeaveHistory::run_delete(std::int64_t period_id, std::function<void()> after_failure)
{
    application::EmployeeLeaveService& leaves = m_setup.leaves;
    const std::int64_t actor = m_setup.actor_user_id;
    m_jobs->run(
        job_key(QStringLiteral("leave-delete")),
        [&leaves, period_id, actor] { leaves.delete_period(period_id, actor); },
        [this] {
            // The days are reported as changed before the rows are read again. load() gets no id,
            // as the deleted period can no longer be selected.
            Q_EMIT periods_changed();
            load();
        },
        ServiceJobHandlers{[this, after_failure = std::move(after_failure)](const application::ErrorInfo& error) {
                               // Returning here also skips `after_failure`, which would otherwise
                               // open the form over a closed dialog.
                               if (m_closing) {
                                   return;
                               }
                               m_setup.prompts.warning(
                                   m_host, QStringLiteral("Eliminar novedad"), QString::fromStdString(error.message));
                               if (after_failure) {
                                   after_failure();
                               }
                           },
                           {}});
}

// The current row gives an id, and the id gives the record in m_rows. The record is copied, so a
// reload that replaces m_rows while the form is open does not change what is being edited. Without
// a current row the user is told to select one.
void CalendarLeaveHistory::edit_selected()
{
    const QModelIndex current = m_table->currentIndex();
    std::optional<application::LeavePeriodRecord> period;
    if (current.isValid()) {
        if (const auto id = m_model->id_at(current.row())) {
            for (const auto& row : m_rows) {
                if (row.id == *id) {
                    period = row;
                }
            }
        }
    }
    if (!period) {
        m_setup.prompts.information(
            m_host, QStringLiteral("Novedad"), QStringLiteral("Selecciona una incapacidad o permiso para editar."));
        return;
    }
    open_editor(period);
}

void CalendarLeaveHistory::create_period()
{
    open_editor(std::nullopt);
}

// Without a period the form registers a new one, otherwise it edits that one. It is also the way
// back after a refused save or delete, so it can be entered several times for one edit. A
// cancelled form changes nothing.
void CalendarLeaveHistory::open_editor(std::optional<application::LeavePeriodRecord> period,
                                       std::optional<LeaveEditorValues> values)
{
    if (m_closing) {
        return;
    }
    // Calling an empty std::function would throw, so a setup without a form ends in a message
    // instead.
    if (!m_setup.editor) {
        m_setup.prompts.information(m_host,
                                    QStringLiteral("Novedad"),
                                    QStringLiteral("El registro de incapacidades y permisos no está disponible."));
        return;
    }
    LeaveEditorRequest request;
    request.employee_label = m_setup.employee_label;
    request.title = period ? QStringLiteral("Editar incapacidad o permiso")
                           : QStringLiteral("Registrar incapacidad o permiso");
    request.save_label = period ? QStringLiteral("Actualizar") : QStringLiteral("Guardar");
    request.show_delete = period.has_value();
    // Typed values win over the stored ones. If a leave stored until the 14th was changed to the
    // 20th and refused, the form shows the 20th again, while `period` still carries the id, so the
    // next attempt updates and does not register a second leave.
    if (values) {
        request.values = values;
    } else if (period) {
        request.values = LeaveEditorValues{period->leave_type, period->starts_on, period->ends_on, period->reason};
    }
    // The form is modal and events keep being handled while it is open, so the dialog may have
    // been closed in the meantime; the flag is tested again before the outcome is used.
    const LeaveEditorOutcome outcome = m_setup.editor(request, m_host);
    if (m_closing) {
        return;
    }
    if (outcome.kind == LeaveEditorOutcome::Kind::DELETED) {
        // A leave that was never stored has no id to delete, so this outcome is ignored for a new
        // one.
        if (!period) {
            return;
        }
        // The form asked already; a refusal opens it again.
        run_delete(period->id, [this, period] { open_editor(period); });
        return;
    }
    if (outcome.kind == LeaveEditorOutcome::Kind::ACCEPTED) {
        save_period(period, outcome.values);
    }
}

// Everything the job needs is copied into locals first, apart from the service itself, so the work
// does not read this object's members.
void CalendarLeaveHistory::save_period(const std::optional<application::LeavePeriodRecord>& period,
                                       const LeaveEditorValues& values)
{
    application::EmployeeLeaveService& leaves = m_setup.leaves;
    const std::int64_t actor = m_setup.actor_user_id;
    const std::int64_t employee_id = m_setup.employee_id;
    application::LeavePeriodInput input;
    input.leave_type = values.leave_type;
    input.starts_on = values.starts_on;
    input.ends_on = values.ends_on;
    // An empty reason leaves the field as LeavePeriodInput sets it by default, rather than storing
    // an empty text.
    if (!values.reason.empty()) {
        input.reason = values.reason;
    }
    // The id alone chooses the call below: present, that period is updated; absent, a new one is
    // registered for the employee.
    const std::optional<std::int64_t> period_id = period ? std::optional<std::int64_t>(period->id) : std::nullopt;
    m_jobs->run(
        job_key(QStringLiteral("leave-save")),
        [&leaves, input, period_id, employee_id, actor] {
            return period_id ? leaves.update_period(*period_id, input, actor)
                             : leaves.register_period(employee_id, input, actor);
        },
        [this](const application::LeavePeriodRecord& saved) {
            if (m_closing) {
                return;
            }
            // The history is opened first, then the days are reported as changed, then the rows
            // are read again. The id comes from the stored record, so a newly registered leave can
            // be selected just like an edited one.
            Q_EMIT reveal_requested();
            Q_EMIT periods_changed();
            load(saved.id);
        },
        ServiceJobHandlers{[this, period, values](const application::ErrorInfo& error) {
                               // After closing, neither the warning nor the form may appear, and
                               // the typed values are dropped with the handler.
                               if (m_closing) {
                                   return;
                               }
                               m_setup.prompts.warning(
                                   m_host, QStringLiteral("Validacion"), QString::fromStdString(error.message));
                               // The form opens again with what the user typed.
                               open_editor(period, values);
                           },
                           {}});
}

} // namespace velmora::ui
