/*
 * Checks how peso amounts are read and written, and how the per-employee salary dialog handles
 * edits, filtering and row height. Edits go through the table model's setData as typed text, and
 * the tests read the outcome from the cells, the summary line and edited_values. The last test
 * shows a real window, since row positions need a finished layout.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/settings/salary_editor_dialog.h"

namespace velmora::ui {
namespace {

TEST(SalaryEditorTest, PesoTextsReadAsWholePesosAndAmbiguousDecimalsAreRefused)
{
    struct Case
    {
        const char* text;
        std::optional<std::int64_t> amount;
    };
    // Dots or commas are taken as separators when they split off groups of three digits, so
    // 1.750.905 and 1,750,905 both give 1750905, while 1750905,50 gives nothing instead of being
    // read as 175090550. Zero is a valid amount here, although the dialog refuses it as a salary.
    const Case cases[] = {
        {"COP 1.750.905", 1750905},
        {"$1,750,905", 1750905},
        {"1750905", 1750905},
        {" cop 2.000.000 ", 2000000},
        {"abc", std::nullopt},
        {"COP", std::nullopt},
        {"", std::nullopt},
        {"1750905,50", std::nullopt},
        {"1750905.5", std::nullopt},
        {"0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_cop_amount(QString::fromUtf8(c.text)), c.amount);
    }
    EXPECT_EQ(format_cop_amount(1750905), QStringLiteral("COP 1.750.905"));
    // Halves go to the even neighbour: 2.5 becomes 2 and 1234567.5 becomes 1234568. NaN is written
    // as zero.
    EXPECT_EQ(format_cop_amount(2.5), QStringLiteral("COP 2"));
    EXPECT_EQ(format_cop_amount(1234567.5), QStringLiteral("COP 1.234.568"));
    EXPECT_EQ(format_cop_amount(std::nan("")), QStringLiteral("COP 0"));
}

// Employee 2 has a custom salary and the others fall back on the default of 1750905. The custom
// entry for id 99 has no employee in the list, and employee 3 has no code, so that name stands
// alone in its cell.
class SalaryEditorDialogTest : public testing::Test
{
protected:
    SalaryEditorDialogTest()
        : m_dialog({{1, QStringLiteral("José Álvarez"), QStringLiteral("E-001"), true},
                    {2, QStringLiteral("Marta Ruiz"), QStringLiteral("E-002"), true},
                    {3, QStringLiteral("Luis Peña"), QString(), false}},
                   {{2, 2000000.0}, {99, 3000000.0}},
                   1750905.0)
    {}

    QString salary_cell(int row) const
    {
        return m_dialog.model()->cell_at(row, 1)->text;
    }
    // The id has to be among the rows the filter lets through, since the result is dereferenced
    // directly.
    int row_of(std::int64_t id) const
    {
        return *m_dialog.model()->row_for_id(id);
    }
    void edit(std::int64_t id, const QString& text)
    {
        m_dialog.model()->setData(m_dialog.model()->index(row_of(id), 1), text, Qt::EditRole);
    }

    EmployeeSalaryEditorDialog m_dialog;
};

TEST_F(SalaryEditorDialogTest, EditsChangeOnlyTheWorkingCopyAndBadTextRestoresTheAmount)
{
    EXPECT_EQ(m_dialog.windowTitle(), QStringLiteral("Salario por empleado"));
    EXPECT_EQ(m_dialog.model()->cell_at(0, 0)->text, QStringLiteral("José Álvarez (E-001)"));
    EXPECT_EQ(m_dialog.model()->cell_at(2, 0)->text, QStringLiteral("Luis Peña"));
    EXPECT_EQ(salary_cell(0), QStringLiteral("COP 1.750.905"));
    EXPECT_EQ(salary_cell(1), QStringLiteral("COP 2.000.000"));
    // The two custom salaries are those of ids 2 and 99; the second counts although it has no row.
    EXPECT_EQ(m_dialog.summary()->text(), QStringLiteral("Empleados listados: 3 | Salarios personalizados: 2"));

    for (const char* bad : {"abc", "COP", "0", "1750905,50"}) {
        SCOPED_TRACE(bad);
        edit(2, QString::fromUtf8(bad));
        EXPECT_EQ(salary_cell(row_of(2)), QStringLiteral("COP 2.000.000"));
        EXPECT_EQ(m_dialog.edited_values().at(2), 2000000.0);
    }

    // The amount equals the default, yet it is kept as a custom salary, which raises the count
    // from 2 to 3.
    edit(1, QStringLiteral("$1,750,905"));
    EXPECT_EQ(m_dialog.edited_values().at(1), 1750905.0);
    EXPECT_EQ(m_dialog.summary()->text(), QStringLiteral("Empleados listados: 3 | Salarios personalizados: 3"));

    // Clearing a cell takes the custom salary away.
    edit(2, QStringLiteral("  "));
    EXPECT_FALSE(m_dialog.edited_values().contains(2));
    EXPECT_EQ(salary_cell(row_of(2)), QStringLiteral("COP 1.750.905"));
}

TEST_F(SalaryEditorDialogTest, TheFilterMatchesWithoutAccentsKeepsEditsAndLeavesTheCountsAlone)
{
    edit(1, QStringLiteral("2.500.000"));
    // The words are matched separately and regardless of case: marta e-002 is no continuous part
    // of Marta Ruiz (E-002).
    m_dialog.filter_field()->setText(QStringLiteral("marta e-002"));
    ASSERT_EQ(m_dialog.model()->rowCount(), 1);
    EXPECT_EQ(m_dialog.model()->cell_at(0, 0)->text, QStringLiteral("Marta Ruiz (E-002)"));
    EXPECT_EQ(m_dialog.summary()->text(), QStringLiteral("Empleados listados: 3 | Salarios personalizados: 3"));

    m_dialog.filter_field()->setText(QStringLiteral("jose alvarez"));
    ASSERT_EQ(m_dialog.model()->rowCount(), 1);
    // Employee 1 was filtered out in between and still has the edited amount.
    EXPECT_EQ(salary_cell(0), QStringLiteral("COP 2.500.000"));
}

// One-line rows stay one line high whatever the zoom, so the dialog's starting size shows all five.
TEST(SalaryEditorRowsTest, FiveOneLineRowsShowAtTheStartingSizeAtEveryZoom)
{
    // The application font is shared by the whole test process, so it is put back at the end.
    const QFont before = QApplication::font();
    for (const int zoom : {100, 170}) {
        SCOPED_TRACE(zoom);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10.0 * zoom / 100.0);
        QApplication::setFont(font);
        EmployeeSalaryEditorDialog dialog({{1, QStringLiteral("María Fernanda Castañeda Villamizar"), "E-001", true},
                                           {2, QStringLiteral("Carlos Andrés Peña Ortiz"), "E-002", true},
                                           {3, QStringLiteral("Diana Suárez"), "E-003", true},
                                           {4, QStringLiteral("Jorge Iván Castaño Restrepo"), "E-004", true},
                                           {5, QStringLiteral("Luisa Fernanda Gil"), "E-005", false}},
                                          {},
                                          1750905.0);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QApplication::processEvents();
        const QTableView* table = dialog.table();
        const int line = QFontMetrics(table->font()).height();
        for (int row = 0; row < 5; ++row) {
            SCOPED_TRACE(row);
            // Two line heights leave room for padding but not for a wrapped second line with its
            // padding. The next check puts the bottom edge of the row inside the viewport, so no
            // scrolling is needed.
            EXPECT_LE(table->rowHeight(row), 2 * line);
            EXPECT_LE(table->rowViewportPosition(row) + table->rowHeight(row), table->viewport()->height());
        }
    }
    QApplication::setFont(before);
}

} // namespace
} // namespace velmora::ui
