/*
 * Checks the delegate that paints action buttons inside table cells, the icons it draws them with,
 * and the grouped table header. Most delegate tests use no shown view: a fixture holds a one-row
 * model, an option with a fixed rectangle and a callback that logs clicks as text, and hand-made
 * events go straight into the delegate. Button rectangles come from the delegate itself, so a
 * click is aimed at the place where it lays the button out. Icon tests render to images and
 * measure the contrast of the solid pixels against the ground. Header tests compare section sizes
 * with font metrics, because columns must fit the titles that are painted.
 */
#include "velmora/ui/common/table_actions_delegate.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include "velmora/ui/common/grouped_header_view.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/theme/icon_contrast.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"

namespace velmora::ui {
namespace {

using testing::ElementsAre;

// action_kind turns these values into the kind stored in a TableAction, and typed_action_callback
// hands them back as Act, so both ends have to use the same enum.
enum class Act
{
    Edit = 1,
    Toggle,
    Delete,
};

std::string name_of(Act action)
{
    switch (action) {
    case Act::Edit:
        return "edit";
    case Act::Toggle:
        return "toggle";
    case Act::Delete:
        return "delete";
    }
    // Reached only by a value outside the enumerators; the empty name then makes the logged click
    // differ from every expected one.
    return {};
}

// A row of ready-made cells.
struct CellsRow
{
    // The callback logs this id and not the row number, so a click on row 0 of the fixture reads
    // "edit 7".
    int id = 0;
    RecordRow cells;
};

using CellsModel = RecordsTableModel<CellsRow, int>;

CellsModel cells_model(QStringList headers)
{
    // The braces build the model directly in the caller's object. That matters because Qt item
    // models cannot be copied.
    return {std::move(headers),
            [](const CellsRow& row) { return row.cells; },
            [](const CellsRow& row) {
                return row.id;
            }};
}

std::vector<int> lefts(const std::vector<QRect>& rects)
{
    std::vector<int> values;
    for (const auto& rect : rects) {
        values.push_back(rect.left());
    }
    return values;
}

// One row whose actions cell holds edit (enabled), toggle (disabled) and delete (enabled), 200 by 40 at (0, 0).
class TableActionsDelegateTest : public testing::Test
{
protected:
    TableActionsDelegateTest()
    {
        RecordCell cell;
        cell.actions = {TableAction{action_kind(Act::Edit), "edit", "Editar"},
                        TableAction{action_kind(Act::Toggle), "toggle", "Desactivar", QStyle::SP_FileIcon, false},
                        TableAction{action_kind(Act::Delete), "delete", "Eliminar"}};
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(m_model.replace_rows({{7, {cell}}}));
        m_option.rect = QRect(0, 0, 200, 40);
    }

    // Sends one event straight to the delegate, at the centre of the given button, and returns
    // whether the delegate consumed it. The rectangle must have been laid out for m_option.rect,
    // since that is the cell the delegate is told about.
    bool mouse(QEvent::Type type, const QRect& button)
    {
        const QPointF at = button.center();
        QMouseEvent event(type, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        return m_delegate.editorEvent(&event, &m_model, m_option, m_model.index(0, 0));
    }

    std::vector<std::string> m_clicks;
    CellsModel m_model = cells_model({"Acciones"});
    // The row is translated to its id through the model at the moment of the click; -1 would stand
    // for a row without one.
    TableActionsDelegate m_delegate{typed_action_callback<Act>([this](Act action, int row) {
        m_clicks.push_back(name_of(action) + " " + std::to_string(m_model.id_at(row).value_or(-1)));
    })};
    QStyleOptionViewItem m_option;
};

TEST_F(TableActionsDelegateTest, ButtonsAreCentredSquaresInTheCell)
{
    // Three buttons of 26 with two gaps of 6 take 90 pixels. QRect::center() of this cell is (99,
    // 19), as it rounds down, so the first button starts at 99 - 45 = 54 and at 19 - 13 = 6 from
    // the top. Each further button is 32 to the right.
    const auto rects = m_delegate.button_rects(QRect(0, 0, 200, 40), 3);
    EXPECT_THAT(lefts(rects), ElementsAre(54, 86, 118));
    for (const auto& rect : rects) {
        EXPECT_EQ(rect.top(), 6);
        EXPECT_EQ(rect.size(), QSize(26, 26));
    }
}

TEST_F(TableActionsDelegateTest, InvisibleActionsTakeNoRoom)
{
    RecordCell cell;
    // The middle action is enabled but not visible: the last two values are those two flags, in
    // that order.
    cell.actions = {TableAction{action_kind(Act::Edit), "a", "A"},
                    TableAction{action_kind(Act::Toggle), "b", "B", QStyle::SP_FileIcon, true, false},
                    TableAction{action_kind(Act::Delete), "c", "C"}};
    CellsModel model = cells_model({"Acciones"});
    ASSERT_TRUE(model.replace_rows({{1, {cell}}}));
    const TableActions visible = m_delegate.actions(model.index(0, 0));
    ASSERT_EQ(visible.size(), 2);
    // The second visible button is the third stored action, so a button's index must be looked up
    // in the visible list and not in the cell's own.
    EXPECT_EQ(visible[1].kind, action_kind(Act::Delete));
    // Two buttons take 26 + 6 + 26 = 58 pixels, so the first starts at 99 - 29 = 70.
    EXPECT_THAT(lefts(m_delegate.button_rects(QRect(0, 0, 200, 40), 2)), ElementsAre(70, 102));
}

TEST_F(TableActionsDelegateTest, SizeHintFitsTheButtons)
{
    CellsModel empty_model = cells_model({"Acciones"});
    ASSERT_TRUE(empty_model.replace_rows({{1, {RecordCell{}}}}));
    // A cell without actions still asks for the room of one button: 26 plus 12 of margin each way.
    EXPECT_EQ(m_delegate.sizeHint(m_option, empty_model.index(0, 0)), QSize(38, 38));
    EXPECT_EQ(m_delegate.sizeHint(m_option, m_model.index(0, 0)), QSize(3 * 26 + 2 * 6 + 12, 38));

    // Out-of-range settings are corrected: a button size of 10 is raised to 20 and a negative
    // spacing becomes 0. Three buttons would then need 3 * 20 + 12 = 72, so the minimum width of
    // 150 decides, and the height is 20 + 12 = 32.
    TableActionsDelegate wide({}, nullptr, {10, -3, 150, {}});
    EXPECT_EQ(wide.button_size(), 20);
    EXPECT_EQ(wide.spacing(), 0);
    EXPECT_EQ(wide.sizeHint(m_option, m_model.index(0, 0)), QSize(150, 32));
}

// The painted buttons' icons grow with the interface zoom like the text beside them, and a click still finds them.
TEST_F(TableActionsDelegateTest, ButtonsGrowWithTheInterfaceZoom)
{
    struct Case
    {
        int zoom;
        int button;
        QSize hint;
    };
    // Only the buttons grow; the gap of 6 and the margin of 12 stay. At 170 the hint is 111 + 12 +
    // 12 = 135 wide and 37 + 12 = 49 high. The button grows less than the zoom, which would make
    // it 44.
    const Case cases[] = {
        {100, 26, QSize(3 * 26 + 2 * 6 + 12, 38)},
        {170, 37, QSize(3 * 37 + 2 * 6 + 12, 49)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        // The zoom is shared by the whole process, so it has to be set before the rectangles are
        // asked for.
        set_interface_zoom(c.zoom);
        const QRect cell(0, 0, 300, 70);
        const auto rects = m_delegate.button_rects(cell, 3);
        ASSERT_EQ(rects.size(), 3u);
        for (const auto& rect : rects) {
            EXPECT_EQ(rect.size(), QSize(c.button, c.button));
        }
        EXPECT_EQ(m_delegate.sizeHint(m_option, m_model.index(0, 0)), c.hint);
        // The delegate finds buttons from the option's rectangle, so it must be the same cell the
        // rectangles were made for, or the click would miss.
        m_option.rect = cell;
        EXPECT_FALSE(mouse(QEvent::MouseButtonPress, rects[2]));
        EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, rects[2]));
    }
    // Puts the shared zoom back, so that tests running later in this process measure at 100 again.
    set_interface_zoom(100);
    EXPECT_EQ(m_clicks, (std::vector<std::string>{"delete 7", "delete 7"}));
}

TEST_F(TableActionsDelegateTest, ClickFiresOnlyWhenPressAndReleaseHitTheSameEnabledAction)
{
    const auto rects = m_delegate.button_rects(m_option.rect, 3);
    struct Case
    {
        const char* name;
        // An index into the three buttons; -1 skips the press.
        int pressed;
        int released;
        // What the release returns. The press is expected to return false in each case, so that
        // the view can still act on it.
        bool consumed;
        std::vector<std::string> clicks;
    };
    const Case cases[] = {
        {"same enabled action", 0, 0, true, {"edit 7"}},
        {"disabled action", 1, 1, false, {}},
        {"press on one, release on another", 0, 2, false, {}},
        {"release without a press", -1, 2, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log belongs to the fixture and would otherwise carry clicks from one case into the
        // next.
        m_clicks.clear();
        if (c.pressed >= 0) {
            EXPECT_FALSE(mouse(QEvent::MouseButtonPress, rects[static_cast<std::size_t>(c.pressed)]))
                << "a press still selects the row";
        }
        EXPECT_EQ(mouse(QEvent::MouseButtonRelease, rects[static_cast<std::size_t>(c.released)]), c.consumed);
        EXPECT_EQ(m_clicks, c.clicks);
    }
}

TEST_F(TableActionsDelegateTest, DisabledActionStillShowsItsTooltip)
{
    // Never shown: it serves as the view argument and its viewport turns the button's position
    // into a global one.
    QTableView view;
    view.setModel(&m_model);
    const auto rects = m_delegate.button_rects(m_option.rect, 3);
    QHelpEvent event(QEvent::ToolTip, rects[1].center(), view.viewport()->mapToGlobal(rects[1].center()));
    EXPECT_TRUE(m_delegate.helpEvent(&event, &view, m_option, m_model.index(0, 0)));
    // The tooltip text is global to the application, which is why it is read from QToolTip here
    // and hidden again afterwards.
    EXPECT_EQ(QToolTip::text(), "Desactivar");
    QToolTip::hideText();
}

TEST_F(TableActionsDelegateTest, ClickThroughARealView)
{
    QTableView view;
    view.setModel(&m_model);
    // The view does not take ownership of this delegate. The fixture's member outlives the local
    // view, so the pointer stays valid.
    view.setItemDelegateForColumn(0, &m_delegate);
    view.resize(400, 200);
    view.setColumnWidth(0, 200);
    view.setRowHeight(0, 40);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // visualRect gives viewport coordinates, which is also what the click on the viewport expects,
    // so the rectangle can be used unchanged.
    const QRect cell = view.visualRect(m_model.index(0, 0));
    const QRect button = m_delegate.button_rects(cell, 3)[2];
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    EXPECT_THAT(m_clicks, ElementsAre("delete 7"));
}

TEST_F(TableActionsDelegateTest, TheDefaultIconsAreTheProvidersByNameNotTheStylesFallback)
{
    // Icons cannot be compared for equality, so they are rendered at one size and their pixels are
    // compared.
    const auto image = [](const QIcon& icon) {
        return icon.pixmap(18, 18).toImage();
    };
    const QImage fallback = image(QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    for (const char* name : {"edit", "trash", "toggle"}) {
        SCOPED_TRACE(name);
        const TableAction action{1, QString::fromLatin1(name), "Accion", QStyle::SP_FileIcon};
        const QImage painted = image(m_delegate.icon_for(action, nullptr));
        EXPECT_EQ(painted, image(get_icon(QString::fromLatin1(name))));
        // Without this check the test would also pass if the provider itself returned the style's
        // file icon.
        EXPECT_NE(painted, fallback);
    }
    // A name the provider does not know still paints the style's fallback.
    const TableAction unknown{1, "no-such-icon", "Accion", QStyle::SP_FileIcon};
    // This is the other side of the loop above: here the fallback is the expected picture.
    EXPECT_EQ(image(m_delegate.icon_for(unknown, nullptr)), fallback);
}

TEST(ProviderActionIconsTest, InADarkProfileRowIconsTakeTheLightTintOnlyWhereItReads)
{
    // The fully covered pixels of the icon as drawn, un-premultiplied.
    const auto ink = [](const QIcon& icon) {
        const QImage image = icon.pixmap(18, 18).toImage().convertToFormat(QImage::Format_ARGB32);
        std::vector<QRgb> colours;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Edge pixels are partly transparent and blend with whatever lies beneath, so only
                // pixels at least 230 of 255 opaque count. Their alpha is then set to full, which
                // leaves plain colours to compare.
                if (qAlpha(image.pixel(x, y)) >= 230) {
                    colours.push_back(image.pixel(x, y) | 0xff000000u);
                }
            }
        }
        return colours;
    };
    struct Case
    {
        const char* ground;
        bool light_tint;
    };
    // A dark table keeps the profile's light tint; a pale one inside the same dark profile takes the drawing's ink.
    for (const Case& c : {Case{"#1b2a45", true}, Case{"#a9bde0", false}}) {
        SCOPED_TRACE(c.ground);
        QWidget window;
        // Set on the window and not on the table, so the icon source has to find the profile
        // through the table's parents.
        window.setProperty("themeProfile", QStringLiteral("premium_mid"));
        auto* table = new QTableView(&window);
        table->setStyleSheet(QStringLiteral("QTableView { background: %1; }").arg(QLatin1String(c.ground)));
        // Polishing applies the style sheet without showing the window, so the table already has
        // its ground when the icon is made.
        window.ensurePolished();
        table->ensurePolished();
        const ActionIconSource source = provider_action_icons(QStringLiteral("eventsRowDeleteButton"));
        // No grounds are passed, so the ground has to be taken from the table; the two cases
        // differ in nothing but its style sheet.
        const std::vector<QRgb> colours = ink(source(QStringLiteral("trash"), table, QStyle::SP_TrashIcon, {}));
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(colours.empty());
        const QColor ground(QLatin1String(c.ground));
        for (const QRgb colour : colours) {
            EXPECT_GE(luminance_contrast(QColor(colour), ground), kIconContrastMinimum) << std::hex << colour;
        }
        EXPECT_EQ(QColor(colours.front()).lightness() > 128, c.light_tint);
    }
}

// The fully covered pixels of an icon drawn at 18 pixels, opaque.
std::vector<QColor> covered_colours(const QIcon& icon)
{
    const QImage image = icon.pixmap(18, 18).toImage().convertToFormat(QImage::Format_ARGB32);
    std::vector<QColor> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) >= 230) {
                colours.push_back(QColor::fromRgb(image.pixel(x, y) | 0xff000000U));
            }
        }
    }
    return colours;
}

// A row icon's strokes are thin: its tint keeps 7:1 against the cell it is drawn on (or the most that black or
// white reach there), whatever the profile and whatever the row's state paints under it.
TEST(ProviderActionIconsTest, RowIconsTakeATintTheirCellReadsAtSevenToOne)
{
    struct Case
    {
        const char* profile;
        const char* ground;
        bool light;
    };
    const Case cases[] = {
        {"premium_dark", "#121e35", true},  // a dark row keeps the light tint
        {"premium_dark", "#4d6080", true},  // a pale slate row of the dark profile: white
        {"premium_mid", "#a3b7d3", false},  // a pale row of the mid profile: the ink, darkened
        {"premium_light", "#2563c0", true}, // a selected row of a light profile
        {"premium_light", "#ffffff", false},
        {"classic", "#eef5ff", false}, // the hover tile
    };
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.ground);
        QWidget window;
        window.setProperty("themeProfile", QString::fromLatin1(c.profile));
        auto* table = new QTableView(&window);
        const QColor ground(QLatin1String(c.ground));
        const ActionIconSource source = provider_action_icons();
        // Here the ground is passed in, and the table has no style sheet of its own, so the tint
        // has to follow the cell's colour and not the table's.
        const std::vector<QColor> colours =
            covered_colours(source(QStringLiteral("trash"), table, QStyle::SP_TrashIcon, {ground}));
        ASSERT_FALSE(colours.empty());
        // On a mid-tone ground neither extreme may reach the usual minimum. White on #4d6080 gives
        // about 6.4:1 by the WCAG formula and black about 3.3:1, so there the icon is held to 6.4
        // and not to 7.
        const double best = std::max(luminance_contrast(white, ground), luminance_contrast(black, ground));
        for (const QColor& colour : colours) {
            // A drawn pixel's channels may round a hair off the tint.
            EXPECT_GE(luminance_contrast(colour, ground) + 0.1, std::min(kRowIconContrastMinimum, best))
                << colour.name().toStdString();
            EXPECT_EQ(colour.lightness() > 128, c.light) << colour.name().toStdString();
        }
    }
    // A light profile's icon on a ground its ink reads on is the provider's own picture, untouched.
    QWidget window;
    // The window is new, so no profile or ground from the loop above can affect this last check.
    window.setProperty("themeProfile", QStringLiteral("premium_light"));
    auto* table = new QTableView(&window);
    const QIcon drawn = provider_action_icons()(QStringLiteral("edit"), table, QStyle::SP_FileIcon, {QColor(Qt::white)});
    EXPECT_EQ(drawn.pixmap(18, 18).toImage(), get_icon(QStringLiteral("edit")).pixmap(18, 18).toImage());
}

// Qt keeps it protected; the test builds a cell's option as the view does.
struct ViewAccess : QTableView
{
    using QTableView::initViewItemOption;
};

// The ground under a cell's buttons is what the view paints there: its own ground under the row's and the item's
// translucent faces, or the selection.
TEST(TableActionsGroundsTest, ReadTheCellAsTheViewPaintsIt)
{
    // The items are empty and the delegate below is never set on the view, so the grabbed picture
    // shows the bare ground at the places where buttons would be.
    QStandardItemModel model(2, 1);
    QTableView view;
    view.setModel(&model);
    view.setStyleSheet(QStringLiteral("QTableView { background: #121e35; border: none; }"
                                      " QTableView::item { background: rgba(255, 255, 255, 0.2); }"
                                      " QTableView::item:selected { background: #2b4f86; }"));
    view.setColumnWidth(0, 200);
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select);
    // Lets the view handle pending events, the selection's among them, before the picture is
    // taken.
    QApplication::processEvents();
    const QImage painted = view.grab().toImage();
    TableActionsDelegate delegate({}, &view);
    for (const int row : {0, 1}) {
        SCOPED_TRACE(row);
        // initViewItemOption fills in only what is common to the view. The index, rectangle and
        // state of the cell have to be added by hand, or the delegate would judge a different cell
        // from the one painted.
        QStyleOptionViewItem option;
        (view.*(&ViewAccess::initViewItemOption))(&option);
        option.index = model.index(row, 0);
        option.rect = view.visualRect(option.index);
        if (row == 1) {
            option.state |= QStyle::State_Selected;
        }
        if (view.hasFocus() && view.currentIndex() == option.index) {
            option.state |= QStyle::State_HasFocus; // the current cell, as the view marks it
        }
        const std::vector<QRect> rects = delegate.button_rects(option.rect, 2);
        const std::vector<QColor> grounds = delegate.cell_grounds(option, rects);
        // Both buttons lie on one even colour, so they share a single ground.
        ASSERT_EQ(grounds.size(), 1U);
        // The rectangles are in viewport coordinates but the picture covers the whole view with
        // its headers, so the point has to be mapped before the pixel is read.
        const QPoint at = view.viewport()->mapTo(&view, rects.front().center());
        const QColor seen = QColor::fromRgb(painted.pixel(at) | 0xff000000U);
        EXPECT_EQ(grounds.front().name().toStdString(), seen.name().toStdString());
    }
    // An option without a widget or a rectangle describes no cell, so it must not yield a single
    // definite ground.
    EXPECT_NE(delegate.cell_grounds(QStyleOptionViewItem(), {}).size(), 1U);
}

TEST(GroupedHeaderViewTest, IsAtLeastTwoLinesHighAndKeepsSpansPositive)
{
    QTableView view;
    CellsModel model = cells_model({"Fecha", "Tiempo", "%", "Valor"});
    view.setModel(&model);
    auto* header = new GroupedHeaderView(&view);
    view.setHorizontalHeader(header);
    // Each group gives its first column, its span, its title and the titles of its columns. The
    // first one asks for a span of 0, which is expected to come back as 1, so that a group covers
    // at least its own column.
    header->set_groups({{0, 0, "Fecha", {}}, {1, 3, "Dominical", {"Tiempo", "%", "Valor"}}});
    EXPECT_EQ(header->groups().at(0).span, 1);
    EXPECT_GE(header->sizeHint().height(), GroupedHeaderView::kMinimumHeight);
    EXPECT_EQ(header->orientation(), Qt::Horizontal);
    EXPECT_EQ(header->defaultAlignment(), Qt::AlignCenter);
}

// Columns sized to their contents follow the titles the header paints, not the model's: a one-column group needs its
// bold title, a three-column group its title shared by the columns shown, so hiding one widens the others.
TEST(GroupedHeaderViewTest, ColumnsSizedToContentsFitThePaintedTitles)
{
    QTableView view;
    CellsModel model = cells_model({"Empleado", "Rec. dominical tiempo", "Rec. dominical %", "Rec. dominical valor"});
    view.setModel(&model);
    auto* header = new GroupedHeaderView(&view);
    view.setHorizontalHeader(header);
    // Set before the groups, so the sections are already following their contents when the painted
    // titles change.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Much longer than its three column titles together, so the columns are wide enough only if
    // the group's title is counted.
    const QString title = QStringLiteral("Recargo dominical o festivo diurno con extra");
    header->set_groups({{0, 1, "Nombre completo del empleado", {}}, {1, 3, title, {"Tiempo", "%", "Valor"}}});
    view.resize(1600, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Group titles are painted bold, and measuring with the normal weight would ask for too
    // little. The font is taken from the header's viewport, where the titles are drawn.
    QFont bold = header->viewport()->font();
    bold.setBold(true);
    const QFontMetrics bold_metrics(bold);
    // A hidden column adds nothing, so the sum is the width really left for the title.
    const auto span_width = [&] {
        int width = 0;
        for (int column = 1; column <= 3; ++column) {
            width += header->isSectionHidden(column) ? 0 : header->sectionSize(column);
        }
        return width;
    };
    EXPECT_GE(header->sectionSize(0), bold_metrics.horizontalAdvance("Nombre completo del empleado") + 8);
    EXPECT_GE(span_width(), bold_metrics.horizontalAdvance(title) + 8);

    // The title now has two columns to share instead of three. Its total need stays the same, so
    // the remaining two must widen.
    view.setColumnHidden(3, true);
    header->resizeSections(QHeaderView::ResizeToContents);
    EXPECT_GE(span_width(), bold_metrics.horizontalAdvance(title) + 8);
    // The shared width must not starve a narrow column either: the "%" column still has to fit its
    // own title, which is measured in the normal weight.
    EXPECT_GE(header->sectionSize(2),
              QFontMetrics(header->viewport()->font()).horizontalAdvance(QStringLiteral("%")) + 4);
}

} // namespace
} // namespace velmora::ui
