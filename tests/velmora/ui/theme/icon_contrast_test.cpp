#include "velmora/ui/theme/icon_contrast.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include <QAction>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/ui_runtime_folder.h"

namespace velmora::ui {
namespace {

// The grounds icons sit on in each profile, with the colour the design gives the icon there.
struct IconOnGround
{
    const char* where;
    QColor ground;
    QColor preferred;
    QColor alternative; // invalid when there is none
};

const IconOnGround kProfiles[] = {
    {"classic top bar, connected", QColor(0xffffff), QColor(34, 197, 94), {}},
    {"classic top bar, no connection", QColor(0xffffff), QColor(148, 163, 184), {}},
    {"premium light top bar", QColor(0xf6f9fd), QColor(34, 197, 94), {}},
    {"premium mid collapse disc", QColor(0x61a2ff), QColor(0xffffff), QColor(0x162439)},
    {"premium dark pale alert card", QColor(0xffffff), QColor(226, 232, 240, 245), {}},
    {"premium dark alert card", QColor(0x516689), QColor(251, 113, 133, 245), {}},
    {"vantorel collapse disc", QColor(0x21e6d7), QColor(0xffffff), QColor(0x0f2744)},
    {"vantorel dark search field", QColor(0x0f1d33), QColor(0x334155), {}},
    {"vantorel dark sidebar", QColor(0x081120), QColor(0x334155), {}},
};

TEST(ReadableIconColourTest, ReachesThreeToOneOnTheGroundOfEveryProfile)
{
    for (const IconOnGround& c : kProfiles) {
        SCOPED_TRACE(c.where);
        const QColor colour = c.alternative.isValid() ? readable_icon_colour(c.ground, {c.preferred, c.alternative})
                                                      : readable_icon_colour(c.ground, {c.preferred});
        EXPECT_GE(luminance_contrast(blended_over(colour, c.ground), c.ground), kIconContrastMinimum);
    }
}

TEST(ReadableIconColourTest, KeepsTheDesignedColourWhereItReadsAndMovesItOnlyJustEnough)
{
    // Readable already: unchanged, alpha included.
    const QColor rose(251, 113, 133, 245);
    EXPECT_EQ(readable_icon_colour(QColor(0x0f1d33), {rose}), rose);
    EXPECT_EQ(readable_icon_colour(QColor(0xffffff), {QColor(0x334155)}), QColor(0x334155));
    // The first readable candidate wins over a later one.
    EXPECT_EQ(readable_icon_colour(QColor(0x21e6d7), {QColor(0xffffff), QColor(0x0f2744), QColor(Qt::black)}),
              QColor(0x0f2744));
    // Moved: just past the minimum, darker on a light ground and lighter on a dark one, hue kept.
    const QColor green = readable_icon_colour(QColor(0xffffff), {QColor(34, 197, 94)});
    EXPECT_LT(luminance_contrast(green, QColor(0xffffff)), kIconContrastMinimum + 0.2);
    EXPECT_LT(green.lightness(), QColor(34, 197, 94).lightness());
    EXPECT_EQ(green.hslHue() / 10, QColor(34, 197, 94).hslHue() / 10);
    const QColor slate = readable_icon_colour(QColor(0x0f1d33), {QColor(0x334155)});
    EXPECT_LT(luminance_contrast(slate, QColor(0x0f1d33)), kIconContrastMinimum + 0.2);
    EXPECT_GT(slate.lightness(), QColor(0x334155).lightness());
}

// The ground is what is painted behind the widget: a transparent button shows its card, a filled button its own
// face, a filled window its palette; a widget whose ground nothing up to the window sets
// itself has none known (a rule that only sets a text colour does not count).
TEST(PaintedGroundTest, IsTheNearestBackgroundAWidgetPaintsItself)
{
    QWidget window;
    auto* card = new QFrame(&window);
    card->setObjectName(QStringLiteral("card"));
    auto* inner = new QWidget(card);
    auto* flat = new QToolButton(inner);
    flat->setObjectName(QStringLiteral("flat"));
    auto* filled = new QPushButton(QStringLiteral("Guardar"), inner);
    filled->setObjectName(QStringLiteral("filled"));
    auto* plain = new QLabel(QStringLiteral("Texto"), &window);
    window.setStyleSheet(QStringLiteral("QFrame#card { background: #e4bfd2; }"
                                        "QToolButton#flat { background: transparent; color: #111111; }"
                                        "QPushButton#filled { background: #2f74d8; color: #ffffff; }"
                                        "QLabel { color: #222222; }"));
    window.ensurePolished();
    EXPECT_EQ(painted_ground(flat), QColor(0xe4bfd2));
    EXPECT_EQ(painted_ground(inner), QColor(0xe4bfd2));
    EXPECT_EQ(painted_ground(filled), QColor(0x2f74d8));
    EXPECT_EQ(painted_ground(plain), std::nullopt);

    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0x123456));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    EXPECT_EQ(painted_ground(plain), QColor(0x123456));

    // A shaded or translucent card: what is seen depends on what lies under it, so nothing is known.
    card->setStyleSheet(QStringLiteral("QFrame#card { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                                       " stop:0 #000000, stop:1 #ffffff); }"));
    window.ensurePolished();
    EXPECT_EQ(painted_ground(flat), std::nullopt);
    card->setStyleSheet(QStringLiteral("QFrame#card { background: rgba(165, 187, 221, 45); }"));
    window.ensurePolished();
    EXPECT_EQ(painted_ground(flat), std::nullopt);
}

// The search action of a line edit is drawn in the field's text colour, lightened where the field is dark, and
// drawn again after the profile changes.
TEST(PaletteIconTest, LineEditActionFollowsTheFieldAndStaysReadable)
{
    IconProvider::shared().set_icons_folder(ui_icons_folder(QString::fromLatin1(kCompiledUiFolder)));
    QWidget window;
    auto* edit = new QLineEdit(&window);
    window.setStyleSheet(QStringLiteral("QLineEdit { background: #0f1d33; color: #334155; }"));
    window.ensurePolished();
    set_palette_icon(edit, QStringLiteral("search"), std::nullopt, 16);
    ASSERT_EQ(edit->actions().size(), 1);
    const auto strongest = [&] {
        const QImage image =
            edit->actions().front()->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        double best = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) >= 230) {
                    best = std::max(best, luminance_contrast(QColor(image.pixel(x, y)), painted_ground(edit).value()));
                }
            }
        }
        return best;
    };
    EXPECT_GE(strongest(), kIconContrastMinimum);

    window.setStyleSheet(QStringLiteral("QLineEdit { background: #f8fafc; color: #1f2937; }"));
    refresh_configured_icon_buttons(&window);
    ASSERT_EQ(edit->actions().size(), 1);
    EXPECT_GE(strongest(), 10.0);
}

} // namespace
} // namespace velmora::ui
