/*
 * Builds the daily and summary tables of the results page and swaps prepared results into them. A
 * job takes a snapshot, `prepare` turns the next table into row flags, differences and summary
 * rows without touching a widget, and `show_table` hands these to the two models on the UI thread.
 * The table held in `m_table` is the source for refilling the summary when costs are switched or a
 * choice is refused. Tables let go are freed on pool threads, and a large shrink also trims the
 * heap, after an idle delay or at once on release. The busy flag holds back both choices and that
 * delayed trim.
 */
#include "velmora/ui/results/results_tables.h"

#include <algorithm>
#include <string_view>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QEasingCurve>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPropertyAnimation>
#include <QThreadPool>
#include <QTimer>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/application/services/valuation/cycle_export.h"
#include "velmora/ui/common/grouped_header_view.h"
#include "velmora/ui/common/smooth_scrolling.h"
#include "velmora/ui/results/choice_table_model.h"
#include "velmora/ui/results/daily_results_model.h"
#include "velmora/ui/results/results_table_view.h"
#include "velmora/ui/theme/zoom_followers.h"

namespace velmora::ui {

namespace {

// The order here is the column order of the daily table. `build_daily` walks the same lists to
// place its header groups, and `money_columns` finds columns by these words, so a renamed title
// can change what is hidden without costs.
const QStringList kLeadingHeaders = {"Vista",
                                     "Empleado",
                                     "Jornada",
                                     "Bloque",
                                     "Horario",
                                     "Ingreso",
                                     "Salida",
                                     "Trabajado",
                                     "Descanso",
                                     "Extra diaria",
                                     "Extra semanal",
                                     "Valor base"};
const QStringList kTrailingHeaders = {"Total recargos",
                                      "Total estimado",
                                      "Negociacion",
                                      "Cuando se paga",
                                      "Estado",
                                      "Naturaleza valor",
                                      "Valor confirmado",
                                      "Valor provisional"};
const QStringList kSummaryLeading = {
    "Ajuste horas", "Empleado", "Bloques", "Trabajado", "Descanso", "Extra diaria", "Extra semanal"};
const QStringList kSummaryTrailing = {"Base", "Recargos", "Total", "Confirmado", "Provisional"};

QString text_of(std::string_view text)
{
    // A string_view need not end in a zero byte, so its length is passed along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString group_label(const application::ExportSurchargeGroup& group)
{
    return QString::fromUtf8(group.label);
}

// Gives the titles from left to right: 12 leading ones, three for each surcharge group and 8
// trailing ones. With seven groups that makes 12 + 21 + 8 = 41, the value of kDailyColumnCount.
QStringList daily_headers()
{
    QStringList headers = kLeadingHeaders;
    for (const auto& group : application::export_surcharge_groups()) {
        headers << group_label(group) + QStringLiteral(" tiempo") << group_label(group) + QStringLiteral(" %")
                << group_label(group) + QStringLiteral(" valor");
    }
    headers << kTrailingHeaders;
    return headers;
}

// Two titles per group here, as the summary has no percentage: with seven groups, 7 + 14 + 5 = 26,
// which is kSummaryColumnCount.
QStringList summary_headers()
{
    QStringList headers = kSummaryLeading;
    for (const auto& group : application::export_surcharge_groups()) {
        headers << group_label(group) + QStringLiteral(" tiempo") << group_label(group) + QStringLiteral(" valor");
    }
    headers << kSummaryTrailing;
    return headers;
}

// Finds money columns by title. The suffix starts with a space, so "Valor base" does not match it
// and has to be named in `totals`, whose entries must be in lower case because the titles are
// lowered before the comparison.
std::vector<int> money_columns(const QStringList& headers, const QStringList& totals)
{
    std::vector<int> columns;
    for (int column = 0; column < headers.size(); ++column) {
        const QString header = headers[column].trimmed().toLower();
        if (header.endsWith(QStringLiteral(" valor")) || totals.contains(header)) {
            columns.push_back(column);
        }
    }
    return columns;
}

// Builds the choice cell of a summary row. An employee without a profile is offered "none" and
// "auto" only; the current mode is set as it comes, whether or not it is among the options.
ChoiceCell mode_choice(const std::string& mode, const application::CompensationAdjustmentProfile* profile)
{
    std::vector<std::string> available =
        profile != nullptr ? profile->available_modes : std::vector<std::string>{"none", "auto"};
    ChoiceCell cell{QString::fromStdString(mode), {}};
    for (const std::string& key : available) {
        cell.options.push_back(ChoiceOption{QString::fromStdString(key),
                                            text_of(application::adjustment_mode_ui_label(key)),
                                            text_of(application::adjustment_mode_label(key))});
    }
    return cell;
}

/// The summary's rows, one per employee in the table's order, with the employees' ids.
void summary_rows(const application::ResultsTable& table,
                  bool costs_visible,
                  std::vector<ChoiceTableRow>& rows,
                  std::vector<qint64>& ids)
{
    rows.clear();
    ids.clear();
    rows.reserve(table.summary.size());
    ids.reserve(table.summary.size());
    for (const auto& summary : table.summary) {
        // Either lookup may miss: no profile leads to the default options, no mode to "none".
        const auto profile = table.profiles.find(summary.employee_id);
        const auto mode = table.modes.find(summary.employee_id);
        ChoiceTableRow row;
        row.reserve(ResultsTables::kSummaryColumnCount);
        row.emplace_back(mode_choice(mode != table.modes.end() ? mode->second : std::string("none"),
                                     profile != table.profiles.end() ? &profile->second : nullptr));
        for (const std::string& text : application::summary_row_texts(summary, costs_visible)) {
            row.emplace_back(QVariant(QString::fromStdString(text)));
        }
        // Row and id are added together, so the same position in both vectors means the same
        // employee; `replace_keeping_current` relies on it.
        rows.push_back(std::move(row));
        ids.push_back(summary.employee_id);
    }
}

/// Freed blocks the allocator keeps for later go back to the system: a table of a long range is large, and the
/// next one may be small.
void give_back_freed_memory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

/// Drops the table shown until now, and gives its memory back when asked, on a pool thread: freeing a year of a
/// large company's texts and trimming the heap take hundreds of milliseconds the UI thread must not wait.
void let_go_in_background(std::shared_ptr<const application::ResultsTable> table, bool give_back)
{
    // While someone else still owns the table, such as a job's snapshot, dropping this reference
    // frees nothing, so a pool task would be wasted unless the heap is to be trimmed as well.
    if (!give_back && (!table || table.use_count() > 1)) {
        return;
    }
    QThreadPool::globalInstance()->start([table = std::move(table), give_back]() mutable {
        // The table must go before the trim: only blocks already freed can return to the system.
        // The lambda is mutable because a captured pointer would otherwise be const and could not
        // be reset.
        table.reset();
        if (give_back) {
            give_back_freed_memory();
        }
    });
}

// A table whose texts shrink by this much gives the difference back at once.
constexpr std::size_t kGivenBackBytes = std::size_t{32} << 20;

/// Replaces the rows and makes the same row current again, in the same column, when it is still listed.
void replace_keeping_current(QTableView* table,
                             ChoiceTableModel* model,
                             const std::vector<ChoiceTableRow>& rows,
                             const std::vector<qint64>& ids)
{
    // The id is read before the rows are replaced, since afterwards the same row number may belong
    // to another employee.
    const QModelIndex current = table->currentIndex();
    const std::optional<qint64> id = current.isValid() ? model->id_at(current.row()) : std::nullopt;
    const int column = current.isValid() ? current.column() : 0;
    if (!model->replace_rows(rows, ids) || !id) {
        return;
    }
    if (const std::optional<int> row = model->row_for_id(*id)) {
        // The column is clamped to the model's range, so the index asked for always names a column
        // the table has.
        table->setCurrentIndex(model->index(*row, std::clamp(column, 0, model->columnCount() - 1)));
    }
}

constexpr int kResizeContentsRows = 40;

// Gives both tables the same look and behaviour. It sets up whatever horizontal header the table
// has at that moment, so a custom header must be installed before this call.
void set_up_table(QTableView* table, QAbstractItemModel* model)
{
    table->setModel(model);
    table->setItemDelegate(new ResultsCellDelegate(table));
    // Column 0 holds the choice in both tables; a delegate set for a column takes precedence over
    // the one set for the whole table.
    table->setItemDelegateForColumn(0, new ChoiceTableDelegate(table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                           QAbstractItemView::EditKeyPressed);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setMinimumSectionSize(ResultsTables::kRowHeight);
    table->verticalHeader()->setDefaultSectionSize(ResultsTables::kRowHeight);
    table->horizontalHeader()->setStretchLastSection(false);
    // Every column follows its title and its texts at the current zoom, so durations never wrap, titles are never
    // cut and the choice column fits its longest option as the style draws it.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Measured on the rows around the visible ones only: over a thousand rows of a long range every column's width
    // cost the UI thread hundreds of milliseconds at each reset and resize.
    table->horizontalHeader()->setResizeContentsPrecision(kResizeContentsRows);
    enable_smooth_table_scrolling(table, 14, 2.2, 125);
}

} // namespace

ResultsTables::ResultsTables(QWidget* parent)
    : QWidget(parent)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    build_daily();
    root->addWidget(m_daily, 1);
    build_summary();
    root->addWidget(m_toggle);
    root->addWidget(m_container);
    // Must follow both builders: it hides columns in the two tables, masks the daily model and
    // fills the summary, which also reads the toggle.
    set_cost_visibility(true);
    m_give_back = new QTimer(this);
    m_give_back->setSingleShot(true);
    m_give_back->setInterval(kGiveBackDelayMs);
    connect(m_give_back, &QTimer::timeout, this, [this] {
        // A busy page puts the trim off by another full delay, and this repeats until a timeout
        // finds it idle.
        if (m_busy) {
            m_give_back->start();
            return;
        }
        QThreadPool::globalInstance()->start([] { give_back_freed_memory(); });
    });
}

ResultsTables::~ResultsTables() = default;

void ResultsTables::build_daily()
{
    m_daily = new ResultsTableView(this);
    m_daily->setObjectName(QStringLiteral("resultsMainTable"));
    m_daily_header = new GroupedHeaderView(m_daily);
    // Replaced before `set_up_table`, which would otherwise set the resize mode and precision on
    // the header being discarded.
    m_daily->setHorizontalHeader(m_daily_header);
    m_daily_model = new DailyResultsModel(daily_headers(), m_daily);
    set_up_table(m_daily, m_daily_model);

    QList<HeaderGroup> groups;
    // Runs through all three loops, so the groups cover the columns without gaps: the leading
    // titles take 0 to 11, the first surcharge group 12 to 14, the second 15 to 17. The order must
    // match `daily_headers`.
    int column = 0;
    for (const QString& header : kLeadingHeaders) {
        groups.push_back(HeaderGroup{column++, 1, header, {}});
    }
    for (const auto& group : application::export_surcharge_groups()) {
        groups.push_back(HeaderGroup{column, 3, group_label(group), {"Tiempo", "%", "Valor"}});
        column += 3;
    }
    for (const QString& header : kTrailingHeaders) {
        groups.push_back(HeaderGroup{column++, 1, header, {}});
    }
    m_daily_header->set_groups(groups);
    connect(m_daily_model, &DailyResultsModel::choice_changed, this, &ResultsTables::view_mode_chosen);
}

void ResultsTables::build_summary()
{
    m_toggle = new QToolButton(this);
    m_toggle->setObjectName(QStringLiteral("resultsSummaryToggle"));
    m_toggle->setText(QStringLiteral("Resumen acumulado por empleado"));
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setCheckable(true);
    // Checked before `toggled` is connected below, so building the page starts no animation.
    m_toggle->setChecked(true);
    m_toggle->setArrowType(Qt::DownArrow);
    // The arrow is drawn at the icon size, which the style gives at 100 %: it grows with the text.
    follow_zoom_in_icon_size(m_toggle);

    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("resultsSummaryContainer"));
    auto* layout = new QVBoxLayout(m_container);
    layout->setContentsMargins(0, 0, 0, 0);
    m_summary = new ResultsTableView(m_container);
    m_summary->setObjectName(QStringLiteral("resultsSummaryTable"));
    m_summary_model = new ChoiceTableModel(summary_headers(), m_summary);
    set_up_table(m_summary, m_summary_model);
    layout->addWidget(m_summary);

    connect(m_summary_model, &ChoiceTableModel::choice_changed, this, &ResultsTables::adjustment_mode_chosen);
    // Columns sized to their contents are measured again on a reset, not when rows are added: a summary first filled
    // by adding to an empty table would keep the widths of its titles.
    connect(m_summary_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int) {
        if (first == 0) {
            m_summary->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
        }
    });
    connect(m_toggle, &QToolButton::toggled, this, &ResultsTables::toggle_summary);
}

std::vector<int> ResultsTables::daily_money_columns()
{
    return money_columns(daily_headers(),
                         {"valor base",
                          "total estimado",
                          "total recargos",
                          "valor confirmado",
                          "valor provisional",
                          "naturaleza valor"});
}

std::vector<int> ResultsTables::summary_money_columns()
{
    return money_columns(summary_headers(), {"base", "total", "recargos", "confirmado", "provisional"});
}

// Works only on its arguments and touches no widget, which is what lets a job call it off the UI
// thread. `table` and its daily texts must not be null, as both are dereferenced at once.
ResultsShown ResultsTables::prepare(std::shared_ptr<const application::ResultsTable> table,
                                    const ResultsSnapshot& before)
{
    ResultsShown shown;
    const application::ResultsDailyTexts& daily = *table->daily;
    // One flag per daily row, 0 meaning adjusted. Keys are matched rather than positions, so a row
    // keeps its loaded view even if it has moved; keys that are no longer listed simply match
    // nothing.
    shown.original.assign(daily.size(), 0);
    if (!before.original_keys.empty()) {
        for (std::size_t row = 0; row < daily.size(); ++row) {
            shown.original[row] = before.original_keys.contains(daily.key(row)) ? 1 : 0;
        }
    }
    if (before.table) {
        shown.change = application::compare_daily_texts(*before.table->daily, daily);
    }
    shown.costs_visible = before.costs_visible;
    summary_rows(*table, shown.costs_visible, shown.summary_rows, shown.summary_ids);
    // Moved last, because the lines above still read through `table`.
    shown.table = std::move(table);
    return shown;
}

ResultsSnapshot ResultsTables::snapshot() const
{
    ResultsSnapshot snapshot{m_table, m_daily_model->original_keys(), m_costs_visible};
    // After a release the daily model is empty and knows no keys; those set aside by `release` are
    // added so that the next table still opens the same rows as loaded.
    snapshot.original_keys.insert(m_released_original_keys.begin(), m_released_original_keys.end());
    return snapshot;
}

std::size_t ResultsTables::daily_rows() const
{
    return m_table->daily->size();
}

void ResultsTables::release()
{
    ResultsSnapshot before = snapshot();
    auto empty = std::make_shared<application::ResultsTable>();
    // The modes live in the table itself, so the empty one must carry them or every employee would
    // fall back to "none" in what `modes` returns.
    empty->modes = m_table->modes;
    const ResultsShown shown = prepare(std::move(empty), before);
    // Without this the snapshot would keep the old table alive through `show_table`: the trim
    // could run before its memory was free, and the last reference would then go on the UI thread.
    before.table.reset();
    m_releasing = true;
    show_table(shown);
    m_releasing = false;
    // Stored only now, because `show_table` clears this set on its way.
    m_released_original_keys = std::move(before.original_keys);
}

void ResultsTables::show_table(const ResultsShown& shown)
{
    // Read before the exchange below, while `m_table` is still the old table. Against the 32 MiB
    // margin, going from 50 to 10 MiB counts as a shrink (50 > 42), going from 40 to 10 does not.
    const std::size_t before_bytes = m_table->daily->bytes();
    m_released_original_keys.clear();
    std::shared_ptr<const application::ResultsTable> before = std::exchange(m_table, shown.table);
    const QModelIndex current = m_daily->currentIndex();
    // The key has to be taken before the model changes. `current` is a plain index, so it keeps
    // the old row and column numbers, which are used again below.
    const std::optional<std::string> key = current.isValid() ? m_daily_model->key_at(current.row()) : std::nullopt;
    m_daily_model->show(m_table->daily, shown.original, shown.change);
    // If the view still has a current cell after the change it is left alone; only a lost one is
    // looked up by key.
    if (key && !m_daily->currentIndex().isValid()) {
        if (const std::optional<int> row = m_daily_model->row_for_key(*key, current.row())) {
            m_daily->setCurrentIndex(
                m_daily_model->index(*row, std::clamp(current.column(), 0, m_daily_model->columnCount() - 1)));
        }
    }
    // The summary texts were prepared for one cost setting. If it was switched while the job ran,
    // they no longer fit and the summary is built here from the table instead.
    if (shown.costs_visible == m_costs_visible) {
        replace_keeping_current(m_summary, m_summary_model, shown.summary_rows, shown.summary_ids);
        if (m_toggle->isChecked()) {
            fit_summary_height();
        }
    } else {
        fill_summary();
    }
    // Trimming the heap while the page paints a new table stalls it: a table that shrank gives its memory back once
    // the page has been idle a moment, or at once when the tables are released.
    const bool shrank = before_bytes > m_table->daily->bytes() + kGivenBackBytes;
    // A release gives back at once and takes over an idle give-back still waiting: a second trim on the first's
    // heels would lock every arena, the UI thread's among them, for another pass.
    const bool give_back_now = m_releasing && (shrank || m_give_back->isActive());
    if (give_back_now) {
        m_give_back->stop();
    }
    // `before` is moved away, so the pool task can be the last owner and the freeing happens
    // there.
    let_go_in_background(std::move(before), give_back_now);
    if (shrank && !m_releasing) {
        // Starting a timer that already runs restarts it, so several shrinks in a row end in one
        // trim, counted from the last.
        m_give_back->start();
    }
}

void ResultsTables::show_again()
{
    // Rebuilding from `m_table` is enough, since a picked mode is never written to it.
    fill_summary();
}

void ResultsTables::set_cost_visibility(bool visible)
{
    // Set first, because `fill_summary` at the end reads it to decide on the texts.
    m_costs_visible = visible;
    for (const int column : daily_money_columns()) {
        m_daily->setColumnHidden(column, !visible);
    }
    for (const int column : summary_money_columns()) {
        m_summary->setColumnHidden(column, !visible);
    }
    m_daily_model->set_masked(!visible);
    fill_summary();
}

void ResultsTables::set_busy(bool busy)
{
    // Read when a choice is made in either table and when the give-back timer fires; setting it
    // changes nothing on screen.
    m_busy = busy;
}

QString ResultsTables::view_mode_at(int row) const
{
    // A row outside the table gives an empty string rather than a mode.
    if (row < 0 || row >= m_daily_model->rowCount()) {
        return {};
    }
    return QString::fromLatin1(m_daily_model->shows_original(row) ? DailyResultsModel::kOriginal
                                                                  : DailyResultsModel::kAdjusted);
}

void ResultsTables::fill_summary()
{
    std::vector<ChoiceTableRow> rows;
    std::vector<qint64> ids;
    summary_rows(*m_table, m_costs_visible, rows, ids);
    // Runs on the UI thread over the whole summary, unlike the rows of `prepare`, and keeps the
    // current employee and column where possible.
    replace_keeping_current(m_summary, m_summary_model, rows, ids);
    if (m_toggle->isChecked()) {
        fit_summary_height();
    }
}

void ResultsTables::view_mode_chosen(int row, const QString& value)
{
    // When idle there is nothing to do here, as this class passes no signal on for a daily choice.
    if (!m_busy) {
        return;
    }
    // While busy the choice in force stays: the row goes back to it.
    m_daily_model->set_original(row, value != QLatin1String(DailyResultsModel::kOriginal));
}

void ResultsTables::adjustment_mode_chosen(qint64 employee_id, const QString& value)
{
    // Filling again from the table held puts the mode in force back into the cell, and the owner
    // hears nothing of the pick.
    if (m_busy) {
        fill_summary();
        return;
    }
    // Trimmed and lowered so the owner gets one spelling: " Auto " is sent as "auto", and a blank
    // value as "none".
    const QString mode = value.trimmed().toLower();
    Q_EMIT adjustment_mode_requested(employee_id, mode.isEmpty() ? QStringLiteral("none") : mode);
}

void ResultsTables::fit_summary_height()
{
    // Sets a ceiling, never below 120: a hint of 90 gives 120, a hint of 300 gives 300.
    m_container->setMaximumHeight(std::max(120, m_container->sizeHint().height()));
}

void ResultsTables::toggle_summary(bool expanded)
{
    m_toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    if (m_animation) {
        m_animation->stop(); // deletes itself once stopped
    }
    // Starting from the present limit lets a toggle in mid-animation go on from where the last one
    // stopped. A container never limited has QWIDGETSIZE_MAX as its maximum, hence the cap on the
    // start value below.
    const int start = std::max({m_container->maximumHeight(), m_container->height(), 0});
    const int end = expanded ? std::max(120, m_container->sizeHint().height()) : 0;
    // Shown before the animation starts, since a hidden container would leave the growth unseen.
    if (expanded) {
        m_container->show();
    }
    m_animation = new QPropertyAnimation(m_container, "maximumHeight", this);
    m_animation->setDuration(kToggleDurationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    m_animation->setStartValue(std::min(start, QWIDGETSIZE_MAX));
    m_animation->setEndValue(end);
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        // The toggle is read when the animation ends, so the container is hidden only if it is
        // still meant to be closed. Hiding it at the start would cut the closing movement short.
        if (!m_toggle->isChecked()) {
            m_container->hide();
        }
    });
    m_animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace velmora::ui
