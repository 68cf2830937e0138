#include "velmora/ui/common/records_table_model.h"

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

RecordCell text_cell(const QString& text, const QVariant& sort_value = {})
{
    RecordCell cell;
    cell.text = text;
    cell.sort_value = sort_value;
    return cell;
}

RecordRow row_of(const QString& name, const QString& code, const QVariant& sort_value = {})
{
    return {text_cell(name, sort_value), text_cell(code)};
}

QVariantMap record_of(int id)
{
    return {{"id", id}};
}

// A model holding José (7), Ana (8) and Luis (9), with change spies.
class RecordsTableModelTest : public testing::Test
{
protected:
    RecordsTableModelTest()
    {
        m_rows = {row_of("José Pérez", "E-7"), row_of("Ana Ruiz", "E-8"), row_of("Luis Gil", "E-9")};
        m_records = {record_of(7), record_of(8), record_of(9)};
        m_identities = {7, 8, 9};
        EXPECT_TRUE(m_model.replace_rows(m_rows, m_records, m_identities));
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

    RecordsTableModel m_model{{"Nombre", "Código"}};
    QSignalSpy m_resets{&m_model, &QAbstractItemModel::modelReset};
    QSignalSpy m_layouts{&m_model, &QAbstractItemModel::layoutChanged};
    std::vector<RecordRow> m_rows;
    std::vector<QVariantMap> m_records;
    std::vector<QVariant> m_identities;
};

TEST_F(RecordsTableModelTest, UnchangedContentLeavesTheModelUntouched)
{
    EXPECT_FALSE(m_model.replace_rows(m_rows, m_records, m_identities));
    EXPECT_EQ(m_resets.count(), 0);

    // The same rows in another order keep the model's order, also after a user's sort.
    m_model.sort(0, Qt::AscendingOrder);
    ASSERT_THAT(names(), ElementsAre("Ana Ruiz", "José Pérez", "Luis Gil"));
    EXPECT_FALSE(m_model.replace_rows({m_rows[2], m_rows[1], m_rows[0]},
                                      {m_records[2], m_records[1], m_records[0]},
                                      {m_identities[2], m_identities[1], m_identities[0]}));
    EXPECT_THAT(names(), ElementsAre("Ana Ruiz", "José Pérez", "Luis Gil"));
    EXPECT_EQ(m_resets.count(), 0);
}

TEST_F(RecordsTableModelTest, AnyDifferenceResetsOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(std::vector<RecordRow>&, std::vector<QVariantMap>&, std::vector<QVariant>&)> change;
    };
    const Case cases[] = {
        {"tooltip",
         [](auto& rows, auto&, auto&) {
             rows[1][0].tooltip = "Otra";
         }},
        {"icon",
         [](auto& rows, auto&, auto&) {
             QPixmap red(8, 8);
             red.fill(Qt::red);
             rows[0][1].icon = QIcon(red);
         }},
        {"record value",
         [](auto&, auto& records, auto&) {
             records[2]["id"] = 10;
         }},
        {"identity of the same number as text",
         [](auto&, auto&, auto& identities) {
             identities[0] = QString("7");
         }},
        {"two rows of one identity",
         [](auto&, auto&, auto& identities) {
             identities[2] = 8;
         }},
        {"one row fewer",
         [](auto& rows, auto& records, auto& identities) {
             rows.pop_back();
             records.pop_back();
             identities.pop_back();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordsTableModel model({"Nombre", "Código"});
        ASSERT_TRUE(model.replace_rows(m_rows, m_records, m_identities));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        auto rows = m_rows;
        auto records = m_records;
        auto identities = m_identities;
        c.change(rows, records, identities);
        EXPECT_TRUE(model.replace_rows(rows, records, identities));
        EXPECT_EQ(resets.count(), 1);
        // Duplicate identities are never taken as unchanged.
        if (std::string(c.name) == "two rows of one identity") {
            EXPECT_TRUE(model.replace_rows(rows, records, identities));
        }
    }
}

TEST_F(RecordsTableModelTest, RefusesContentThatDoesNotFit)
{
    EXPECT_EQ(test::message_of<domain::ValueError>([&] {
                  (void)m_model.replace_rows({m_rows[0], m_rows[1]}, {m_records[0], m_records[1]}, m_identities);
              }),
              "Cada fila requiere registro e identidad");
    RecordRow short_row = {text_cell("Solo")};
    EXPECT_EQ(test::message_of<domain::ValueError>([&] { (void)m_model.replace_rows({short_row}, {{}}, {1}); }),
              "La fila no coincide con las columnas configuradas");
    EXPECT_EQ(m_model.rowCount(), 3);
    EXPECT_EQ(test::message_of<std::out_of_range>([&] { m_model.update_cell(99, 0, [](RecordCell&) {}); }),
              "Celda fuera del modelo");
    EXPECT_EQ(test::message_of<std::out_of_range>([&] { m_model.update_cell(0, 2, [](RecordCell&) {}); }),
              "Celda fuera del modelo");
}

TEST_F(RecordsTableModelTest, AnswersRolesRecordsAndIdentities)
{
    m_model.update_cell(0, 1, [](RecordCell& cell) {
        cell.tooltip = "Código del empleado";
        cell.foreground = QColor("#ff0000");
        cell.user_data = 42;
        cell.actions = {TableAction{"delete", 7, "trash", "Eliminar"}};
    });
    const QModelIndex code = m_model.index(0, 1);
    EXPECT_EQ(code.data(Qt::DisplayRole).toString(), "E-7");
    EXPECT_EQ(code.data(Qt::ToolTipRole).toString(), "Código del empleado");
    EXPECT_EQ(m_model.index(0, 0).data(Qt::ToolTipRole).toString(), "José Pérez");
    EXPECT_EQ(code.data(Qt::ForegroundRole).value<QColor>(), QColor("#ff0000"));
    EXPECT_FALSE(code.data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(code.data(Qt::UserRole).toInt(), 42);
    EXPECT_EQ(code.data(RECORD_SORT_ROLE).toString(), "E-7");
    EXPECT_EQ(code.data(TABLE_ACTIONS_ROLE).value<TableActions>().size(), 1);
    EXPECT_FALSE(code.data(Qt::EditRole).isValid());
    EXPECT_EQ(code.data(Qt::TextAlignmentRole).toInt(), static_cast<int>(Qt::AlignVCenter | Qt::AlignLeft));
    EXPECT_EQ(m_model.headerData(1, Qt::Horizontal).toString(), "Código");
    EXPECT_EQ(m_model.flags(code), Qt::ItemIsEnabled | Qt::ItemIsSelectable);

    EXPECT_EQ(m_model.record_at(1), record_of(8));
    EXPECT_FALSE(m_model.record_at(-1));
    EXPECT_FALSE(m_model.identity_at(3));
    EXPECT_EQ(m_model.row_for_identity(9), 2);
    EXPECT_EQ(m_model.row_for_identity(qlonglong(9)), 2);
    EXPECT_FALSE(m_model.row_for_identity(QString("9")));
}

TEST_F(RecordsTableModelTest, EditsOnlyEditableCellsAndReportsThemWithTheRecord)
{
    m_model.update_cell(1, 1, [](RecordCell& cell) { cell.editable = true; });
    std::vector<std::string> order;
    QObject context;
    QObject::connect(&m_model, &QAbstractItemModel::dataChanged, &context, [&] { order.push_back("dataChanged"); });
    QVariantMap edited_record;
    QObject::connect(&m_model,
                     &RecordsTableModel::cell_edited,
                     &context,
                     [&](int row, int column, const QString& text, const QVariantMap& record) {
                         order.push_back("cell_edited " + std::to_string(row) + "," + std::to_string(column) + " " +
                                         text.toStdString());
                         edited_record = record;
                     });

    EXPECT_FALSE(m_model.setData(m_model.index(1, 1), "E-80", Qt::DisplayRole));
    EXPECT_FALSE(m_model.setData(m_model.index(1, 0), "Ana", Qt::EditRole));
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(m_model.flags(m_model.index(1, 1)).testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(m_model.setData(m_model.index(1, 1), "E-80", Qt::EditRole));
    EXPECT_THAT(order, ElementsAre("dataChanged", "cell_edited 1,1 E-80"));
    EXPECT_EQ(edited_record, record_of(8));
    EXPECT_EQ(m_model.index(1, 1).data().toString(), "E-80");
    EXPECT_TRUE(m_model.setData(m_model.index(1, 1), QVariant(), Qt::EditRole));
    EXPECT_EQ(m_model.index(1, 1).data().toString(), "");
}

TEST(RecordsTableModelSortTest, SortsByTypedKeysAndKeepsTiesStable)
{
    struct Case
    {
        const char* name;
        std::vector<QVariant> values;
        Qt::SortOrder order;
        std::vector<int> rows_in_order;
    };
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
        RecordsTableModel model({"Valor"});
        std::vector<RecordRow> rows;
        std::vector<QVariantMap> records;
        std::vector<QVariant> identities;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            // A text sorts by itself: no sort value.
            const bool text = c.values[i].metaType() == QMetaType::fromType<QString>();
            rows.push_back({text_cell(c.values[i].toString(), text ? QVariant() : c.values[i])});
            records.push_back({{"row", static_cast<int>(i)}});
            identities.push_back(static_cast<int>(i));
        }
        ASSERT_TRUE(model.replace_rows(rows, records, identities));
        model.sort(0, c.order);
        std::vector<int> order;
        for (int row = 0; row < model.rowCount(); ++row) {
            order.push_back(model.identity_at(row)->toInt());
            EXPECT_EQ(model.record_at(row)->value("row").toInt(), order.back()) << "records move with their rows";
        }
        EXPECT_EQ(order, c.rows_in_order);
    }
}

TEST(RecordsTableModelSortTest, SortingAnAlreadySortedColumnEmitsNothing)
{
    RecordsTableModel model({"Valor"});
    ASSERT_TRUE(
        model.replace_rows({{text_cell("1", 1)}, {text_cell("2", 2)}, {text_cell("3", 3)}}, {{}, {}, {}}, {1, 2, 3}));
    QSignalSpy about(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::layoutChanged);
    model.sort(0, Qt::AscendingOrder);
    model.sort(5, Qt::DescendingOrder);
    EXPECT_EQ(about.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    model.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.identity_at(0), QVariant(3));
}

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
    EXPECT_TRUE(query_matches_text("7", "Ana", 7));
    EXPECT_EQ(normalize_search_text("  José   PÉREZ\t"), "jose perez");
    EXPECT_EQ(normalize_search_text("Straße"), "straße");
}

} // namespace
} // namespace velmora::ui
