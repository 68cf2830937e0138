/*
 * Shows tables with real models at chosen widths and checks the section sizes and resize modes
 * that the header fitting gives their columns. A typical test fills a model, sets the resize
 * modes, names the columns to keep whole with their floors, then resizes the shown table and polls
 * until the header settles. Polling is needed because the widths may change later, through the
 * event loop, rather than inside the resize call. Expected widths come from font metrics and size
 * hints of the table under test, so the checks do not depend on the pixel widths of one particular
 * font.
 */
#include "velmora/ui/common/header_fit.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "velmora/ui/common/table_actions_delegate.h"
#include "velmora/ui/common/wrapping_header_view.h"
#include "velmora/ui/theme/interface_zoom.h"

namespace velmora::ui {
namespace {

// The resize mode tells which state the fitting is in: Interactive while the columns are held at
// their floors, Stretch while Qt shares out the room. The test takes the table from too narrow to
// wide, so it also covers the way back.
TEST(HeaderFitTest, StretchedColumnsKeepTheirTitlesWholeAndStretchAgainWithRoom)
{
    QStandardItemModel model(2, 4);
    model.setHorizontalHeaderLabels({"Código", "Empleado", "Fecha/hora", "Observación"});
    QTableView table;
    table.setModel(&model);
    QFont font = table.horizontalHeader()->font();
    // Large letters make the four titles need more than the 320 pixels the table gets below, which
    // forces the columns out of Stretch.
    font.setPixelSize(22);
    table.horizontalHeader()->setFont(font);
    QHeaderView* header = table.horizontalHeader();
    for (int column : {0, 2}) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    for (int column : {1, 3}) {
        header->setSectionResizeMode(column, QHeaderView::Stretch);
    }
    keep_stretched_titles_whole(&table, {1, 3});

    const QFontMetrics metrics(font);
    table.resize(320, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    // Qt lets neither the user nor code size a section in Stretch mode, so a floor can hold only
    // after the column has become Interactive.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return header->sectionResizeMode(3) == QHeaderView::Interactive; }, 5000));
    // The advance is the bare text without the header's margins, so it is a lower bound: a section
    // narrower than this would certainly cut the title.
    EXPECT_GE(header->sectionSize(1), metrics.horizontalAdvance("Empleado"));
    EXPECT_GE(header->sectionSize(3), metrics.horizontalAdvance("Observación"));

    table.resize(1600, 200);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return header->sectionResizeMode(3) == QHeaderView::Stretch; }, 5000));
    // Read without a wait of its own: once column 3 stretches again, column 1 must already do so
    // too.
    EXPECT_EQ(header->sectionResizeMode(1), QHeaderView::Stretch);
}

// A stretched column of names keeps its longest name whole when there is no room to stretch, and follows a longer
// name loaded later.
TEST(HeaderFitTest, ATextFloorKeepsTheLongestTextWhole)
{
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({"Código", "Nombre", "Documento"});
    model.setItem(0, 1, new QStandardItem(QStringLiteral("Marta Díaz")));
    QTableView table;
    table.setModel(&model);
    QHeaderView* header = table.horizontalHeader();
    // Sets the mode of the whole header, so it has to come before the line that makes column 1 the
    // exception.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    keep_stretched_titles_whole(&table, {1}, StretchFloor::TitleAndTexts);
    table.resize(120, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    // Names are painted in the table's font, not the header's, so their widths are measured with
    // this one.
    const QFontMetrics metrics(table.font());
    const auto name_fits = [&](const QString& name) {
        return header->sectionSize(1) >= metrics.horizontalAdvance(name);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return name_fits(QStringLiteral("Marta Díaz")); }, 5000));
    const QString longer = QStringLiteral("Marta Díaz Salamanca de la Fuente");
    // The model deletes the item it replaces. Neither a resize nor another call to the fitting
    // follows, so the wider floor can come only from the change in the model.
    model.setItem(0, 1, new QStandardItem(longer));
    EXPECT_TRUE(QTest::qWaitFor([&] { return name_fits(longer); }, 5000));
}

// Beside a free text, a name column keeps its names whole while the free text keeps only its title and is elided.
TEST(HeaderFitTest, EachStretchedColumnKeepsItsOwnFloor)
{
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({"ID", "Empleado", "Observación"});
    const QString name = QStringLiteral("Marta Díaz Salamanca(E-003)");
    const QString note = QStringLiteral("Pulsó descanso en vez de entrada al llegar a la tienda por la mañana");
    model.setItem(0, 1, new QStandardItem(name));
    model.setItem(0, 2, new QStandardItem(note));
    QTableView table;
    table.setModel(&model);
    QHeaderView* header = table.horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    // The last value of both entries is true because both columns were set to Stretch above; the
    // tests below pass false for columns sized to their contents.
    keep_stretched_columns_whole(&table, {{1, StretchFloor::TitleAndTexts, true}, {2, StretchFloor::Title, true}});
    table.resize(200, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    const QFontMetrics metrics(table.font());
    // Waiting for Interactive makes sure the table really is short of room before the two floors
    // are compared.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return header->sectionResizeMode(2) == QHeaderView::Interactive; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return header->sectionSize(1) >= metrics.horizontalAdvance(name); }, 5000));
    // The note is far longer than its title, so a section narrower than the note shows that the
    // title alone set this floor, although the cell beside it got its whole text.
    EXPECT_LT(header->sectionSize(2), metrics.horizontalAdvance(note));
}

// Short of room, the name (first rank) gets its whole width before the job title (second) grows past its floor of
// characters, and the schedule (no rank) past its title; a cap bounds the job title however wide the table is.
TEST(HeaderFitTest, RankedColumnsTakeTheRoomInTurnUpToTheirCap)
{
    const QString name = QStringLiteral("María Fernanda Castañeda Villamizar");
    const QString position = QStringLiteral("Coordinadora de Seguridad y Salud en el Trabajo");
    const QString schedule = QStringLiteral("Turno rotativo de fin de semana");
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({"Nombre", "Cargo", "Horario"});
    model.setItem(0, 0, new QStandardItem(name));
    model.setItem(0, 1, new QStandardItem(position));
    model.setItem(0, 2, new QStandardItem(schedule));
    QTableView table;
    table.setModel(&model);
    // Without the row header, the viewport is the table's width less its two frame edges, which
    // the resize in the loop relies on to give the exact room of a case.
    table.verticalHeader()->hide();
    QHeaderView* header = table.horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // After the stretch flag come the rank, the cap and the floor, the last two counted in average
    // characters. The higher rank is served first: the name has 2, the job title 1 with a cap of
    // 20 and a floor of 8 characters, and the schedule has none.
    keep_stretched_columns_whole(&table,
                                 {{0, StretchFloor::Title, true, 2},
                                  {1, StretchFloor::Title, false, 1, 20, 8},
                                  {2, StretchFloor::Title, false}});
    const QFontMetrics metrics(table.font());
    // QTableView makes this method protected while QAbstractItemView has it public, so the call
    // goes through the base class.
    const int name_width = static_cast<const QAbstractItemView&>(table).sizeHintForColumn(0);
    const int cap = 20 * metrics.averageCharWidth();
    const int position_floor = 8 * metrics.averageCharWidth();
    const int title = header->sectionSizeHint(2);
    struct Case
    {
        const char* name;
        int room;
        bool position_grows;
    };
    // The first room leaves 8 pixels once the name, the job title's floor and the schedule's title
    // are served, which is less than the 10 pixels of tolerance below, so the job title counts as
    // not grown. The second has room for the full cap and 80 pixels more.
    const Case cases[] = {
        {"room for the name alone", name_width + position_floor + title + 8, false},
        {"room for the name and the capped title", name_width + cap + title + 80, true},
        {"a wide table", 3000, true},
    };
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.resize(c.room + table.frameWidth() * 2, 200);
        // A header no longer than the viewport means no sideways scrolling; asking for the whole
        // name as well rules out a fit reached by cutting the column of the highest rank.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QApplication::processEvents();
                return header->length() <= table.viewport()->width() && header->sectionSize(0) >= name_width;
            },
            5000))
            << header->sectionSize(0) << " of " << name_width << " for the name";
        EXPECT_GE(header->sectionSize(1), position_floor);
        EXPECT_LE(header->sectionSize(1), cap + 10);
        // Cap and floor lie 12 average characters apart, well over the 10 pixels of tolerance, so
        // a job title at its floor cannot pass for a grown one.
        EXPECT_EQ(header->sectionSize(1) > position_floor + 10, c.position_grows);
        EXPECT_GE(header->sectionSize(2), title);
    }
}

// A cap that holds only while short of room: a table wide enough for every column whole shows the long code whole;
// a narrower one holds it at its cap and the free text stretching beside it keeps its title.
TEST(HeaderFitTest, ACapWhileShortLiftsWhenEveryColumnFitsWhole)
{
    const QString code = QStringLiteral("ATTENDANCE_ADJUSTMENT_REQUESTED_BY_SUPERVISOR");
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({"Acción", "Detalle"});
    model.setItem(0, 0, new QStandardItem(code));
    model.setItem(0, 1, new QStandardItem(QStringLiteral("{\"value\": 100}")));
    QTableView table;
    table.setModel(&model);
    table.verticalHeader()->hide();
    QHeaderView* header = table.horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    // The code gets rank 1, a cap of 12 average characters and no floor in characters; its last
    // value is what lets the cap go once the columns fit whole.
    keep_stretched_columns_whole(&table, {{0, StretchFloor::Title, false, 1, 12, 0, true}, {1, StretchFloor::Title}});
    const QFontMetrics metrics(table.font());
    const int whole = static_cast<const QAbstractItemView&>(table).sizeHintForColumn(0);
    const int cap = 12 * metrics.averageCharWidth();
    const int detail_title = header->sectionSizeHint(1);
    // The capped case accepts up to the cap plus 10 pixels and the other wants at least the whole
    // width. If the two were close, one width could satisfy both and the test would prove nothing.
    ASSERT_GT(whole, cap + 20) << "the code runs past its cap";
    struct Case
    {
        const char* name;
        int room;
        bool capped;
    };
    // Both rooms hold the title of the free text and 40 spare pixels; they differ in whether the
    // code is counted at its whole width or at its cap. The wide case runs first, so the second
    // also shows the cap coming back on the same table.
    const Case cases[] = {
        {"room for the code whole", whole + detail_title + 40, false},
        {"short of room", cap + detail_title + 40, true},
    };
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.resize(c.room + table.frameWidth() * 2, 200);
        // Checks the total length together with the code's width, since a wide code alone could
        // also come from a table that scrolls sideways.
        const auto fitted = [&] {
            QApplication::processEvents();
            const int width = header->sectionSize(0);
            return header->length() <= table.viewport()->width() && (c.capped ? width <= cap + 10 : width >= whole);
        };
        EXPECT_TRUE(QTest::qWaitFor(fitted, 5000)) << "the code is " << header->sectionSize(0) << " px, whole "
                                                   << whole << ", capped " << cap;
        EXPECT_GE(header->sectionSize(1), detail_title);
    }
}

// Stretched columns share their room evenly, except where an even share would cut a long title: that one keeps its
// title whole and the other takes the rest, so the table neither cuts it nor scrolls.
TEST(HeaderFitTest, AnEvenShareNeverCutsAStretchedTitle)
{
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({"ID", "Observación del registro anulado"});
    QTableView table;
    table.setModel(&model);
    table.verticalHeader()->setVisible(false);
    QHeaderView* header = table.horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    keep_stretched_titles_whole(&table, {0, 1});
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    // Taken once the table is shown, when its style and font are in place, and with the margins
    // included, so it is the full width the title needs.
    const int title = header->sectionSizeHint(1);
    const int frame = table.width() - table.viewport()->width();

    // With a title of 200 pixels the viewports are 280 and 480. Even shares are 140, which would
    // cut the title, and then 240, which would not; so the first case needs the uneven split and
    // the second allows the even one.
    for (const int viewport : {title + 80, 2 * title + 80}) {
        SCOPED_TRACE(viewport);
        table.resize(viewport + frame, 200);
        // The length must equal the viewport, not merely stay within it: stretched columns have to
        // fill the row without leaving a gap on the right.
        const auto settled = [&] {
            return header->sectionSize(1) >= title && header->sectionSize(0) >= header->sectionSizeHint(0) &&
                   header->length() == table.viewport()->width();
        };
        EXPECT_TRUE(QTest::qWaitFor(settled, 10000))
            << header->sectionSize(0) << " + " << header->sectionSize(1) << " in " << table.viewport()->width();
        EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);
    }
}

// Stretched columns share their room by what they hold: a name an even share would cut takes the room an empty
// column does not fill, down to that column's title; with room for both whole the rest is shared evenly, the name
// keeping its width.
TEST(HeaderFitTest, StretchedColumnsShareTheRoomByWhatTheyHold)
{
    const QString name = QStringLiteral("José Nicolás Rodríguez Castañeda(E-001)");
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({"ID", "Empleado", "Observación"});
    model.setItem(0, 0, new QStandardItem(QStringLiteral("7")));
    model.setItem(0, 1, new QStandardItem(name));
    QTableView table;
    table.setModel(&model);
    table.verticalHeader()->setVisible(false);
    QHeaderView* header = table.horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    keep_stretched_titles_whole(&table, {1, 2});
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    // Column 0 is sized to its contents, which means the wider of its title and its cells. Adding
    // this to the table's width leaves exactly the room of a case to the two stretched columns.
    const int id = std::max(header->sectionSizeHint(0), static_cast<const QAbstractItemView&>(table).sizeHintForColumn(0));
    const int whole = static_cast<const QAbstractItemView&>(table).sizeHintForColumn(1);
    const int title = header->sectionSizeHint(2);
    const int frame = table.width() - table.viewport()->width();
    struct Case
    {
        const char* name;
        int room; // for the two stretched columns
        int least_name;
        int least_empty;
        int most_empty;
    };
    // Take a name of 300 pixels and a title of 100. Room 420: even shares of 210 would cut the
    // name, so it gets at least 300 and the empty column 100 to 120. Room 350: the empty column
    // stops at 100 and the name gets 250. Room 1200: 600 for both. The single pixels of slack
    // absorb integer halving and the odd pixel of an even split.
    const Case cases[] = {
        {"an even share would cut the name", whole + title + 20, whole, title, title + 20},
        {"no room for the name whole", whole + title / 2, whole - title / 2 - 1, title, title},
        {"room for both whole and more", 4 * whole, 2 * whole - 1, 2 * whole - 1, 2 * whole + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.resize(id + c.room + frame, 200);
        const auto settled = [&] {
            QApplication::processEvents();
            const int empty = header->sectionSize(2);
            return header->length() == table.viewport()->width() && header->sectionSize(1) >= c.least_name &&
                   empty >= c.least_empty && empty <= c.most_empty;
        };
        EXPECT_TRUE(QTest::qWaitFor(settled, 5000))
            << "the name " << header->sectionSize(1) << " px of " << whole << ", the empty column "
            << header->sectionSize(2) << " px of " << title << " for its title";
    }
}

// A directory table at a large font in a view narrower than its single-line titles: the header turns compact (long
// titles on two lines), the free texts give way, elided, and every column fits without a sideways scroll bar, with the
// status and action columns whole. At a small font nothing changes: single-line titles, names whole. The titles the
// model holds never change; the painted ones only gain a line break.
TEST(HeaderFitTest, AtALargeFontTheColumnsFitWithWrappedTitlesAndWholeKeyColumns)
{
    const QStringList titles = {"ID", "Código", "Nombre", "Documento", "Cargo", "Horario actual", "Vigencia contrato",
                                "Estado", "Acción"};
    const QStringList cells = {"3", "E-003", "Marta Díaz Salamanca", "CC 1020345678", "Auxiliar de bodega",
                               "Turno mañana", "- -> sin fin", "Inactivo", "Editar Borrar"};
    constexpr int kStatus = 7;
    constexpr int kAction = 8;
    QStandardItemModel model(2, static_cast<int>(titles.size()));
    model.setHorizontalHeaderLabels(titles);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < cells.size(); ++column) {
            model.setItem(row, column, new QStandardItem(cells.at(column)));
        }
    }
    QTableView table;
    // Installed before the resize modes are set, because those belong to the header object and
    // would be lost with the one it replaces.
    auto* header = new WrappingHeaderView(&table);
    table.setHorizontalHeader(header);
    table.setModel(&model);
    table.verticalHeader()->setVisible(false);
    // Setting the mode of a single section needs that section to exist, so the model with its nine
    // columns is attached first.
    for (int column = 0; column < model.columnCount(); ++column) {
        header->setSectionResizeMode(column, column == 2 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    // The name, job title and schedule are listed with only their title as floor, so these can be
    // elided. Status and action are not listed and stay under plain sizing to contents, which is
    // what keeps them whole.
    keep_stretched_columns_whole(
        &table, {{2, StretchFloor::Title, true}, {4, StretchFloor::Title, false}, {5, StretchFloor::Title, false}});
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    const auto content = [&](int column) {
        return static_cast<const QAbstractItemView&>(table).sizeHintForColumn(column);
    };

    struct Case
    {
        int pixels;
        bool compact;
    };
    // The large font comes first, so the second case also shows the same header leaving its
    // compact state again.
    for (const Case& c : {Case{22, true}, Case{12, false}}) {
        SCOPED_TRACE(c.pixels);
        QFont font = table.font();
        font.setPixelSize(c.pixels);
        table.setFont(font);
        // Titles are painted in the header's font and cells in the table's, so both change before
        // anything is measured.
        header->setFont(font);
        // At the large font the view is 15 % narrower than the single-line titles and whole texts need.
        int roomy = 0;
        // Adds up what the columns would need with titles on one line and texts whole; a section
        // never goes below the header's minimum size, so that counts too.
        for (int column = 0; column < model.columnCount(); ++column) {
            roomy += std::max({header->roomy_title_width(column), content(column), header->minimumSectionSize()});
        }
        const int frame = table.width() - table.viewport()->width();
        // With a sum of 1000 pixels, the viewport becomes 850 at the large font and 1040 at the
        // small one.
        table.resize((c.compact ? roomy * 85 / 100 : roomy + 40) + frame, 300);

        // The header may pass through states in which only some of these conditions hold, so they
        // are tested together in one poll. The hints are read anew on each poll and are not kept
        // from before the font changed.
        const auto settled = [&] {
            if (header->compact() != c.compact || header->length() > table.viewport()->width()) {
                return false;
            }
            for (int column = 0; column < model.columnCount(); ++column) {
                if (header->sectionSize(column) < header->sectionSizeHint(column)) {
                    return false;
                }
            }
            return true;
        };
        ASSERT_TRUE(QTest::qWaitFor(settled, 10000)) << "the header is " << header->length() << " wide in "
                                                     << table.viewport()->width();
        EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);
        for (const int key : {kStatus, kAction}) {
            EXPECT_GE(header->sectionSize(key), content(key));
        }
        // Compares two truths: the name is whole exactly when the header is not compact. It fails
        // as well if the large font leaves the name whole, since then the room did not come from
        // the free texts.
        EXPECT_EQ(header->sectionSize(2) >= content(2), !c.compact);
        for (int column = 0; column < model.columnCount(); ++column) {
            const QString shown = header->shown_title(column);
            EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), titles.at(column));
            // Works on a copy because replace changes the string in place. Turning the break back
            // into a space must give the title again, which shows that the break took the place of
            // a space and no letter was lost.
            EXPECT_EQ(QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')), titles.at(column));
            // Only titles with a space can break: at the large font "Horario actual" is on two
            // lines while "Estado" stays on one, and at the small font neither has a break.
            EXPECT_EQ(shown.contains(QLatin1Char('\n')), c.compact && titles.at(column).contains(QLatin1Char(' ')))
                << shown.toStdString();
        }
    }
}

// A column of row buttons takes the zoom's larger buttons while there is room and gives way down to their 100 % size
// before the table would scroll sideways; the buttons are then drawn at that size, inside their cell.
TEST(HeaderFitTest, RowButtonsShrinkToTheirPlainSizeBeforeTheTableScrolls)
{
    set_interface_zoom(170);
    // The zoom is state of the whole process, and a failed ASSERT returns from the test early. The
    // destructor restores 100 on that path too, so later tests do not run at 170; being declared
    // before the table, it runs after the table is gone.
    const struct ZoomBack
    {
        ~ZoomBack()
        {
            set_interface_zoom(100);
        }
    } zoom_back;
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({"Nombre", "Acción"});
    model.setItem(0, 0, new QStandardItem("Marta Díaz Salamanca de la Torre"));
    auto* buttons = new QStandardItem();
    // The item has no text: the actions travel as data under their own role, so the column's width
    // has to come from the delegate.
    buttons->setData(QVariant::fromValue(TableActions{TableAction{1, "edit", "Editar"},
                                                      TableAction{2, "toggle", "Desactivar"},
                                                      TableAction{3, "delete", "Eliminar"}}),
                     TABLE_ACTIONS_ROLE);
    model.setItem(0, 1, buttons);
    QTableView table;
    table.setModel(&model);
    // A view does not take ownership of its delegate; the table as parent is what deletes it.
    auto* delegate = new TableActionsDelegate({}, &table);
    table.setItemDelegateForColumn(1, delegate);
    table.verticalHeader()->setVisible(false);
    // The last check wants the buttons inside their cell, so the rows are given height enough for
    // the larger ones.
    table.verticalHeader()->setDefaultSectionSize(60);
    QHeaderView* header = table.horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    keep_stretched_columns_whole(&table, {{0, StretchFloor::Title, true}, {1, StretchFloor::Buttons, false}});
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    const QModelIndex cell = model.index(0, 1);
    const int whole = delegate->sizeHint({}, cell).width();
    const int plain = delegate->compact_width(cell);
    // If the two widths were equal there would be nothing to shrink, and both cases would accept
    // the same column.
    ASSERT_LT(plain, whole);
    const int title = header->sectionSizeHint(0);
    const int frame = table.width() - table.viewport()->width();
    // With a title of 70 pixels and buttons of 200 whole or 120 plain, the viewports are 470 and
    // 194. In the first the buttons take 200 and the name the rest. In the second the title leaves
    // 124, so the buttons must end between 120 and 124, without a sideways scroll.
    struct Case
    {
        int viewport;
        int least_width;
        int most_width;
        int button;
    };
    // The table's grid line takes a pixel of the column.
    const Case cases[] = {
        {title + whole + 200, whole, whole + 1, delegate->button_side()},
        {title + plain + 4, plain, plain + 4, delegate->button_size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewport);
        table.resize(c.viewport + frame, 200);
        const auto settled = [&] {
            const int width = header->sectionSize(1);
            return width >= c.least_width && width <= c.most_width;
        };
        ASSERT_TRUE(QTest::qWaitFor(settled, 10000)) << header->sectionSize(1);
        EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);
        // Read after the column has settled, since the cell's rectangle follows the section's
        // width and the buttons are laid out inside it.
        const QRect rect = table.visualRect(cell);
        // The count of 3 matches the actions stored in the item above.
        for (const QRect& button : delegate->button_rects(rect, 3)) {
            EXPECT_EQ(button.width(), c.button);
            EXPECT_TRUE(rect.contains(button)) << "a button outside its cell";
        }
    }
}

} // namespace
} // namespace velmora::ui
