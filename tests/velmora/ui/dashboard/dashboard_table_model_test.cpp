/*
 * Checks the dashboard table from stored rows to painted pixels. The model tests feed rows and a
 * parallel list of identities into replace_rows, then read the outcome through its return value,
 * the signals and the item roles. The painter tests put a single cell in a one-column model, let a
 * delegate draw it into an off-screen image and sample pixels at fixed points, so cell sizes and
 * sample coordinates belong together. The last test covers the mapping from status wording to
 * style keys, pill texts and colours.
 */
#include "velmora/ui/dashboard/dashboard_table_model.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include "error_text.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/dashboard/dashboard_text.h"

namespace velmora::ui {
namespace {

// Cell 0 carries just the colour and cell 1 just the text, matching the two headers of the
// fixture's model. A row of another length would be refused by replace_rows.
DashboardRow row_of(const QString& name, std::optional<QColor> colour = std::nullopt)
{
    DashboardCell bar;
    bar.foreground = colour;
    DashboardCell text;
    text.text = name;
    return {bar, text};
}

// Both parts take part in the comparison, so the same id on another date is a different identity.
QVariant identity(qint64 id, const QString& date)
{
    return QVariantList{id, date};
}

class DashboardTableModelTest : public ::testing::Test
{
protected:
    DashboardTableModel m_model{{QString(), QStringLiteral("Empleado")}};
};

TEST_F(DashboardTableModelTest, EqualRowsDoNothingAndAChangedIdentityResets)
{
    // Filled before the spy exists, so the first reset is not counted below.
    ASSERT_TRUE(m_model.replace_rows({row_of("Ana"), row_of("Luis")},
                                     {identity(1, "2026-08-04"), identity(2, "2026-08-04")}));
    QSignalSpy resets(&m_model, &QAbstractItemModel::modelReset);

    // Freshly built but equal rows and identities return false and emit no reset: the comparison
    // is by value.
    EXPECT_FALSE(m_model.replace_rows({row_of("Ana"), row_of("Luis")},
                                      {identity(1, "2026-08-04"), identity(2, "2026-08-04")}));
    EXPECT_EQ(resets.count(), 0);

    // The cells are the same as before; just the date in the second identity differs, and that
    // alone must reset the model.
    EXPECT_TRUE(m_model.replace_rows({row_of("Ana"), row_of("Luis")},
                                     {identity(1, "2026-08-04"), identity(2, "2026-08-03")}));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(m_model.row_for_identity(identity(2, "2026-08-03")), std::optional<int>(1));
    // The old identity must stop resolving once it is replaced, or a lookup would land on a row
    // that now stands for another date.
    EXPECT_FALSE(m_model.row_for_identity(identity(2, "2026-08-04")).has_value());
    // Two rows occupy indexes 0 and 1, so 2 is the first index past the end and yields an invalid
    // QVariant.
    EXPECT_FALSE(m_model.identity_at(2).isValid());

    // A changed colour is a change; emptying resets once, emptying again does nothing.
    EXPECT_TRUE(m_model.replace_rows({row_of("Ana", QColor("#13aa68")), row_of("Luis")},
                                     {identity(1, "2026-08-04"), identity(2, "2026-08-03")}));
    EXPECT_TRUE(m_model.replace_rows({}, {}));
    EXPECT_FALSE(m_model.replace_rows({}, {}));
}

TEST_F(DashboardTableModelTest, IconsCompareByTheirCachedPixmap)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::red);
    const QIcon icon(pixmap);
    DashboardRow first = row_of("Ana");
    first[1].icon = icon;
    DashboardRow same = row_of("Ana");
    same[1].icon = icon;
    // Same size and same red as the first pixmap, but a separate one. It shows that equality does
    // not look at the pixels: copies of one QIcon match, a redrawn twin does not.
    QPixmap other(8, 8);
    other.fill(Qt::red);
    DashboardRow drawn_again = row_of("Ana");
    drawn_again[1].icon = QIcon(other);

    EXPECT_TRUE(cells_equal(first[1], same[1]));
    EXPECT_FALSE(cells_equal(first[1], drawn_again[1]));
    EXPECT_FALSE(cells_equal(first[1], row_of("Ana")[1]));
    // A null icon set explicitly equals an icon that was never set.
    EXPECT_TRUE(cells_equal(row_of("Ana")[1], [] {
        DashboardCell cell;
        cell.text = "Ana";
        cell.icon = QIcon();
        return cell;
    }()));
}

TEST_F(DashboardTableModelTest, CountMismatchesFailAndKeepTheShownRows)
{
    m_model.replace_rows({row_of("Ana")}, {identity(1, "d")});

    // One row with no identity, then one cell against two headers, then one header against two
    // columns: each mismatch throws a ValueError with its own message.
    EXPECT_EQ(test::message_of<domain::ValueError>([&] { m_model.replace_rows({row_of("Luis")}, {}); }),
              "Cada fila del Dashboard requiere una identidad");
    EXPECT_EQ(test::message_of<domain::ValueError>([&] { m_model.replace_rows({{DashboardCell{}}}, {QVariant(2)}); }),
              "La fila no coincide con las columnas del Dashboard");
    EXPECT_EQ(test::message_of<domain::ValueError>([&] { m_model.set_headers({QStringLiteral("Uno")}); }),
              "No se puede cambiar la cantidad de columnas en runtime");
    // Row count and header are still the old ones, so a refused call leaves no partial change
    // behind.
    EXPECT_EQ(m_model.rowCount(), 1);
    EXPECT_EQ(m_model.headerData(1, Qt::Horizontal).toString(), "Empleado");

    QSignalSpy headers(&m_model, &QAbstractItemModel::headerDataChanged);
    m_model.set_headers({QString(), QStringLiteral("Persona")});
    // Replacing the whole header list announces itself with one signal, not one per column.
    EXPECT_EQ(headers.count(), 1);
    EXPECT_EQ(m_model.headerData(1, Qt::Horizontal).toString(), "Persona");
}

TEST_F(DashboardTableModelTest, RolesOfACell)
{
    DashboardRow row = row_of("Ana", QColor("#ef3340"));
    row[0].style_key = "incompleto";
    row[1].user_data = qint64(44);
    row[1].alignment = Qt::AlignCenter;
    m_model.replace_rows({row}, {QVariant(qint64(44))});

    EXPECT_EQ(m_model.data(m_model.index(0, 1), Qt::ToolTipRole).toString(), "Ana"); // empty tooltip: the text
    // The raw qint64 comes back through UserRole, separate from the displayed text.
    EXPECT_EQ(m_model.data(m_model.index(0, 1), Qt::UserRole).toLongLong(), 44);
    EXPECT_EQ(m_model.data(m_model.index(0, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    EXPECT_EQ(m_model.data(m_model.index(0, 0), DASHBOARD_STYLE_ROLE).toString(), "incompleto");
    EXPECT_EQ(m_model.data(m_model.index(0, 0), Qt::ForegroundRole).value<QColor>(), QColor("#ef3340"));
    // Without a colour the role is an invalid QVariant, which leaves the choice of text colour to
    // the view.
    EXPECT_FALSE(m_model.data(m_model.index(0, 1), Qt::ForegroundRole).isValid());
}

// Paints one cell of `height` into a white image through the delegate.
QImage paint_cell(QStyledItemDelegate& delegate, DashboardTableModel& model, int column, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // An opaque white base lets the callers treat a pixel that is not white as painted.
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    // Just the rectangle is set, so the cell is drawn with the default state, neither selected nor
    // hovered.
    option.rect = QRect(0, 0, width, height);
    delegate.paint(&painter, option, model.index(0, column));
    // Painting has to be finished before the image is handed back.
    painter.end();
    return image;
}

int painted_height(const QImage& image, int x)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Counts along a single column of pixels. A blended edge pixel also differs from white and
        // is counted.
        count += image.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
    }
    return count;
}

TEST(DashboardPainters, TheBarHeightFollowsTheRowWithinItsBounds)
{
    DashboardTableModel model({QString()});
    // An empty cell has no foreground, which leads the delegate to its fallback colour.
    model.replace_rows({{DashboardCell{}}}, {QVariant(1)});
    IndicatorBarDelegate delegate;
    struct Case
    {
        int row_height;
        int bar;
    };
    // The bar grows with the row between 12 and 24 pixels: a 20 pixel row is held at 12, 36 gives
    // 20, and both 46 and 80 stop at 24.
    for (const Case c : {Case{20, 12}, Case{36, 20}, Case{46, 24}, Case{80, 24}}) {
        const QImage image = paint_cell(delegate, model, 0, 48, c.row_height);
        EXPECT_EQ(painted_height(image, 24), c.bar) << c.row_height;
        // No colour given: the slate fallback, centred two pixels left of the middle.
        EXPECT_EQ(image.pixelColor(23, c.row_height / 2), QColor("#8b9bb3")) << c.row_height;
        // At x = 10 the cell is still blank, so the bar is a narrow strip and does not fill the 48
        // pixel width.
        EXPECT_EQ(image.pixelColor(10, c.row_height / 2), QColor(Qt::white)) << c.row_height;
    }
}

TEST(DashboardPainters, ThePillTakesItsKeysColoursAndUnknownKeysTheNeutralOnes)
{
    DashboardTableModel model({QString()});
    StatusPillDelegate delegate;
    struct Case
    {
        QString key;
        QColor background;
    };
    // The empty key and an unknown key share one neutral background. The cells have no text, so
    // the sample at the centre column meets the pill and not a glyph.
    for (const Case& c : {Case{"en_revision", QColor("#fff6d6")},
                          Case{"", QColor("#f0f3f7")},
                          Case{"no_existe", QColor("#f0f3f7")},
                          Case{"activo", QColor("#e7f8f0")}}) {
        DashboardCell cell;
        cell.style_key = c.key;
        model.replace_rows({{cell}}, {QVariant(c.key)});
        const QImage image = paint_cell(delegate, model, 0, 120, 46);
        EXPECT_EQ(image.pixelColor(60, 10), c.background) << c.key.toStdString();
        EXPECT_EQ(image.pixelColor(60, 3), QColor(Qt::white)) << c.key.toStdString(); // 7 px inset
    }
    EXPECT_EQ(StatusPillDelegate::colours_for("en_revision").text, QColor("#9a6700"));
    EXPECT_EQ(StatusPillDelegate::colours_for("").text, QColor("#64748b"));

    // The text is drawn in the key's text colour.
    DashboardCell cell;
    // Wide upright letters give the search below a good chance of a fully covered pixel; blended
    // edge pixels would not match the exact colour.
    cell.text = "MMMM";
    cell.style_key = "en_revision";
    model.replace_rows({{cell}}, {QVariant(1)});
    const QImage image = paint_cell(delegate, model, 0, 160, 46);
    bool found_text = false;
    for (int x = 0; x < image.width() && !found_text; ++x) {
        for (int y = 0; y < image.height() && !found_text; ++y) {
            found_text = image.pixelColor(x, y) == QColor("#9a6700");
        }
    }
    EXPECT_TRUE(found_text);
}

TEST(DashboardStatus, KeysAndPillTexts)
{
    struct Case
    {
        QString status;
        QString key;
        QString display;
    };
    // Several wordings share a key: an empty status, "Sin jornada" and "Sin actividad" all become
    // sin_jornada, shown as "Sin iniciar". An unknown status keeps its wording, and its key is the
    // lower-case text with an underscore for the space.
    for (const Case& c : {Case{"Activo", "activo", "Activo"},
                          Case{"Sin jornada", "sin_jornada", "Sin iniciar"},
                          Case{"", "sin_jornada", "Sin iniciar"},
                          Case{"En almuerzo", "almuerzo", "Almuerzo"},
                          Case{"Finalizado", "finalizo", QString::fromUtf8("Finalizó")},
                          Case{QString::fromUtf8("En Revisión"), "en_revision", QString::fromUtf8("En revisión")},
                          Case{"Sin actividad", "sin_jornada", "Sin iniciar"},
                          Case{"Otro estado", "otro_estado", "Otro estado"}}) {
        EXPECT_EQ(dashboard_text::status_key(c.status), c.key) << c.status.toStdString();
        EXPECT_EQ(dashboard_text::status_display(c.status), c.display) << c.status.toStdString();
    }
    EXPECT_EQ(dashboard_text::status_colour("otro_estado"), QColor("#8b9bb3"));
    EXPECT_EQ(dashboard_text::employee_label("Ana", "E1"), "Ana(E1)");
    // The sign is dropped and the minutes are padded: 125 is 2 hours and 5 minutes, hence "2h
    // 05m".
    EXPECT_EQ(dashboard_text::format_hm(-125), "2h 05m");
}

} // namespace
} // namespace velmora::ui
