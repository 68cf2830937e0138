#include "velmora/ui/theme/icon_contrast.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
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
// face, a filled window its palette; a widget whose ground nothing up to the window sets itself has none known (a
// rule that only sets a text colour does not count), and neither has one under a parent the style has not polished
// yet, which a stylesheet may still give a ground.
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

    // A translucent card is seen laid over what is under it; a shaded one as each of its colours.
    card->setStyleSheet(QStringLiteral("QFrame#card { background: rgba(255, 255, 255, 128); }"));
    window.ensurePolished();
    EXPECT_EQ(painted_grounds(flat), std::vector<QColor>{blended_over(QColor(255, 255, 255, 128), QColor(0x123456))});
    card->setStyleSheet(QStringLiteral("QFrame#card { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                                       " stop:0 #000000, stop:1 #ffffff); }"));
    window.ensurePolished();
    EXPECT_EQ(painted_grounds(flat), (std::vector<QColor>{QColor(Qt::black), QColor(Qt::white)}));
    EXPECT_EQ(painted_ground(flat), std::nullopt);
}

// A card the style has not polished yet may still take a ground from the window's stylesheet: the filled window
// under it says nothing about what the button on the card will be seen on.
TEST(PaintedGroundTest, IsUnknownUnderAParentNotPolishedYet)
{
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0x123456));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* card = new QFrame(&window);
    card->setObjectName(QStringLiteral("card"));
    auto* button = new QToolButton(card);
    window.setStyleSheet(QStringLiteral("QFrame#card { background: #f1f5f9; }"));
    button->ensurePolished();
    EXPECT_EQ(painted_ground(button), std::nullopt);
    window.ensurePolished();
    EXPECT_EQ(painted_ground(button), QColor(0xf1f5f9));
}

// The least contrast of `colour` against the pixels of `area` in `picture`.
double least_contrast_over(const QColor& colour, const QImage& picture, const QRect& area)
{
    double least = 21.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor ground = QColor(picture.pixel(x, y));
            least = std::min(least, luminance_contrast(blended_over(colour, ground), ground));
        }
    }
    return least;
}

// An icon button on a card laid over a window, as the premium panels are: a translucent or shaded face over the
// page. The colour chosen from the grounds read off the widgets must reach 3:1 on every pixel the card really
// paints under the button, and the designed colour stays where it reads already.
TEST(PaintedGroundTest, IconColourReadsOnTheFaceReallyPaintedUnderIt)
{
    struct Face
    {
        const char* where;
        const char* window;
        const char* card;
        QColor designed;
        bool designed_reads;
    };
    const Face faces[] = {
        {"pale translucent card on a dark page", "#2b3a55", "rgba(177, 198, 229, 0.74)", QColor(226, 232, 240, 245),
         false},
        {"dark veil on a white page", "#ffffff", "rgba(15, 23, 42, 0.55)", QColor(0x334155), false},
        {"pale radial card on a dark page", "#2b3a55",
         "qradialgradient(cx: 0.5, cy: 0.5, radius: 0.92, fx: 0.5, fy: 0.5, stop: 0 rgba(171, 194, 228, 0.74), "
         "stop: 0.62 rgba(171, 194, 228, 0.74), stop: 0.8 rgba(158, 182, 217, 0.4), stop: 1 rgba(146, 170, 206, "
         "0.18))",
         QColor(226, 232, 240, 245), false},
        {"opaque sweep from light to mid", "#000000",
         "qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #f8fafc, stop: 1 #94a3b8)", QColor(0x94a3b8), false},
        {"white veil on a white page", "#ffffff", "rgba(255, 255, 255, 0.5)", QColor(0x334155), true},
        {"dark radial card on a dark page", "#0b1220",
         "qradialgradient(cx: 0.5, cy: 0.5, radius: 0.92, fx: 0.5, fy: 0.5, stop: 0 rgba(35, 58, 96, 0.74), "
         "stop: 1 rgba(22, 40, 71, 0.16))",
         QColor(226, 232, 240, 245), true},
    };
    for (const Face& face : faces) {
        SCOPED_TRACE(face.where);
        QWidget window;
        window.setObjectName(QStringLiteral("page"));
        auto* card = new QFrame(&window);
        card->setObjectName(QStringLiteral("card"));
        card->setGeometry(20, 20, 360, 120);
        auto* button = new QToolButton(card);
        button->setGeometry(300, 40, 34, 34);
        window.setStyleSheet(QStringLiteral("QWidget#page { background: %1; } QFrame#card { background: %2; border: "
                                            "none; } QToolButton { background: transparent; border: none; }")
                                 .arg(QLatin1String(face.window), QLatin1String(face.card)));
        window.resize(400, 160);
        window.show();
        QApplication::processEvents();

        const QColor colour = readable_icon_colour(painted_grounds(button), {face.designed});
        const QImage picture = window.grab().toImage();
        const QRect under(button->mapTo(&window, QPoint(0, 0)), button->size());
        EXPECT_GE(least_contrast_over(colour, picture, under), kIconContrastMinimum);
        EXPECT_EQ(colour == face.designed, face.designed_reads) << colour.name(QColor::HexArgb).toStdString();
    }
}

// A button tinted while it is still disabled (a page enables it once it has loaded) takes its enabled colours: the
// disabled look is derived from that icon, and a disabled text colour would be too faint on the enabled face.
TEST(PaletteIconTest, ButtonTintedWhileDisabledReadsOnceEnabled)
{
    IconProvider::shared().set_icons_folder(ui_icons_folder(QString::fromLatin1(kCompiledUiFolder)));
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Escanear"), &window);
    window.setStyleSheet(QStringLiteral("QPushButton { background: #1a2942; color: #e2e8f0; }"
                                        "QPushButton:disabled { background: #142036; color: #5f7090; }"));
    button->setEnabled(false);
    window.ensurePolished();
    set_palette_icon(button, QStringLiteral("camera"), std::nullopt, 16);
    button->setEnabled(true);
    const QImage image = button->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    double strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) >= 230) {
                strongest = std::max(strongest, luminance_contrast(QColor(image.pixel(x, y)), QColor(0x1a2942)));
            }
        }
    }
    EXPECT_GE(strongest, kIconContrastMinimum);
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
