/*
 * Renders icons and reads their pixels back to check that the provider finds a drawing by name,
 * gives it the colour its surroundings call for and redraws it when those change. coverage_of
 * collects the colours of the nearly opaque pixels and expect_all_near compares them with a single
 * expected colour. The fixture keeps the theme profile as a property of the window, two levels
 * above the button. After changing a profile, object name or surface, the tests configure, apply
 * or refresh the button before they look at its icon. The cache tests delete the icon files to
 * tell what is served from memory.
 */
#include "velmora/ui/theme/icon_provider.h"

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "temp_dir.h"
#include "velmora/ui/theme/icon_contrast.h"
#include "velmora/ui/theme/theme_profiles.h"
#include "velmora/ui/theme/ui_runtime_folder.h"

namespace velmora::ui {
namespace {

namespace fs = std::filesystem;

// The ink of the drawings themselves, expected wherever no tint is laid over them: under the light
// profiles, under classic, and on a pale card whose text colour would not read.
constexpr QRgb kDrawnSlate = qRgb(51, 65, 85);

// What one rendering shows. The count and the colours take in pixels of alpha 230 or more, while
// max_alpha looks at the faint ones too, so it stays meaningful for a translucent tint.
struct Coverage
{
    int covered = 0;
    int max_alpha = 0;
    std::set<QRgb> colours;
};

// The colours of the pixels the icon covers (nearly) fully, un-premultiplied; the edges' antialiasing is left out.
Coverage coverage_of(const QIcon& icon, int size = kIconButtonIconSize)
{
    Coverage result;
    // A null icon gives an empty image here, so both loops are skipped and covered stays 0.
    const QImage image = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            result.max_alpha = std::max(result.max_alpha, qAlpha(pixel));
            // The limit has to stay below 242, the alpha of the row delete tint; a higher one
            // would count no pixel of that icon and fail its colour check.
            if (qAlpha(pixel) >= 230) {
                ++result.covered;
                // qRgb sets the alpha to 255, so the same ink at alpha 242 and at 255 is one entry
                // and can be compared with an opaque expected colour.
                result.colours.insert(qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)));
            }
        }
    }
    return result;
}

// One step a channel is allowed because storing a translucent colour premultiplied and reading it
// back rounds it. Alpha is not compared.
bool near(QRgb colour, QRgb expected)
{
    return std::abs(qRed(colour) - qRed(expected)) <= 1 && std::abs(qGreen(colour) - qGreen(expected)) <= 1 &&
           std::abs(qBlue(colour) - qBlue(expected)) <= 1;
}

void expect_all_near(const Coverage& coverage, QRgb expected)
{
    // Without this an icon that draws nothing would pass, as the loop below would have no colour
    // to look at. A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_GT(coverage.covered, 0);
    for (QRgb colour : coverage.colours) {
        EXPECT_TRUE(near(colour, expected)) << std::hex << colour << " instead of " << expected;
    }
}

// A window with a profile and one icon button inside a nested panel, so the profile is found through the parents.
class IconButtonFixture : public testing::Test
{
protected:
    IconButtonFixture()
    {
        // Makes the window paint its palette's Window colour, so the page set by set_profile is a
        // real ground behind the panel.
        m_window.setAutoFillBackground(true);
        // The parents own the panel and the button, so both raw pointers stay valid as long as
        // m_window and must not be deleted.
        m_panel = new QWidget(&m_window);
        m_button = new QToolButton(m_panel);
    }

    // The profile's key and a page ground of its kind: dark for the dark profiles, white for the others.
    void set_profile(const char* profile)
    {
        m_window.setProperty("themeProfile", QString::fromLatin1(profile));
        QPalette palette = m_window.palette();
        // The profile is read back from the window, so the property has to be set before this
        // line.
        palette.setColor(QPalette::Window,
                         is_dark_theme_profile(widget_theme_profile(&m_window)) ? kDarkPage : kLightPage);
        m_window.setPalette(palette);
    }

    static constexpr QRgb kDarkPage = qRgb(0x0f, 0x1d, 0x33);
    static constexpr QRgb kLightPage = qRgb(0xff, 0xff, 0xff);

    // Declared before the window and therefore destroyed after it and its button. It is a provider
    // of the fixture's own, so its icons folder does not depend on what other tests set on the
    // shared one.
    IconProvider m_provider{ui_icons_folder(QString::fromLatin1(kCompiledUiFolder))};
    QWidget m_window;
    QWidget* m_panel = nullptr;
    QToolButton* m_button = nullptr;
};

TEST(IconProviderTest, EveryIconNameHasADrawing)
{
    ensure_ui_resources();
    IconProvider provider(ui_icons_folder(QString::fromLatin1(kCompiledUiFolder)));
    const QStringList names = icon_names();
    // Pins the size of the list, so adding or removing an icon name means changing this number. It
    // also keeps an empty list from passing the loop unchecked.
    ASSERT_EQ(names.size(), 40);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QIcon icon = provider.get_icon(name);
        ASSERT_FALSE(icon.isNull());
        // A non-null icon can still render as nothing, for instance from an empty drawing, so
        // pixels are counted as well.
        EXPECT_GT(coverage_of(icon, 24).covered, 0);
    }
}

TEST(IconProviderTest, ProgramIconsFolderHoldsEveryFile)
{
    // The shared provider finds the program's own user-interface folder.
    for (const QString& name : icon_names()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(get_icon(name).isNull());
    }
}

TEST(IconProviderTest, NamesMatchExactly)
{
    // Hyphen and underscore spellings lead to the same file. The next line shows that a file may
    // be called differently from the name asked for.
    EXPECT_EQ(icon_file_name(QStringLiteral("chevron-down")), icon_file_name(QStringLiteral("chevron_down")));
    EXPECT_EQ(icon_file_name(QStringLiteral("toggle")), QStringLiteral("toggle-left.svg"));
    // Case counts: the capital S makes this an unknown name, which yields no value instead of the
    // nearest match.
    EXPECT_FALSE(icon_file_name(QStringLiteral("Search")).has_value());

    IconProvider provider(ui_icons_folder(QString::fromLatin1(kCompiledUiFolder)));
    QWidget widget;
    const QIcon fallback = widget.style()->standardIcon(QStyle::SP_FileIcon);
    const QIcon icon = provider.get_icon(QStringLiteral("Search"), &widget, QStyle::SP_FileIcon);
    // The rendered images are compared, since QIcon has no equality operator.
    EXPECT_EQ(icon.pixmap(16).toImage(), fallback.pixmap(16).toImage());
    EXPECT_TRUE(provider.get_icon(QStringLiteral("Search")).isNull());
    // The fallback needs a widget as well: with a null one the result stays null although a
    // standard icon was named.
    EXPECT_TRUE(provider.get_icon(QStringLiteral("Search"), nullptr, QStyle::SP_FileIcon).isNull());
}

TEST_F(IconButtonFixture, ConfiguredButtonIsAFixedIconOnlyButton)
{
    // Set beforehand so that the empty text checked below proves the configuration cleared it.
    m_button->setText(QStringLiteral("Eliminar"));
    m_provider.configure_icon_button(m_button, QStringLiteral("trash"), QStringLiteral("Eliminar marcacion"));

    // These are the sizes at 100 % interface zoom. The zoom is process-wide and scales configured
    // buttons, so a test that left it elsewhere would change these numbers.
    EXPECT_EQ(m_button->size(), QSize(34, 34));
    EXPECT_EQ(m_button->minimumSize(), QSize(34, 34));
    EXPECT_EQ(m_button->maximumSize(), QSize(34, 34));
    EXPECT_EQ(m_button->iconSize(), QSize(18, 18));
    EXPECT_TRUE(m_button->text().isEmpty());
    EXPECT_EQ(m_button->toolTip(), QStringLiteral("Eliminar marcacion"));
    EXPECT_EQ(m_button->property("iconOnly").toString(), QStringLiteral("true"));
    EXPECT_EQ(m_button->property("configuredIconName").toString(), QStringLiteral("trash"));
    // Without a fallback the property reads as empty text; with one, as for the second button
    // below, it holds the number of the standard icon.
    EXPECT_EQ(m_button->property("configuredIconFallback").toString(), QString());
    EXPECT_EQ(m_button->property("configuredIconSize").toInt(), 18);
    EXPECT_EQ(m_button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(m_button->icon().isNull());

    QPushButton other;
    // The last two arguments are the button's side and then the icon's side, both replacing the
    // defaults of 34 and 18.
    m_provider.configure_icon_button(&other, QStringLiteral("plus"), {}, QStyle::SP_FileIcon, 40, 24);
    EXPECT_EQ(other.size(), QSize(40, 40));
    EXPECT_EQ(other.iconSize(), QSize(24, 24));
    EXPECT_EQ(other.property("configuredIconFallback").toInt(), static_cast<int>(QStyle::SP_FileIcon));
}

TEST_F(IconButtonFixture, NameWithoutFileOrFallbackShowsNothing)
{
    m_provider.configure_icon_button(m_button, QStringLiteral("no-such-icon"), QStringLiteral("Nada"));
    EXPECT_TRUE(m_button->icon().isNull());
    // The text is not kept as a substitute, so a wrong icon name leaves a blank button with
    // nothing but its tooltip to explain it.
    EXPECT_TRUE(m_button->text().isEmpty());
}

// Under a dark profile certain object names have a tint of their own and other buttons share a
// pale one. Under the light profiles and classic the same names change nothing, and the padded,
// mixed-case key shows that the profile is normalised first.
TEST_F(IconButtonFixture, DarkProfilesTintByObjectName)
{
    struct Case
    {
        const char* profile;
        const char* object_name;
        QRgb colour;
    };
    const Case cases[] = {
        {"vantorel_dark", "eventsRowDeleteButton", qRgb(248, 176, 189)},
        {"premium_dark", "alertCardCloseButton", qRgb(251, 113, 133)},
        {"premium_mid", "employeeDeactivateButton", qRgb(94, 234, 212)},
        {"premium_dark", "anyOtherButton", qRgb(226, 232, 240)},
        {" Premium_Light ", "eventsRowDeleteButton", kDrawnSlate},
        {"vantorel_light", "eventsRowDeleteButton", kDrawnSlate},
        {"classic", "eventsRowDeleteButton", kDrawnSlate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.object_name);
        set_profile(c.profile);
        m_button->setObjectName(QString::fromLatin1(c.object_name));
        // The same button is configured again in each round, so a tint left over from the previous
        // case would show up as a wrong colour.
        m_provider.configure_icon_button(m_button, QStringLiteral("trash"), QStringLiteral("Eliminar"));
        expect_all_near(coverage_of(m_button->icon()), c.colour);
    }
    // The dark tint keeps its alpha: 242 for the row delete button.
    set_profile("vantorel_dark");
    m_button->setObjectName(QStringLiteral("eventsRowDeleteButton"));
    // Redraws from what an earlier configure call stored on the button; only the object name and
    // the profile are read anew.
    m_provider.apply_button_configuration(m_button);
    EXPECT_NEAR(coverage_of(m_button->icon()).max_alpha, 242, 1);
}

// The connection colours win over the profile's tint; where one would not reach 3:1 on the ground (grey or green
// on a white top bar) it is darkened just enough, keeping its hue.
TEST_F(IconButtonFixture, ConnectionTintWinsOnEveryProfileAndStaysReadable)
{
    // Configured once, before any profile is set; the rounds below change properties and rely on
    // the refresh to redraw.
    m_provider.configure_icon_button(m_button, QStringLiteral("settings"), QStringLiteral("Configuracion"));
    struct Case
    {
        const char* profile;
        bool connected;
        QRgb exact; // 0 where the tint must move
    };
    const Case cases[] = {
        {"premium_light", false, 0},
        {"classic", true, 0},
        {"premium_dark", false, qRgb(148, 163, 184)},
        {"vantorel_dark", true, qRgb(34, 197, 94)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        set_profile(c.profile);
        // False is a state of its own: it gives the grey connection tint and does not fall back to
        // the profile's tint.
        m_button->setProperty("serverConnected", c.connected);
        m_provider.refresh_configured_icon_buttons(&m_window);
        const Coverage coverage = coverage_of(m_button->icon());
        // The connection tints are opaque, unlike the row delete tint with its alpha of 242.
        EXPECT_EQ(coverage.max_alpha, 255);
        // Zero can stand for "no exact colour" because qRgb sets the alpha bits, so even black is
        // not 0.
        if (c.exact != 0) {
            expect_all_near(coverage, c.exact);
            continue;
        }
        ASSERT_GT(coverage.covered, 0);
        for (const QRgb pixel : coverage.colours) {
            const QColor drawn(pixel);
            // A channel may round by one when the pixmap is read back.
            EXPECT_GE(luminance_contrast(drawn, QColor(kLightPage)), kIconContrastMinimum - 0.05);
            // The upper bound is what proves "just enough": with a minimum of 3 the contrast must
            // end between 2.95 and 3.5, whereas plain black would satisfy the lower bound alone.
            EXPECT_LT(luminance_contrast(drawn, QColor(kLightPage)), kIconContrastMinimum + 0.5);
            if (c.connected) {
                // Checks the hue: the green starts at 34, 197, 94, where 197 is far above 2 x 34,
                // and darkening evenly keeps that ratio. The grey starts with more blue (184) than
                // red (148).
                EXPECT_GT(drawn.green(), 2 * drawn.red());
            } else {
                EXPECT_GT(drawn.blue(), drawn.red());
            }
        }
    }
}

TEST_F(IconButtonFixture, SwitchingBackToALightProfileRestoresTheDrawing)
{
    set_profile("premium_dark");
    m_provider.configure_icon_button(m_button, QStringLiteral("edit"), QStringLiteral("Editar"));
    expect_all_near(coverage_of(m_button->icon()), qRgb(226, 232, 240));

    set_profile("classic");
    // The refresh alone must bring the slate back, which works only if it starts from the drawing
    // and not from the already tinted icon.
    m_provider.refresh_configured_icon_buttons(&m_window);

    expect_all_near(coverage_of(m_button->icon()), kDrawnSlate);
}

// A pale card inside a dark profile gives its buttons dark text; their icons follow that text instead of the light
// tint that would vanish on it.
TEST_F(IconButtonFixture, DarkProfileButtonsOnAPaleSurfaceTakeTheSurfaceText)
{
    set_profile("premium_mid");
    // The card's background rule selects this name, so it colours the panel alone, while the
    // QToolButton rule reaches the button inside it.
    m_panel->setObjectName(QStringLiteral("paleCard"));
    m_panel->setStyleSheet(QStringLiteral("QWidget#paleCard { background: #f4e6ec; } QToolButton { color: #3b1d2a; }"));
    // The window is never shown, so the stylesheet has to be applied to it and its children by
    // hand before their colours can be read.
    m_window.ensurePolished();
    // The first name has a pink tint of its own under dark profiles; the surface's text colour
    // must win over that too.
    for (const char* name : {"alertCardCloseButton", "alertCardNegotiateButton"}) {
        SCOPED_TRACE(name);
        m_button->setObjectName(QString::fromLatin1(name));
        m_provider.configure_icon_button(m_button, QStringLiteral("dismiss"), QStringLiteral("Descartar alerta"));
        expect_all_near(coverage_of(m_button->icon()), qRgb(0x3b, 0x1d, 0x2a));
    }
    // A pale card laid translucent over the dark page, its buttons keeping the light text of the profile: the icon
    // takes the drawing's own ink, which reads on the card as seen.
    m_panel->setStyleSheet(QStringLiteral("QWidget#paleCard { background: rgba(185, 204, 231, 0.85); } "
                                          "QToolButton { color: #e2e8f0; }"));
    m_window.ensurePolished();
    m_button->setObjectName(QStringLiteral("employeeLeaveAddButton"));
    m_provider.refresh_configured_icon_buttons(&m_window);
    // Over the page colour 15, 29, 51 the card is seen as about 160, 178, 204 (red: 185 x 0.85 +
    // 15 x 0.15 = 159.5), too pale for the light text colour.
    expect_all_near(coverage_of(m_button->icon()), kDrawnSlate);
    // On a dark surface the profile's tint stays.
    m_panel->setStyleSheet(QStringLiteral("QToolButton { color: #e2e8f0; background: #1e293b; }"));
    m_window.ensurePolished();
    m_button->setObjectName(QStringLiteral("alertCardCloseButton"));
    m_provider.refresh_configured_icon_buttons(&m_window);
    // The same object name took the card's text colour earlier in this test; the dark ground alone
    // brings the pink back.
    expect_all_near(coverage_of(m_button->icon()), qRgb(251, 113, 133));
}

// Icons on buttons with text and on labels are drawn in the widget's text colour, and again after a profile change.
TEST(PaletteIconTest, ButtonAndLabelIconsFollowTheTextColourOfTheProfile)
{
    // set_palette_icon and the free refresh function take no provider, so the folder is set on the
    // shared one.
    IconProvider::shared().set_icons_folder(ui_icons_folder(QString::fromLatin1(kCompiledUiFolder)));
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Escanear marcaciones QR"), &window);
    auto* label = new QLabel(&window);
    const QRgb light = qRgb(0xe2, 0xe8, 0xf0);
    const QRgb dark = qRgb(0x1f, 0x29, 0x37);
    window.setStyleSheet(QStringLiteral("QWidget { color: #e2e8f0; background: #1e293b; }"));
    set_palette_icon(button, QStringLiteral("camera"), std::nullopt, 16);
    set_palette_icon(label, QStringLiteral("overtime-alert"), std::nullopt, 20);
    // Unlike configure_icon_button, this call leaves the button's text in place.
    EXPECT_EQ(button->text(), QStringLiteral("Escanear marcaciones QR"));
    expect_all_near(coverage_of(button->icon(), 16), light);
    // A label holds a pixmap, so it is wrapped in an icon to reuse coverage_of, at the size it was
    // drawn.
    expect_all_near(coverage_of(QIcon(label->pixmap()), 20), light);

    window.setStyleSheet(QStringLiteral("QWidget { color: #1f2937; background: #ffffff; }"));
    // One call redraws both kinds of widget, each from the text colour the new stylesheet gives
    // it.
    refresh_configured_icon_buttons(&window);
    expect_all_near(coverage_of(button->icon(), 16), dark);
    expect_all_near(coverage_of(QIcon(label->pixmap()), 20), dark);
}

TEST_F(IconButtonFixture, FallbackIsTintedWhenTheNameHasNoFile)
{
    set_profile("premium_dark");
    m_provider.configure_icon_button(m_button, QStringLiteral("Search"), QStringLiteral("Buscar"), QStyle::SP_FileIcon);
    // The standard icon's own colours must be gone: the tint replaces them and does not merely
    // shade them.
    expect_all_near(coverage_of(m_button->icon()), qRgb(226, 232, 240));
}

TEST(IconProviderCacheTest, ReapplyingAProfileReadsNoFile)
{
    test::TempDir folder;
    const QString icons = QString::fromStdString((folder.path() / "icons").string());
    QDir().mkpath(icons);
    for (const char* file : {"trash.svg", "save.svg"}) {
        // The drawings are copied to disk because files compiled into the program could not be
        // deleted later in the test.
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/velmora/ui/assets/icons/") + QLatin1String(file),
                                icons + QLatin1Char('/') + QLatin1String(file)));
    }
    IconProvider provider(icons);
    QWidget window;
    window.setProperty("themeProfile", QStringLiteral("premium_dark"));
    auto* trash = new QToolButton(&window);
    auto* save = new QToolButton(&window);
    provider.configure_icon_button(trash, QStringLiteral("trash"), QStringLiteral("Eliminar"));
    provider.configure_icon_button(save, QStringLiteral("save"), QStringLiteral("Guardar"));
    // Taken while the files still exist, as the reference for the redraw after they are gone.
    const QImage tinted = trash->icon().pixmap(18).toImage();

    fs::remove_all(folder.path() / "icons");
    window.setProperty("themeProfile", QStringLiteral("classic"));
    provider.refresh_configured_icon_buttons(&window);
    // This button has so far been drawn only in the dark tint, so the plain slate needs the
    // drawing itself in memory, not just its tinted pixels.
    expect_all_near(coverage_of(save->icon()), kDrawnSlate);
    window.setProperty("themeProfile", QStringLiteral("premium_dark"));
    provider.refresh_configured_icon_buttons(&window);

    EXPECT_EQ(trash->icon().pixmap(18).toImage(), tinted);
    // Drawn from memory at any size, not only the sizes seen before the files went away.
    EXPECT_GT(coverage_of(provider.get_icon(QStringLiteral("save")), 64).covered, 0);
}

// Names without a file take up places too: unknown-0 to unknown-63 have none, yet together they
// displace the one that was loaded.
TEST(IconProviderCacheTest, HoldsAtMostSixtyFourLoadedNames)
{
    test::TempDir folder;
    const QString icons = QString::fromStdString(folder.path().string());
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/velmora/ui/assets/icons/plus.svg"), icons + QStringLiteral("/plus.svg")));
    IconProvider provider(icons);
    // Loads the drawing into the cache; it must happen before the file is removed on the next
    // line.
    ASSERT_FALSE(provider.get_icon(QStringLiteral("plus")).isNull());
    fs::remove(folder.path() / "plus.svg");
    // 64 other names push "plus" out; it is then looked up on disk again, where it no longer is.
    for (int i = 0; i < static_cast<int>(kIconCacheLimit); ++i) {
        (void)provider.get_icon(QStringLiteral("unknown-%1").arg(i));
    }
    // A null icon shows that the entry was dropped, since a cached drawing would still be served
    // without its file.
    EXPECT_TRUE(provider.get_icon(QStringLiteral("plus")).isNull());
}

} // namespace
} // namespace velmora::ui
