/*
 * Checks a table model that turns typed rows into cells and finds them again by identity, along
 * with the text matching used for searches. Rows go in through replace_rows, whose result says
 * whether the content differed, and signal spies confirm that views are disturbed only then.
 * Sorting, editing and role lookups are then read back through the ordinary Qt model interface,
 * with checks that rows, identities and cells stay together.
 */
#include "velmora/ui/common/records_table_model.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QPixmap>
#include <QSignalSpy>
#include <QTime>

#include "error_text.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/common/search_text.h"

namespace velmora::ui {
namespace {

using testing::ElementsAre;

// Without a sort value the variant stays invalid, and the cell then sorts by its text.
RecordCell text_cell(const QString& text, const QVariant& sort_value = {})
{
    RecordCell cell;
    cell.text = text;
    cell.sort_value = sort_value;
    return cell;
}

// A typed row: what the two cells show, plus a salary no cell shows.
struct Person
{
    int id = 0;
    QString name;
    QString code;
    QVariant sort_value{};
    QString tooltip{};
    std::optional<QColor> icon_fill{};
    int salary = 0;

    // Compares every field, salary included, which is how the model can notice a change that no
    // cell shows.
    bool operator==(const Person&) const = default;
};

// Builds one cell for each of the two headers in people_model. The salary is left out on purpose
// of the cells, so only comparing the Person itself reveals a change to it.
RecordRow person_cells(const Person& person)
{
    RecordCell name = text_cell(person.name, person.sort_value);
    name.tooltip = person.tooltip;
    RecordCell code = text_cell(person.code);
    if (person.icon_fill) {
        // A QPixmap needs a running QGuiApplication, so the test program must have created one by
        // now.
        QPixmap fill(8, 8);
        fill.fill(*person.icon_fill);
        code.icon = QIcon(fill);
    }
    return {name, code};
}

using PeopleModel = RecordsTableModel<Person, int>;

// The parent owns the returned model; callers keep a reference and must not delete it.
PeopleModel* people_model(QObject* parent)
{
    return new PeopleModel(
        {"Nombre", "Código"}, person_cells, [](const Person& person) { return person.id; }, parent);
}

// A model holding José (7), Ana (8) and Luis (9), with change spies.
class RecordsTableModelTest : public testing::Test
{
protected:
    // The spies are members and already listen when this body runs, so what the first fill emitted
    // is cleared and each test counts from zero.
    RecordsTableModelTest()
    {
        m_people = {{7, "José Pérez", "E-7"}, {8, "Ana Ruiz", "E-8"}, {9, "Luis Gil", "E-9"}};
        EXPECT_TRUE(m_model.replace_rows(m_people));
        m_resets.clear();
        m_layouts.clear();
    }

    std::vector<QString> names() const
    {
        std::vector<QString> texts;
        for (int row = 0; row < m_model.rowCount(); ++row) {
            texts.push_back(m_model.index(row, 0).data().toString());
        }
        return texts;
    }

    // The declaration order matters: the owner must exist before the model becomes its child, and
    // it must outlive the spies that watch that model.
    QObject m_owner;
    PeopleModel& m_model = *people_model(&m_owner);
    QSignalSpy m_resets{&m_model, &QAbstractItemModel::modelReset};
    QSignalSpy m_layouts{&m_model, &QAbstractItemModel::layoutChanged};
    std::vector<Person> m_people;
};

TEST_F(RecordsTableModelTest, UnchangedContentLeavesTheModelUntouched)
{
    EXPECT_FALSE(m_model.replace_rows(m_people));
    EXPECT_EQ(m_resets.count(), 0);

    // The same rows in another order keep the model's order, also after a user's sort.
    m_model.sort(0, Qt::AscendingOrder);
    ASSERT_THAT(names(), ElementsAre("Ana Ruiz", "José Pérez", "Luis Gil"));
    // The rows arrive as 9, 8, 7 while the sorted model stands at 8, 7, 9. They are paired by
    // identity, so position alone is no difference.
    EXPECT_FALSE(m_model.replace_rows({m_people[2], m_people[1], m_people[0]}));
    EXPECT_THAT(names(), ElementsAre("Ana Ruiz", "José Pérez", "Luis Gil"));
    EXPECT_EQ(m_model.row_at(1)->id, 7) << "rows stay with their cells";
    EXPECT_EQ(m_resets.count(), 0);
}

// Each case changes one thing in a copy of the rows and expects replace_rows to return true with
// exactly one reset.
TEST_F(RecordsTableModelTest, AnyDifferenceResetsOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(std::vector<Person>&)> change;
    };
    const Case cases[] = {
        {"tooltip",
         [](auto& people) {
             people[1].tooltip = "Otra";
         }},
        {"icon",
         [](auto& people) {
             people[0].icon_fill = QColor(Qt::red);
         }},
        {"value no cell shows",
         [](auto& people) {
             people[2].salary = 10;
         }},
        {"another identity",
         [](auto& people) {
             people[0].id = 70;
         }},
        {"two rows of one identity",
         [](auto& people) {
             // The identities become 7, 8, 8, so the last two rows can no longer be told apart by
             // identity.
             people[2].id = 8;
         }},
        {"one row fewer",
         [](auto& people) {
             people.pop_back();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QObject owner;
        PeopleModel& model = *people_model(&owner);
        ASSERT_TRUE(model.replace_rows(m_people));
        // Attached after the first fill, so the count covers only the replacement below.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // A copy keeps one case's change from leaking into the next.
        auto people = m_people;
        c.change(people);
        EXPECT_TRUE(model.replace_rows(people));
        EXPECT_EQ(resets.count(), 1);
        // Duplicate identities are never taken as unchanged.
        if (std::string(c.name) == "two rows of one identity") {
            // The very same list counts as a change again. The reset count is checked before this
            // call, as it may reset once more.
            EXPECT_TRUE(model.replace_rows(people));
        }
    }
}

// With no equality on the row type, only identities and cell contents can decide whether anything
// changed. The hidden functions return 1 and 2 at first and 10 and 20 later, which shows which
// version of a row the model holds.
TEST(RecordsTableModelRowsTest, RowsThatCannotBeComparedAreStoredWhenTheirCellsAreUnchanged)
{
    struct Note
    {
        int id = 0;
        QString text;
        // A hidden field of a type without equality: the row cannot be compared.
        std::function<int()> hidden;
    };
    RecordsTableModel<Note, int> model(
        {"Nota"},
        [](const Note& note) { return RecordRow{text_cell(note.text)}; },
        [](const Note& note) { return note.id; });
    ASSERT_TRUE(model.replace_rows({{1,
                                     "a",
                                     [] {
                                         return 1;
                                     }},
                                    {2, "b", [] {
                                         return 2;
                                     }}}));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Returns false because both texts match by identity, yet the new rows still replace the
    // stored ones.
    EXPECT_FALSE(model.replace_rows({{2,
                                      "b",
                                      [] {
                                          return 20;
                                      }},
                                     {1, "a", [] {
                                          return 10;
                                      }}}));
    EXPECT_EQ(resets.count(), 0);
    // Identity 1 came second in the new list but stays at row 0. Had the old row been kept, this
    // would return 1.
    EXPECT_EQ(model.row_at(0)->hidden(), 10) << "the newest row is kept at its current place";
    EXPECT_EQ(model.row_at(1)->hidden(), 20);
}

TEST_F(RecordsTableModelTest, RefusesContentThatDoesNotFit)
{
    // Two headers but one cell per row, so any row given to this model has the wrong width.
    RecordsTableModel<Person, int> narrow(
        {"Nombre", "Código"},
        [](const Person& person) { return RecordRow{text_cell(person.name)}; },
        [](const Person& person) { return person.id; });
    EXPECT_EQ(test::message_of<domain::ValueError>([&] { (void)narrow.replace_rows({m_people[0]}); }),
              "La fila no coincide con las columnas configuradas");
    // The refused row leaves nothing behind in the model.
    EXPECT_EQ(narrow.rowCount(), 0);
    EXPECT_EQ(test::message_of<std::out_of_range>([&] { m_model.update_cell(99, 0, [](RecordCell&) {}); }),
              "Celda fuera del modelo");
    // Column 2 is the first one past the end, as the valid columns are 0 and 1.
    EXPECT_EQ(test::message_of<std::out_of_range>([&] { m_model.update_cell(0, 2, [](RecordCell&) {}); }),
              "Celda fuera del modelo");
}

// Cells built elsewhere (a worker's) are taken as given, compared like built ones, and must come one per row.
TEST_F(RecordsTableModelTest, CellsBuiltBeforehandAreTakenAsGivenOnePerRow)
{
    std::vector<RecordRow> cells;
    for (const Person& person : m_people) {
        cells.push_back(person_cells(person));
    }
    // These cells equal the ones the model built itself from the same rows, so nothing has
    // changed.
    EXPECT_FALSE(m_model.replace_rows(m_people, cells));
    EXPECT_EQ(m_resets.count(), 0);

    // Only the cell changes; the row still says Ana Ruiz. The new text showing up proves that the
    // given cells are used and not rebuilt from the rows.
    cells[1][0].text = "Ana María Ruiz";
    EXPECT_TRUE(m_model.replace_rows(m_people, cells));
    EXPECT_EQ(names(), (std::vector<QString>{"José Pérez", "Ana María Ruiz", "Luis Gil"}));
    EXPECT_EQ(m_model.id_at(1), 8);

    // Leaves two sets of cells for three rows. The call throws and the model keeps its three rows.
    cells.pop_back();
    EXPECT_EQ(test::message_of<domain::ValueError>([&] { (void)m_model.replace_rows(m_people, cells); }),
              "Cada fila requiere sus celdas");
    EXPECT_EQ(m_model.rowCount(), 3);
}

TEST_F(RecordsTableModelTest, AnswersRolesRowsAndIdentities)
{
    // The callback edits the stored cell in place. The typed row behind it is not touched.
    m_model.update_cell(0, 1, [](RecordCell& cell) {
        cell.tooltip = "Código del empleado";
        cell.foreground = QColor("#ff0000");
        cell.user_data = 42;
        cell.actions = {TableAction{3, "trash", "Eliminar"}};
    });
    const QModelIndex code = m_model.index(0, 1);
    EXPECT_EQ(code.data(Qt::DisplayRole).toString(), "E-7");
    EXPECT_EQ(code.data(Qt::ToolTipRole).toString(), "Código del empleado");
    // This cell has no tooltip of its own, so its text is given instead.
    EXPECT_EQ(m_model.index(0, 0).data(Qt::ToolTipRole).toString(), "José Pérez");
    EXPECT_EQ(code.data(Qt::ForegroundRole).value<QColor>(), QColor("#ff0000"));
    EXPECT_FALSE(code.data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(code.data(Qt::UserRole).toInt(), 42);
    // No sort value was set here, so the sort role answers with the text.
    EXPECT_EQ(code.data(RECORD_SORT_ROLE).toString(), "E-7");
    EXPECT_EQ(code.data(TABLE_ACTIONS_ROLE).value<TableActions>().size(), 1);
    EXPECT_FALSE(code.data(Qt::EditRole).isValid());
    EXPECT_EQ(code.data(Qt::TextAlignmentRole).toInt(), static_cast<int>(Qt::AlignVCenter | Qt::AlignLeft));
    EXPECT_EQ(m_model.headerData(1, Qt::Horizontal).toString(), "Código");
    EXPECT_EQ(m_model.flags(code), Qt::ItemIsEnabled | Qt::ItemIsSelectable);

    ASSERT_NE(m_model.row_at(1), nullptr);
    EXPECT_EQ(*m_model.row_at(1), m_people[1]);
    // Rows outside 0 to 2 give a null pointer from row_at and an empty result from id_at, not an
    // exception as update_cell does.
    EXPECT_EQ(m_model.row_at(-1), nullptr);
    EXPECT_EQ(m_model.row_at(3), nullptr);
    EXPECT_FALSE(m_model.id_at(3));
    EXPECT_EQ(m_model.id_at(0), 7);
    EXPECT_EQ(m_model.row_for_id(9), 2);
    EXPECT_FALSE(m_model.row_for_id(10));
}

TEST_F(RecordsTableModelTest, EditsOnlyEditableCellsAndReportsThemWithTheRow)
{
    // Makes Ana's code the one editable cell; the name beside it stays read-only for the refusals
    // below.
    m_model.update_cell(1, 1, [](RecordCell& cell) { cell.editable = true; });
    std::vector<std::string> order;
    // Both connections end with this object, which matters because the handlers capture locals
    // while the model belongs to the fixture.
    QObject context;
    QObject::connect(&m_model, &QAbstractItemModel::dataChanged, &context, [&] { order.push_back("dataChanged"); });
    int edited_id = 0;
    QObject::connect(&m_model, &RecordsTableBase::cell_edited, &context, [&](int row, int column, const QString& text) {
        order.push_back("cell_edited " + std::to_string(row) + "," + std::to_string(column) + " " + text.toStdString());
        edited_id = m_model.row_at(row)->id;
    });

    // An editable cell still refuses any role but EditRole here, and the next line shows a
    // read-only cell refusing EditRole itself. Neither attempt emits a signal.
    EXPECT_FALSE(m_model.setData(m_model.index(1, 1), "E-80", Qt::DisplayRole));
    EXPECT_FALSE(m_model.setData(m_model.index(1, 0), "Ana", Qt::EditRole));
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(m_model.flags(m_model.index(1, 1)).testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(m_model.setData(m_model.index(1, 1), "E-80", Qt::EditRole));
    // Views hear of the change first, so a handler of cell_edited finds the model already updated.
    EXPECT_THAT(order, ElementsAre("dataChanged", "cell_edited 1,1 E-80"));
    EXPECT_EQ(edited_id, 8);
    EXPECT_EQ(m_model.index(1, 1).data().toString(), "E-80");
    // An invalid variant converts to an empty string, so this edit is accepted and clears the
    // cell.
    EXPECT_TRUE(m_model.setData(m_model.index(1, 1), QVariant(), Qt::EditRole));
    EXPECT_EQ(m_model.index(1, 1).data().toString(), "");
}

// The braces build the model directly in the caller's variable. A QObject cannot be copied or
// moved, so this must not become a named local that is returned.
RecordsTableModel<Person, int> values_model()
{
    return {{"Valor"},
            [](const Person& person) { return RecordRow{text_cell(person.name, person.sort_value)}; },
            [](const Person& person) {
                return person.id;
            }};
}

TEST(RecordsTableModelSortTest, SortsByTypedKeysAndKeepsTiesStable)
{
    struct Case
    {
        const char* name;
        std::vector<QVariant> values;
        Qt::SortOrder order;
        // Identities from top to bottom after sorting. Each identity is the value's input
        // position, so 3, 1, 2 ascending gives 1, 2, 0.
        std::vector<int> rows_in_order;
    };
    // Descending order is not the ascending result reversed. For 1, 2, 1, 2 a reversal would give
    // 3, 1, 2, 0, but ties must keep their input order, which gives 1, 3, 0, 2.
    const Case cases[] = {
        {"numbers", {3, 1, 2}, Qt::AscendingOrder, {1, 2, 0}},
        {"texts case-folded", {"b", "A", "c"}, Qt::AscendingOrder, {1, 0, 2}},
        {"ascending ties keep their order", {2, 1, 2, 1}, Qt::AscendingOrder, {1, 3, 0, 2}},
        {"descending ties keep their order", {1, 2, 1, 2}, Qt::DescendingOrder, {1, 3, 0, 2}},
        {"numbers before texts", {"x", 10, 2.5}, Qt::AscendingOrder, {2, 1, 0}},
        {"dates", {QDate(2026, 3, 1), QDate(2025, 12, 31), QDate(2026, 1, 15)}, Qt::AscendingOrder, {1, 2, 0}},
        {"date-times",
         {QDateTime(QDate(2026, 1, 2), QTime(8, 0)), QDateTime(QDate(2026, 1, 1), QTime(23, 0))},
         Qt::AscendingOrder,
         {1, 0}},
        {"times", {QTime(13, 0), QTime(7, 30), QTime(9, 5)}, Qt::AscendingOrder, {1, 2, 0}},
        {"truth values", {true, false}, Qt::AscendingOrder, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = values_model();
        std::vector<Person> rows;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            // A text sorts by itself: no sort value.
            const bool text = c.values[i].metaType() == QMetaType::fromType<QString>();
            // Other values keep their type as the sort value. As texts, 10 would come before 2.5;
            // as numbers, 2.5 comes first.
            rows.push_back({static_cast<int>(i), c.values[i].toString(), {}, text ? QVariant() : c.values[i]});
        }
        ASSERT_TRUE(model.replace_rows(rows));
        model.sort(0, c.order);
        std::vector<int> order;
        for (int row = 0; row < model.rowCount(); ++row) {
            // Read without a check because the row is always below rowCount, where an identity
            // exists.
            order.push_back(*model.id_at(row));
            EXPECT_EQ(model.row_at(row)->id, order.back()) << "rows move with their cells";
            EXPECT_EQ(model.index(row, 0).data().toString(), model.row_at(row)->name);
        }
        EXPECT_EQ(order, c.rows_in_order);
    }
}

TEST(RecordsTableModelSortTest, SortingAnAlreadySortedColumnEmitsNothing)
{
    auto model = values_model();
    ASSERT_TRUE(model.replace_rows({{1, "1", {}, 1}, {2, "2", {}, 2}, {3, "3", {}, 3}}));
    QSignalSpy about(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::layoutChanged);
    model.sort(0, Qt::AscendingOrder);
    // The model has only column 0, so sorting by column 5 is ignored.
    model.sort(5, Qt::DescendingOrder);
    EXPECT_EQ(about.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    // The first call that really moves rows: 1, 2, 3 becomes 3, 2, 1 with a single layout change.
    model.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.id_at(0), 3);
}

// The query is normalized and split at blanks, and each piece must occur inside some value. The
// pieces may be found in different values, as per and e-7 are, but pereze fails because it is
// longer than perez. An empty query has no pieces and so matches even an empty list.
TEST(SearchTextTest, MatchesEveryTokenInAnyValue)
{
    struct Case
    {
        const char* query;
        QStringList values;
        bool matches;
    };
    const Case cases[] = {
        {"jose per", {"José Pérez", "E-7"}, true},
        {"per e-7", {"José Pérez", "E-7"}, true},
        {"  JOSÉ   ", {"jose"}, true},
        {"perez e-7", {"José Pérez", "E-7"}, true},
        {"pereze", {"José Pérez", "E-7"}, false},
        {"ana", {"José Pérez", "E-7"}, false},
        {"", {}, true},
        {"x", {"", "   "}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(query_matches_text(c.query, c.values), c.matches);
    }
    EXPECT_TRUE(query_matches_text("jose per", "José Pérez", "E-7"));
    // Values can also be passed directly, and a number is matched by its digits.
    EXPECT_TRUE(query_matches_text("7", "Ana", 7));
    // Accents and case go, outer blanks are trimmed and inner runs shrink to one space.
    EXPECT_EQ(normalize_search_text("  José   PÉREZ\t"), "jose perez");
    // The ß is kept and not expanded to ss.
    EXPECT_EQ(normalize_search_text("Straße"), "straße");
}

} // namespace
} // namespace velmora::ui
