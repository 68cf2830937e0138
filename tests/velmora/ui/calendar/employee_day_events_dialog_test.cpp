/*
 * Builds the day's markings dialog from hand-made rows and checks it through its public accessors,
 * with no database or service behind it. One helper makes the rows; each test passes them to a
 * dialog with a person label and a day, and some add a note. The early tests read the cell model,
 * call the row-opening method directly and emit header signals, while the later ones show the
 * dialog and measure real column widths. Those later tests change the application-wide font and
 * put it back at the end, since it would otherwise carry over into whatever runs next in the
 * process.
 */
#include "velmora/ui/calendar/employee_day_events_dialog.h"

#include <optional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/screen_room.h"

namespace velmora::ui {
namespace {

// The date, minute and second are fixed, so hour 8 gives 2025-09-02 08:05:09; single-digit parts
// let a test see the zero padding. The dialog receives its day separately, which is why tests that
// pass 2026-03-04 can still use these rows. Registrar fields keep their defaults until a test sets
// them.
application::MarkingListRow
marking(std::int64_t id, int hour, const std::string& type, const std::string& observation, bool emergency)
{
    application::MarkingListRow row;
    row.id = id;
    row.event_time = domain::make_date_time(2025, 9, 2, hour, 5, 9);
    row.event_type = type;
    row.method = "MANUAL";
    row.observation = observation;
    row.emergency_checkout = emergency;
    return row;
}

TEST(DayEventsDialogTest, ShowsTheDayAsRecordedWithEmergenciesTinted)
{
    // The padding and the tags check two things at once: outer spaces are trimmed, and markup
    // stays literal text in the cell.
    auto check_in = marking(11, 8, "CHECK_IN", "  <b>llegada</b> ", false);
    check_in.registered_by_name = "Laura Gomez";
    auto urgent = marking(12, 15, "CHECK_OUT", "", true);
    // Only the numeric registrar is set here, so column 4 has to fall back to "7"; the third row
    // has neither name nor number and must show an empty cell.
    urgent.registered_by = 7;
    auto with_note = marking(13, 16, "CHECK_OUT", "Hospital", true);

    EmployeeDayEventsDialog dialog(
        QStringLiteral("Ana Ruiz (E-1)"), QDate(2025, 9, 2), {check_in, urgent, with_note}, QStringLiteral("   "));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Marcaciones del dia - 2025-09-02"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("dayEventsTitle"))->text(),
              QStringLiteral("Ana Ruiz (E-1) - 2025-09-02"));
    // The note passed in was three spaces, which counts as no note, so no label is created.
    // Callers of note_label() must therefore be ready for null.
    EXPECT_EQ(dialog.note_label(), nullptr);
    EXPECT_EQ(dialog.summary_label()->text(), QStringLiteral("Marcaciones registradas: 3"));

    const RecordsTableBase& model = *dialog.model();
    EXPECT_EQ(model.cell_at(0, 0)->text, QStringLiteral("08:05:09"));
    EXPECT_EQ(model.cell_at(0, 3)->text, QStringLiteral("<b>llegada</b>"));
    EXPECT_EQ(model.cell_at(0, 4)->text, QStringLiteral("Laura Gomez"));
    EXPECT_FALSE(model.cell_at(0, 3)->background.has_value());
    // An emergency with an empty observation shows the prefix alone, without a trailing space;
    // with "Hospital" it becomes "Emergencia. Hospital".
    EXPECT_EQ(model.cell_at(1, 3)->text, QStringLiteral("Emergencia."));
    EXPECT_EQ(model.cell_at(1, 4)->text, QStringLiteral("7"));
    EXPECT_EQ(model.cell_at(2, 3)->text, QStringLiteral("Emergencia. Hospital"));
    EXPECT_EQ(model.cell_at(2, 4)->text, QString());
    // The tint covers the whole emergency row, not just the observation cell, and is translucent
    // with an alpha of 90 out of 255.
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(model.cell_at(1, column)->background, QColor(255, 226, 153, 90));
    }
    EXPECT_EQ(dialog.table()->verticalHeader()->defaultSectionSize(), 42);
}

// Opening a row stores its id and accepts the dialog; the caller then takes the id, which also
// empties the store.
TEST(DayEventsDialogTest, ADoubleClickedMarkingIsHandedBackOnce)
{
    auto without_id = marking(0, 9, "CHECK_IN", "", false);
    EmployeeDayEventsDialog dialog(QStringLiteral("Ana"),
                                   QDate(2025, 9, 2),
                                   {without_id, marking(21, 10, "CHECK_OUT", "", false)},
                                   QStringLiteral(" Incapacidad "));
    ASSERT_NE(dialog.note_label(), nullptr);
    EXPECT_EQ(dialog.note_label()->text(), QStringLiteral("Incapacidad"));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    // Neither call may accept the dialog or leave an id behind: row 0 has id 0, which means there
    // is nothing to open, and row 5 is past the end of a two-row table.
    dialog.open_row(0);
    dialog.open_row(5);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_FALSE(dialog.take_pending_open_event_id().has_value());
    dialog.open_row(1);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(dialog.take_pending_open_event_id(), std::optional<std::int64_t>(21));
    // A second take returns nothing, so one double click cannot open the same marking twice.
    EXPECT_FALSE(dialog.take_pending_open_event_id().has_value());
}

TEST(DayEventsDialogTest, AWindowCloseHandsNothingBackAndHeaderClicksWidenColumns)
{
    EmployeeDayEventsDialog dialog(QStringLiteral("Ana"), QDate(2025, 9, 2), {marking(5, 9, "CHECK_IN", "x", false)});
    dialog.show();
    dialog.close();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.take_pending_open_event_id().has_value());

    QTableView* table = dialog.table();
    // Measures the width Qt would give a column for its contents, then restores the previous width
    // so that measuring leaves the table as it was.
    const auto fitted = [table](int column) {
        const int before = table->columnWidth(column);
        table->resizeColumnToContents(column);
        const int width = table->columnWidth(column);
        table->setColumnWidth(column, before);
        return width;
    };
    // Both columns start at 10 px, far below their contents, so the widths read later can only
    // come from the header clicks.
    table->setColumnWidth(3, 10);
    table->setColumnWidth(0, 10);
    Q_EMIT table->horizontalHeader()->sectionClicked(3);
    Q_EMIT table->horizontalHeader()->sectionClicked(0);
    const int observation = table->columnWidth(3);
    const int hour = table->columnWidth(0);
    // The observation column gets 26 px beyond its fitted width and the hour column 18 px, so the
    // extra room depends on the column.
    EXPECT_EQ(observation, fitted(3) + 26);
    EXPECT_EQ(hour, fitted(0) + 18);
}

// The columns fill the table's width once it is laid out and at every new size: no sideways scroll bar while the
// titles fit, and no empty band beside the last column of a wide dialog.
TEST(DayEventsDialogTest, ColumnsFillTheTableWithoutASidewaysScrollBar)
{
    struct Case
    {
        const char* name;
        int zoom;
        QSize size;
    };
    const Case cases[] = {
        {"starting size at 100 %", 100, {720, 420}},
        {"starting size at 170 %", 170, {720, 420}},
        {"wide dialog at 100 %", 100, {1500, 700}},
        {"wide dialog at 170 %", 170, {1500, 700}},
    };
    auto urgent = marking(21, 11, "CHECK_OUT", "Cita médica con especialista en el hospital regional", true);
    urgent.registered_by_name = "María Fernanda Castañeda Villamizar";
    const QFont before = QApplication::font();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFont font(QStringLiteral("DejaVu Sans"));
        // Zoom is simulated by scaling a 10 pt base: 170 gives 17 pt. The font is set before the
        // dialog is constructed, so its initial sizing already works with it.
        font.setPointSizeF(10.0 * c.zoom / 100.0);
        QApplication::setFont(font);
        EmployeeDayEventsDialog dialog(QStringLiteral("Ana Lucía Ruiz (E-014)"),
                                       QDate(2026, 3, 4),
                                       {marking(20, 8, "CHECK_IN", "", false), urgent});
        dialog.resize(c.size);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QTableView* table = dialog.table();
        const auto columns_width = [table] {
            int total = 0;
            for (int column = 0; column < table->model()->columnCount(); ++column) {
                total += table->columnWidth(column);
            }
            return total;
        };
        // The fit may arrive some event loop passes after the window is exposed, so the test polls
        // for up to 10 seconds rather than comparing once. Equality catches both faults: a larger
        // sum means sideways scrolling, a smaller one an empty band.
        EXPECT_TRUE(QTest::qWaitFor([&] { return columns_width() == table->viewport()->width(); }, 10000))
            << columns_width() << " px of columns in a table " << table->viewport()->width() << " px wide";
        // A maximum of 0 means there is nothing to scroll to; visibility is checked separately
        // because a bar can be shown even with an empty range.
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    }
    QApplication::setFont(before);
}

// The dialog opens as much wider than its starting size as its columns need (a large zoom, a long name), as far as
// the screen allows: the times, the codes and the names show whole in one line each; only the free observation
// gives way when the screen is too narrow for it.
TEST(DayEventsDialogTest, OpensWideEnoughForItsTimesCodesAndNamesAtEveryZoom)
{
    struct Case
    {
        int zoom;
        std::optional<QSize> room;
    };
    // The first three cases use whatever screen the test runs on; the last repeats 170 % with a
    // fixed room of 1600 by 1000, which gives a known upper limit for the width.
    const Case cases[] = {{100, std::nullopt}, {145, std::nullopt}, {170, std::nullopt}, {170, QSize(1600, 1000)}};
    auto start = marking(30, 6, "BREAK_START", "", false);
    start.registered_by_name = "Ana Administradora";
    auto urgent = marking(31, 18, "CHECK_OUT", "Cita médica con especialista en el hospital regional del norte", true);
    urgent.registered_by_name = "María Fernanda Castañeda";
    const QFont before = QApplication::font();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10.0 * c.zoom / 100.0);
        QApplication::setFont(font);
        EmployeeDayEventsDialog dialog(QStringLiteral("Ana Lucía Ruiz (E-014)"), QDate(2026, 3, 4), {start, urgent});
        if (c.room) {
            // The room has to be in place before show(), because the opening width is what this
            // test measures.
            dialog.setProperty(kScreenRoomProperty, *c.room);
        }
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Lets queued layout and resize events run before any width is read.
        QTest::qWait(0);
        QApplication::processEvents();
        const QTableView* table = dialog.table();
        const QFontMetrics metrics(table->font());
        // Column 3, the free observation, is left out because it is the one allowed to shrink. The
        // others need their text's advance plus 8 px, so a text 100 px wide requires a column of
        // at least 108.
        for (const int column : {0, 1, 2, 4}) {
            for (int row = 0; row < table->model()->rowCount(); ++row) {
                const QString text = table->model()->index(row, column).data().toString();
                EXPECT_GE(table->columnWidth(column), metrics.horizontalAdvance(text) + 8) << text.toStdString();
            }
        }
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
        // Only the width grows with the contents; the height stays at its starting value even at
        // 170 %.
        EXPECT_EQ(dialog.height(), 420);
        if (c.room) {
            // frameGeometry() includes the window frame, so the borders have to fit in the room
            // too, not just the client area.
            EXPECT_LE(dialog.frameGeometry().width(), c.room->width());
        }
    }
    QApplication::setFont(before);

    // Built after the font is restored, with one short row, to show that the widening happens only
    // when the columns need it.
    EmployeeDayEventsDialog short_day(
        QStringLiteral("Ana Ruiz (E-001)"), QDate(2026, 3, 4), {marking(32, 8, "CHECK_IN", "", false)});
    short_day.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&short_day));
    EXPECT_EQ(short_day.size(), QSize(720, 420)) << "the starting size, where it holds everything";
}

} // namespace
} // namespace velmora::ui
