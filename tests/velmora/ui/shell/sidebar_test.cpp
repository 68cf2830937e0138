#include "velmora/ui/shell/sidebar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QListWidget>

#include "velmora/ui/shell/zoom.h"

namespace velmora::ui {
namespace {

// The bounding box of the pixels inside `area` that differ from its corner, the tile's own colour.
QRect drawn_box(const QImage& image, const QRect& area)
{
    const QRgb ground = image.pixel(area.center().x(), area.top() + 2);
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left() + 11; x <= area.right() - 11; ++x) {
            if (image.pixel(x, y) != ground) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Collapsed, the selected row's icon sits in the middle of its highlight tile, and a gap separates the tile from the
// next icon, at every zoom.
TEST(SidebarTest, CollapsedIconsSitInTheMiddleOfTheirTilesWithAGapBelow)
{
    for (const int zoom : {100, 170}) {
        SCOPED_TRACE(zoom);
        Sidebar sidebar;
        sidebar.set_rows({{QStringLiteral("Dashboard"), QStringLiteral("dashboard"), QStyle::SP_DesktopIcon, 0},
                          {QStringLiteral("Marcaciones"), QStringLiteral("markings"), QStyle::SP_FileIcon, 1}});
        const SidebarPalette palette = sidebar_palette(QStringLiteral("premium_dark"));
        sidebar.apply_list_style(palette, false);
        sidebar.apply_collapsed_layout(true, zoom);
        sidebar.select_page(0);
        sidebar.apply_row_colours(palette, scale_px(kSidebarRowIconSize, zoom));
        sidebar.resize(kSidebarCollapsedWidth + 40, 400);
        sidebar.show();
        QApplication::processEvents();

        QListWidget* list = sidebar.nav_list();
        const QRect tile = list->visualItemRect(list->item(0));
        const QRect next = list->visualItemRect(list->item(1));
        EXPECT_GE(next.top() - tile.bottom(), 4) << "the next icon touches the tile";

        const QImage image = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect icon = drawn_box(image, tile.adjusted(0, 0, 0, -1));
        ASSERT_FALSE(icon.isEmpty());
        EXPECT_LE(std::abs(icon.center().y() - tile.center().y()), 2) << "icon " << icon.top() << ".." << icon.bottom()
                                                                      << " in tile " << tile.top() << ".."
                                                                      << tile.bottom();
        EXPECT_LE(std::abs(icon.center().x() - tile.center().x()), 2);
    }
}

// The sidebar keeps its width at every zoom while its text grows: at 170 % a long name wraps onto a second line of
// its taller row instead of losing its end.
TEST(SidebarTest, ALongNameTakesTwoLinesAtTheLargestZoom)
{
    const QFont before = QApplication::font();
    QFont zoomed = before;
    zoomed.setPointSizeF(17.0);
    QApplication::setFont(zoomed);
    {
        Sidebar sidebar;
        sidebar.set_rows({{QStringLiteral("Asistencia / Exportacion"),
                           QStringLiteral("spreadsheet"),
                           QStyle::SP_DialogSaveButton,
                           0}});
        const SidebarPalette palette = sidebar_palette(QStringLiteral("premium_dark"));
        sidebar.apply_list_style(palette, false);
        sidebar.apply_collapsed_layout(false, 170);
        sidebar.apply_row_colours(palette, scale_px(kSidebarRowIconSize, 170));
        sidebar.resize(kSidebarExpandedWidth, 400);
        sidebar.show();
        QApplication::processEvents();

        QListWidget* list = sidebar.nav_list();
        const QRect row = list->visualItemRect(list->item(0));
        const QFontMetrics metrics(list->font());
        ASSERT_GT(metrics.horizontalAdvance(QStringLiteral("Asistencia / Exportacion")),
                  row.width() - list->iconSize().width())
            << "the name must be too long for one line here";

        // Count the separate bands of text ink to the right of the icon.
        const QImage image = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int text_left = row.left() + list->iconSize().width() + 16;
        const QRgb ground = image.pixel(row.right() - 2, row.top() + 2);
        int bands = 0;
        bool inked_before = false;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            bool inked = false;
            for (int x = text_left; x < row.right() - 2 && !inked; ++x) {
                inked = image.pixel(x, y) != ground;
            }
            bands += inked && !inked_before ? 1 : 0;
            inked_before = inked;
        }
        EXPECT_EQ(bands, 2);
    }
    QApplication::setFont(before);
}

} // namespace
} // namespace velmora::ui
