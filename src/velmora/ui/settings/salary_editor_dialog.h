#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QDialog>
#include <QString>

#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/settings/settings_centre_types.h"

class QLabel;
class QLineEdit;
class QTableView;

namespace velmora::ui {

using SalaryModel = RecordsTableModel<SalaryEmployee>;

/// "COP 1.750.905", "$1,750,905" and "1750905" read 1750905; every character but the digits is dropped once "COP"
/// and "$" are gone, so there is no decimal part. None for a text without digits. A text whose last separator is
/// followed by one or two digits ("1750905,50") is refused rather than read as a hundredfold amount.
std::optional<std::int64_t> parse_cop_amount(const QString& text);
/// "COP " and the whole pesos (halves to even) grouped by "."; a value that is not a number counts as 0.
QString format_cop_amount(double amount);

/// "Salario por empleado": the employees with their monthly salary; edits a copy of the custom salaries and hands it
/// back through `edited_values`. Stores nothing.
class EmployeeSalaryEditorDialog : public QDialog
{
    Q_OBJECT

public:
    EmployeeSalaryEditorDialog(std::vector<SalaryEmployee> rows,
                               std::map<std::int64_t, double> salary_values,
                               double fallback_salary,
                               QWidget* parent = nullptr);

    std::map<std::int64_t, double> edited_values() const
    {
        return m_values;
    }
    QLineEdit* filter_field() const
    {
        return m_filter;
    }
    QTableView* table() const
    {
        return m_table;
    }
    SalaryModel* model() const
    {
        return m_model;
    }
    QLabel* summary() const
    {
        return m_summary;
    }
    /// What a committed edit of the row's salary cell does.
    void on_salary_edited(int row, int column, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply_filter();
    void refresh_summary();
    QString salary_text(std::int64_t id) const;
    RecordRow salary_cells(const SalaryEmployee& employee) const;

    std::vector<SalaryEmployee> m_rows;
    std::map<std::int64_t, double> m_values;
    double m_fallback;
    QLineEdit* m_filter = nullptr;
    QTableView* m_table = nullptr;
    SalaryModel* m_model = nullptr;
    QLabel* m_summary = nullptr;
};

} // namespace velmora::ui
