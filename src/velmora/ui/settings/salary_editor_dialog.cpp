/*
 * Turns peso amounts into text and back, and lets a user edit monthly salaries per employee in a
 * filterable table. The full employee list stays fixed while the custom amounts live in a map
 * keyed by employee id; an id missing from the map shows the fallback salary. A committed cell
 * travels from the delegate through the model's edit signal to a handler that parses it, changes
 * the map and rewrites the cell. Filtering only rebuilds the visible rows from that list and map,
 * so edits outlast it. The map changes on each edit and is not rolled back on rejection, so a
 * caller has to look at the dialog's result before using it.
 */
#include "velmora/ui/settings/salary_editor_dialog.h"

#include <cmath>
#include <utility>

#include <QDialogButtonBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/common/search_text.h"

namespace velmora::ui {

namespace {

/// The salary cell's editor: a right-aligned line with the whole shown text selected, so typing replaces it.
class SalaryAmountDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Without a filled background the cell's painted text would show through behind the
        // editor.
        editor->setAutoFillBackground(true);
        editor->setClearButtonEnabled(false);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The shown text, such as "COP 1.750.905", is loaded with its prefix and dots;
        // parse_cop_amount strips both, so an unchanged text reads back as the same amount.
        auto* line = static_cast<QLineEdit*>(editor);
        line->setText(index.data(Qt::DisplayRole).toString());
        line->selectAll();
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // The raw text is passed on unchecked; parsing and refusal happen in on_salary_edited,
        // which also restores the cell.
        model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        editor->setGeometry(option.rect.adjusted(2, 2, -2, -2));
    }
};

} // namespace

std::optional<std::int64_t> parse_cop_amount(const QString& text)
{
    QString clean = text.trimmed();
    if (clean.isEmpty()) {
        return std::nullopt;
    }
    // Upper-casing first lets "cop" match too. The second trim removes the space left in " 500"
    // after "COP 500" loses its prefix, and a lone "COP" ends up empty.
    clean = clean.toUpper().remove(QStringLiteral("COP")).remove(QLatin1Char('$')).trimmed();
    if (clean.isEmpty()) {
        return std::nullopt;
    }
    // A decimal part would otherwise be read as more pesos: "1750905,50" is refused, not 175090550.
    const qsizetype separator = std::max(clean.lastIndexOf(QLatin1Char(',')), clean.lastIndexOf(QLatin1Char('.')));
    // Only the last separator is judged: "$1,750,905" has the tail "905" and passes, since three
    // digits count as a thousands group. By the same rule "1750905,500" reads as 1750905500.
    if (separator >= 0) {
        const QString tail = clean.mid(separator + 1).trimmed();
        // An empty tail is not a decimal part, so "1750905," is still accepted as 1750905.
        bool digits_only = !tail.isEmpty();
        for (const QChar c : tail) {
            digits_only = digits_only && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }
        if (digits_only && tail.size() <= 2) {
            return std::nullopt;
        }
    }
    QString digits;
    for (const QChar c : clean) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
        }
    }
    // Fifteen digits fit a 64-bit integer without overflow and also stay exact in the double that
    // the salary map stores.
    if (digits.isEmpty() || digits.size() > 15) {
        return std::nullopt;
    }
    return digits.toLongLong();
}

QString format_cop_amount(double amount)
{
    // Infinity and NaN become 0 here because converting them to an integer below would be
    // undefined.
    const double whole = std::isfinite(amount) ? std::nearbyint(amount) : 0.0;
    const QString digits = QString::number(static_cast<long long>(std::fabs(whole)));
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A dot goes in wherever the digits still to come form whole groups of three: for the
        // seven digits of 1750905 that is at i = 1 (six left) and i = 4 (three left), giving
        // 1.750.905.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped.append(QLatin1Char('.'));
        }
        grouped.append(digits.at(i));
    }
    // The sign is taken from the rounded value, so -0.4 shows as "COP 0" and not with a minus.
    return QStringLiteral("COP ") + (whole < 0 ? QStringLiteral("-") : QString()) + grouped;
}

EmployeeSalaryEditorDialog::EmployeeSalaryEditorDialog(std::vector<SalaryEmployee> rows,
                                                       std::map<std::int64_t, double> salary_values,
                                                       double fallback_salary,
                                                       QWidget* parent)
    : QDialog(parent)
    , m_rows(std::move(rows))
    , m_values(std::move(salary_values))
    , m_fallback(fallback_salary)
{
    setObjectName(QStringLiteral("employeeSalaryEditorDialog"));
    setWindowTitle(QStringLiteral("Salario por empleado"));
    setModal(true);
    resize(740, 520);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 10, 12, 10);
    root->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Ver y editar salario por empleado"), this);
    title->setObjectName(QStringLiteral("appearanceSectionTitle"));
    root->addWidget(title);

    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("employeeSalaryFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Filtrar por nombre o codigo..."));
    m_filter->setToolTip(QStringLiteral("Buscar empleado"));
    root->addWidget(m_filter);

    // The model builds its cells through salary_cells, which reads m_values and m_fallback, so a
    // rebuilt row shows the current amounts. It starts without rows; apply_filter supplies them.
    m_model = new SalaryModel(
        {QStringLiteral("Empleado"), QStringLiteral("Salario mensual (COP)")},
        [this](const SalaryEmployee& employee) { return salary_cells(employee); },
        [](const SalaryEmployee& employee) { return employee.id; },
        this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("appearanceEmployeeSalaryTable"));
    m_table->setModel(m_model);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Typing over a selected row is not among the triggers, so a stray key does not open the
    // editor.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed);
    // A view does not take ownership of its delegate; the table is made its parent so that it is
    // deleted with it.
    m_table->setItemDelegateForColumn(1, new SalaryAmountDelegate(m_table));
    // A long name is elided (its tooltip holds it whole) rather than wrapped: wrapped in a column not laid out yet,
    // it would make each one-line row several lines tall.
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    m_table->setColumnWidth(1, 240);
    root->addWidget(m_table, 1);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("appearanceHelperText"));
    root->addWidget(m_summary);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aplicar"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    // With auto-default off, Cancel does not take over the Enter key from "Aplicar" when it gets
    // the focus.
    buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
    root->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_filter, &QLineEdit::textChanged, this, &EmployeeSalaryEditorDialog::apply_filter);
    connect(m_model, &SalaryModel::cell_edited, this, [this](int row, int column, const QString& text) {
        on_salary_edited(row, column, text);
    });

    // The first fill has to come after the table, model and summary label exist, because
    // apply_filter uses all three.
    apply_filter();
    // A new zoom changes the line height the rows were measured in.
    m_table->installEventFilter(this);
    enable_dialog_responsive_layout(this, root, {1, QSize(520, 320), true});
}

QString EmployeeSalaryEditorDialog::salary_text(std::int64_t id) const
{
    // An entry in the map wins even when it equals the fallback.
    const auto found = m_values.find(id);
    return format_cop_amount(found != m_values.end() ? found->second : m_fallback);
}

RecordRow EmployeeSalaryEditorDialog::salary_cells(const SalaryEmployee& employee) const
{
    const QString name = employee.full_name.trimmed();
    const QString code = employee.employee_code.trimmed();
    RecordCell label;
    // The two-argument form of arg substitutes both at once, so a "%2" inside a name is not
    // replaced by the code.
    label.text = code.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, code);
    label.tooltip = label.text;
    RecordCell salary;
    salary.text = salary_text(employee.id);
    salary.tooltip = QStringLiteral("Editar salario mensual en COP");
    salary.user_data = QString::number(employee.id);
    salary.editable = true;
    salary.alignment = Qt::AlignRight | Qt::AlignVCenter;
    return {label, salary};
}

void EmployeeSalaryEditorDialog::apply_filter()
{
    const QString query = m_filter->text().trimmed();
    std::vector<SalaryEmployee> shown;
    for (const SalaryEmployee& employee : m_rows) {
        if (query_matches_text(query, QStringList{employee.full_name.trimmed(), employee.employee_code.trimmed()})) {
            shown.push_back(employee);
        }
    }
    // Row numbers now refer to the filtered list and not to m_rows, which is why edits are
    // resolved by employee id.
    m_model->replace_rows(std::move(shown));
    m_table->resizeRowsToContents();
    // Restores a usable width if the user has dragged the salary column below 220 px; wider
    // settings are kept.
    if (m_table->columnWidth(1) < 220) {
        m_table->setColumnWidth(1, 220);
    }
    refresh_summary();
}

void EmployeeSalaryEditorDialog::on_salary_edited(int row, int column, const QString& text)
{
    if (column != 1) {
        return;
    }
    const std::optional<std::int64_t> employee_id = m_model->id_at(row);
    if (!employee_id) {
        return;
    }
    const std::int64_t id = *employee_id;
    // Clearing the cell removes the custom salary, so the employee falls back to the general
    // amount. Text that does not parse, or an amount of 0, leaves the map alone: with 1750905
    // stored, typing "abc" brings back "COP 1.750.905". Entering the fallback amount itself still
    // creates a custom entry.
    if (text.trimmed().isEmpty()) {
        m_values.erase(id);
    } else if (const auto amount = parse_cop_amount(text); amount && *amount > 0) {
        m_values[id] = static_cast<double>(*amount);
    }
    // Every branch rewrites the cell: the new amount, the fallback, or the amount it had.
    const QString shown = salary_text(id);
    m_model->update_cell(row, 1, [&shown](RecordCell& cell) { cell.text = shown; });
    refresh_summary();
}

void EmployeeSalaryEditorDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The salary column starts at 240 px, or wider when the zoomed header needs it.
    const int header = m_table->horizontalHeader()->sectionSizeHint(1);
    // Only ever widens, so a column the user made broader keeps its width when the dialog is shown
    // again.
    if (m_table->columnWidth(1) < header) {
        m_table->setColumnWidth(1, header);
    }
}

bool EmployeeSalaryEditorDialog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == m_table && (type == QEvent::FontChange || type == QEvent::StyleChange)) {
        m_table->resizeRowsToContents();
    }
    // The table's event is observed and not consumed; the base class decides whether it goes on.
    return QDialog::eventFilter(watched, event);
}

void EmployeeSalaryEditorDialog::refresh_summary()
{
    // The first number counts the full list, so it does not move with the filter; the second
    // counts map entries and follows each edit that adds or removes one.
    m_summary->setText(QStringLiteral("Empleados listados: %1 | Salarios personalizados: %2")
                           .arg(m_rows.size())
                           .arg(m_values.size()));
}

} // namespace velmora::ui
