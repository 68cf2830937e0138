/*
 * Exercises a table model whose cells are either plain values or a choice among fixed options,
 * together with the delegate that edits those choices. Rows arrive through replace_rows with one
 * id each, and the model decides between doing nothing, inserting at the end and resetting. An
 * edit travels from the delegate's combo box through setData into the cell, then out as
 * choice_changed carrying the row's id and the new value. The tests share a fixture of two rows,
 * and count signals with spies to tell these paths apart.
 */
#include "velmora/ui/results/choice_table_model.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalSpy>
#include <QTableView>

#include "error_text.h"
#include "velmora/domain/errors.h"

namespace velmora::ui {
namespace {

const std::vector<ChoiceOption> kModes = {
    {"adjusted", "Ajustado", "Valores con ajustes aprobados"},
    {"original", "Original", ""},
};

// The value is not checked against the options, so a cell can hold one that matches none, such as
// "legacy".
ChoiceCell mode_cell(const QString& value)
{
    return ChoiceCell{value, kModes};
}

// The summary table: a mode choice and a plain name per employee.
class ChoiceTableModelTest : public testing::Test
{
protected:
    // The first fill of an empty model counts as a change, hence the true result. EXPECT is used
    // because ASSERT cannot return from a constructor.
    ChoiceTableModelTest()
    {
        m_rows = {{mode_cell("original"), QVariant("José Pérez")}, {mode_cell("adjusted"), QVariant("Ana Ruiz")}};
        m_ids = {7, 8};
        EXPECT_TRUE(m_model.replace_rows(m_rows, m_ids));
    }

    ChoiceTableModel m_model{{"Modo", "Empleado"}};
    std::vector<ChoiceTableRow> m_rows;
    // Runs parallel to m_rows: row 0 has id 7 and row 1 has id 8.
    std::vector<qint64> m_ids;
};

TEST_F(ChoiceTableModelTest, ChoiceCellsShowLabelsAndTooltips)
{
    struct Case
    {
        const char* name;
        QModelIndex index;
        QVariant display;
        QVariant edit;
        QVariant tooltip;
    };
    // Comes before the cases are built, since index(2, 0) is valid only once a third row exists.
    m_model.replace_rows({{mode_cell("original"), QVariant("José Pérez")},
                          {mode_cell("adjusted"), QVariant(42)},
                          {mode_cell("legacy"), QVariant()}},
                         {7, 8, 9});
    // The tooltip of a choice falls back in steps: the option's own text, then its label, then the
    // raw value when no option matches. Plain cells have none.
    const Case cases[] = {
        {"option without tooltip gives its label", m_model.index(0, 0), "Original", "original", "Original"},
        {"option tooltip", m_model.index(1, 0), "Ajustado", "adjusted", "Valores con ajustes aprobados"},
        {"value matching no option", m_model.index(2, 0), "legacy", "legacy", "legacy"},
        {"plain text", m_model.index(0, 1), "José Pérez", "José Pérez", QVariant()},
        {"plain number", m_model.index(1, 1), "42", "42", QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.index.data(Qt::DisplayRole), c.display);
        EXPECT_EQ(c.index.data(Qt::EditRole), c.edit);
        EXPECT_EQ(c.index.data(Qt::ToolTipRole), c.tooltip);
        EXPECT_EQ(c.index.data(Qt::TextAlignmentRole).toInt(), static_cast<int>(Qt::AlignVCenter | Qt::AlignLeft));
    }
    EXPECT_TRUE(m_model.flags(m_model.index(0, 0)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(m_model.flags(m_model.index(0, 1)).testFlag(Qt::ItemIsEditable));
    // Row 5 is out of range, so index() gives an invalid index and its data is an empty QVariant.
    EXPECT_FALSE(m_model.index(5, 0).data().isValid());
}

TEST_F(ChoiceTableModelTest, AcceptedChoiceIsStoredLowerCaseAndAnnounced)
{
    QSignalSpy changed(&m_model, &QAbstractItemModel::dataChanged);
    QSignalSpy chosen(&m_model, &ChoiceTableModel::choice_changed);
    // Case and the trailing space are ignored when matching, and the option's own spelling is what
    // gets stored.
    EXPECT_TRUE(m_model.setData(m_model.index(0, 0), "ADJUSTED ", Qt::EditRole));
    EXPECT_EQ(m_model.index(0, 0).data(Qt::EditRole).toString(), "adjusted");
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 7);
    EXPECT_EQ(chosen.at(0).at(1).toString(), "adjusted");

    struct Case
    {
        const char* name;
        QModelIndex index;
        QVariant value;
        int role;
        bool accepted;
    };
    // Choosing the value already held succeeds but is not announced; the other cases are refused.
    const Case cases[] = {
        {"the value it already has", m_model.index(1, 0), "Adjusted", Qt::EditRole, true},
        {"no option of the cell", m_model.index(1, 0), "estimated", Qt::EditRole, false},
        {"display role", m_model.index(1, 0), "original", Qt::DisplayRole, false},
        {"plain cell", m_model.index(1, 1), "original", Qt::EditRole, false},
        {"invalid index", QModelIndex(), "original", Qt::EditRole, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_model.setData(c.index, c.value, c.role), c.accepted);
    }
    // Both counts still come from the first edit, so neither the repeated value nor a refused one
    // emitted anything.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(m_model.index(1, 0).data(Qt::EditRole).toString(), "adjusted");
}

// A summary that grows as its load goes on: rows after the ones shown are inserted, so the view keeps its place;
// any other change resets the model.
TEST_F(ChoiceTableModelTest, RowsAddedAfterUnchangedOnesAreInsertedInsteadOfAReset)
{
    const ChoiceTableRow luis{mode_cell("original"), QVariant("Luis Gómez")};
    // A copy with only the name in row 0 altered, which is enough to rule out an insertion.
    auto first_changed = m_rows;
    first_changed[0][1] = QVariant("José Pérez Díaz");
    struct Case
    {
        const char* name;
        std::vector<ChoiceTableRow> rows;
        std::vector<qint64> ids;
        int inserted_first; // -1: a reset instead
        int inserted_last;
    };
    // The fixture has two rows, so new ones start at row 2; two more give the inclusive range 2 to
    // 3. The ids count as part of a row: changing 8 to 6 forces a reset though the cells are
    // equal.
    const Case cases[] = {
        {"one row more", {m_rows[0], m_rows[1], luis}, {7, 8, 9}, 2, 2},
        {"two rows more", {m_rows[0], m_rows[1], luis, luis}, {7, 8, 9, 10}, 2, 3},
        {"an earlier row changed", {first_changed[0], m_rows[1], luis}, {7, 8, 9}, -1, -1},
        {"an earlier id changed", {m_rows[0], m_rows[1], luis}, {7, 6, 9}, -1, -1},
        {"rows fewer", {m_rows[0]}, {7}, -1, -1},
    };
    for (const Case& c : cases) {
        // Each case starts again from the fixture rows. The result is ignored because the first
        // pass finds them already in place, while later passes have to put them back.
        SCOPED_TRACE(c.name);
        (void)m_model.replace_rows(m_rows, m_ids);
        ASSERT_EQ(m_model.rowCount(), 2);
        // The spies are created after the rows are restored, so signals from that step are not
        // counted.
        QSignalSpy resets(&m_model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&m_model, &QAbstractItemModel::rowsInserted);
        EXPECT_TRUE(m_model.replace_rows(c.rows, c.ids));
        if (c.inserted_first < 0) {
            EXPECT_EQ(resets.count(), 1);
            EXPECT_EQ(inserted.count(), 0);
        } else {
            EXPECT_EQ(resets.count(), 0);
            // Added rows arrive in a single signal, even when there are two. Its arguments are the
            // parent, the first row and the last row.
            ASSERT_EQ(inserted.count(), 1);
            EXPECT_EQ(inserted[0].at(1).toInt(), c.inserted_first);
            EXPECT_EQ(inserted[0].at(2).toInt(), c.inserted_last);
        }
        ASSERT_EQ(m_model.rowCount(), static_cast<int>(c.rows.size()));
        // Whichever path was taken, the model must end up with the same ids and names as the
        // input.
        for (std::size_t row = 0; row < c.rows.size(); ++row) {
            EXPECT_EQ(m_model.id_at(static_cast<int>(row)), c.ids[row]);
            EXPECT_EQ(m_model.index(static_cast<int>(row), 1).data(), std::get<QVariant>(c.rows[row][1]));
        }
    }
}

TEST_F(ChoiceTableModelTest, ReplacingRowsResetsOnlyOnChange)
{
    QSignalSpy resets(&m_model, &QAbstractItemModel::modelReset);
    // Equal rows and ids return false and emit nothing.
    EXPECT_FALSE(m_model.replace_rows(m_rows, m_ids));
    EXPECT_EQ(resets.count(), 0);

    auto changed = m_rows;
    changed[1][1] = QVariant("Ana María Ruiz");
    EXPECT_TRUE(m_model.replace_rows(changed, m_ids));
    EXPECT_EQ(resets.count(), 1);

    // Three rows with two ids are rejected, and so is a row of one cell in a model of two columns.
    EXPECT_EQ(test::message_of<domain::ValueError>([&] {
                  (void)m_model.replace_rows({m_rows[0], m_rows[1], m_rows[0]}, {7, 8});
              }),
              "Cada fila de tabla requiere una identidad estable");
    EXPECT_EQ(test::message_of<domain::ValueError>([&] { (void)m_model.replace_rows({{mode_cell("x")}}, {7}); }),
              "La fila no coincide con las columnas del modelo");
    // Both bad inputs throw before the model is touched: the rows from the last good call remain
    // and no further reset is seen.
    EXPECT_EQ(m_model.rowCount(), 2);
    EXPECT_EQ(m_model.index(1, 1).data().toString(), "Ana María Ruiz");
    EXPECT_EQ(resets.count(), 1);
}

TEST_F(ChoiceTableModelTest, FindsRowsById)
{
    // Ids may repeat. With 7, 8, 8 the lookup returns the first match, row 1, while row 2 still
    // reports 8 as its id.
    ASSERT_TRUE(m_model.replace_rows({m_rows[0], m_rows[1], m_rows[0]}, {7, 8, 8}));
    EXPECT_EQ(m_model.row_for_id(8), 1);
    EXPECT_FALSE(m_model.row_for_id(9));
    // Rows just outside either end give an empty result instead of an error.
    EXPECT_FALSE(m_model.id_at(-1));
    EXPECT_FALSE(m_model.id_at(m_model.rowCount()));
    EXPECT_EQ(m_model.id_at(2), 8);

    // A choice is announced with the id of its row.
    QSignalSpy chosen(&m_model, &ChoiceTableModel::choice_changed);
    ASSERT_TRUE(m_model.setData(m_model.index(2, 0), "adjusted", Qt::EditRole));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<qint64>(), 8);
}

TEST_F(ChoiceTableModelTest, DelegateEditsChoicesWithACombo)
{
    QTableView view;
    view.setModel(&m_model);
    ChoiceTableDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 120, 40);

    // A plain cell gets no editor, in line with its missing editable flag.
    EXPECT_EQ(delegate.createEditor(&view, option, m_model.index(0, 1)), nullptr);
    // The view is the editor's parent, but the pointer is destroyed first and a deleted widget
    // leaves its parent, so it is freed once.
    std::unique_ptr<QWidget> editor(delegate.createEditor(&view, option, m_model.index(0, 0)));
    auto* combo = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->objectName(), "resultsChoiceEditor");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "Ajustado");
    EXPECT_EQ(combo->itemData(0, Qt::ToolTipRole).toString(), "Valores con ajustes aprobados");
    // Unlike the closed cell, a list item does not fall back to its label when the option has no
    // tooltip.
    EXPECT_FALSE(combo->itemData(1, Qt::ToolTipRole).isValid());

    delegate.setEditorData(combo, m_model.index(0, 0));
    EXPECT_EQ(combo->currentData().toString(), "original");
    delegate.updateEditorGeometry(combo, option, m_model.index(0, 0));
    // The editor is inset by 3 pixels on each side: 120 - 6 = 114 wide and 40 - 6 = 34 high.
    EXPECT_EQ(combo->geometry(), QRect(3, 3, 114, 34));

    QSignalSpy chosen(&m_model, &ChoiceTableModel::choice_changed);
    combo->setCurrentIndex(0);
    // Moving the combo to item 0 does not reach the model by itself; this call writes the selected
    // value to it.
    delegate.setModelData(combo, &m_model, m_model.index(0, 0));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(1).toString(), "adjusted");
}

// The closed cells are drawn as the style sheet draws combo boxes, and the column makes room for what that style
// keeps around the text: a wider arrow area widens the cell, and the longest option fits whatever is chosen.
TEST_F(ChoiceTableModelTest, ClosedChoicesAreSizedByTheStyledComboBox)
{
    QTableView view;
    view.setModel(&m_model);
    // A view does not take ownership of its delegates, so the parent given here is what deletes
    // it.
    auto* delegate = new ChoiceTableDelegate(&view);
    view.setItemDelegateForColumn(0, delegate);
    QStyleOptionViewItem option;
    // The style sheet is set on this view, so the option has to name it for the size to follow
    // that style.
    option.widget = &view;
    option.rect = QRect(0, 0, 120, 40);
    const auto width_with = [&](const QString& style_sheet) {
        view.setStyleSheet(style_sheet);
        return delegate->sizeHint(option, m_model.index(0, 0)).width();
    };
    const int narrow = width_with(QStringLiteral("QComboBox { padding: 2px; }"));
    const int wide = width_with(QStringLiteral("QComboBox { padding: 2px 60px 2px 2px; }"));
    // The right padding grows from 2 to 60 pixels, 58 more; asking for 50 leaves some slack for
    // the style.
    EXPECT_GE(wide - narrow, 50);
    // "Original" is chosen in row 0 and "Ajustado" is as long: both rows ask the same width.
    EXPECT_EQ(delegate->sizeHint(option, m_model.index(0, 0)).width(),
              delegate->sizeHint(option, m_model.index(1, 0)).width());
    EXPECT_GE(narrow, view.fontMetrics().horizontalAdvance(QStringLiteral("Ajustado")) + 8);
}

} // namespace
} // namespace velmora::ui
