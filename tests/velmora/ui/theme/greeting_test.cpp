/*
 * Checks three small pieces of the user interface without a main window: the dashboard greeting,
 * the contextual help button and the application icon. The greeting is built from a signed-in user
 * and a local time, so two helpers make both and exact texts are compared: the hour picks the
 * title, while day, hour and user id together pick the subtitle. The button is read back through
 * its properties and the tooltip, and the icon through candidate paths.
 */
#include "velmora/ui/theme/greeting.h"

#include <fstream>

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QTest>
#include <QToolTip>

#include "temp_dir.h"
#include "velmora/ui/theme/app_icon.h"
#include "velmora/ui/theme/context_help_button.h"

namespace velmora::ui {
namespace {

domain::LocalDateTime at(int month, int day, int hour, int minute = 0)
{
    return domain::make_date_time(2026, month, day, hour, minute);
}

application::SignedInUser user_of(std::int64_t user_id,
                                  const std::string& gender,
                                  const std::string& full_name = {},
                                  const std::string& username = {})
{
    application::SignedInUser user;
    user.user_id = user_id;
    user.gender = gender;
    user.full_name = full_name;
    user.username = username;
    return user;
}

TEST(GreetingTest, FeminineUserOnTheSecondOfJanuary)
{
    // User 3 gives 2 × 17 + 8 × 5 + 3 = 77, which leaves 1 when divided by 4: the second morning
    // variant. The 15 minutes do not enter the sum.
    const application::SignedInUser user = user_of(3, "FEMENINO", "Laura Gomez");

    const GreetingParts parts = build_dashboard_greeting_parts(user, at(1, 2, 8, 15));

    EXPECT_EQ(parts,
              (GreetingParts{QStringLiteral("Buenos dias, Laura Gomez."), QStringLiteral("Buen inicio de jornada.")}));
    EXPECT_EQ(build_dashboard_greeting(user, at(1, 2, 8, 15)),
              QStringLiteral("Buenos dias, Laura Gomez. Buen inicio de jornada."));
}

// The hours sit on both sides of each change: 4 is night and 5 morning, 11 morning and 12
// afternoon, 18 afternoon and 19 night. 23 and 0 show that night runs across midnight.
TEST(GreetingTest, HourChoosesTheTimeOfDay)
{
    const application::SignedInUser user = user_of(0, "", "Ana");
    struct Case
    {
        int hour;
        const char* title;
    };
    const Case cases[] = {
        {0, "Buenas noches, Ana."},
        {4, "Buenas noches, Ana."},
        {5, "Buenos dias, Ana."},
        {11, "Buenos dias, Ana."},
        {12, "Buenas tardes, Ana."},
        {18, "Buenas tardes, Ana."},
        {19, "Buenas noches, Ana."},
        {23, "Buenas noches, Ana."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hour);
        EXPECT_EQ(build_dashboard_greeting_parts(user, at(3, 10, c.hour)).title, QString::fromLatin1(c.title));
    }
}

TEST(GreetingTest, SubtitleIndexMixesDayHourAndUser)
{
    // 2 January, 08:00: 2 × 17 + 8 × 5 = 74, so user numbers 0..3 walk the four morning variants from index 2.
    struct Case
    {
        const char* name;
        application::SignedInUser user;
        const char* subtitle;
    };
    // User 2 reaches 76, index 0, where the welcome stands. It is worded by gender, and a user
    // with neither gender gets the text of index 1 there instead. The id −3 counts as 0, so the
    // sum stays 74.
    const Case cases[] = {
        {"user 0", user_of(0, "MASCULINO"), "Todo listo para hoy."},
        {"user 1", user_of(1, "MASCULINO"), "Que te rinda la manana."},
        {"user 2", user_of(2, "MASCULINO"), "Bienvenido al panel."},
        {"negative id adds nothing", user_of(-3, "MASCULINO"), "Todo listo para hoy."},
        {"feminine", user_of(2, "  femenino "), "Bienvenida al panel."},
        {"unspecified", user_of(2, "OTRO"), "Buen inicio de jornada."},
        {"no gender", user_of(2, ""), "Buen inicio de jornada."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_dashboard_greeting_parts(c.user, at(1, 2, 8)).subtitle, QString::fromLatin1(c.subtitle));
    }
}

TEST(GreetingTest, UnspecifiedGenderNeverGetsAWelcome)
{
    for (int hour = 0; hour < 24; ++hour) {
        // Four consecutive ids give every remainder of 4, so the index takes each of its four
        // values at each hour. The prefix matches both Bienvenido and Bienvenida.
        for (int id = 0; id < 4; ++id) {
            const QString subtitle =
                build_dashboard_greeting_parts(user_of(id, "NO_DEFINIDO"), at(6, 1, hour)).subtitle;
            EXPECT_FALSE(subtitle.startsWith(QStringLiteral("Bienvenid"))) << hour << " " << id;
        }
    }
}

// A name made of blanks counts as missing, and the one chosen is trimmed, so " jperez " is greeted
// as jperez.
TEST(GreetingTest, NameFallsBackToUserNameThenUsuario)
{
    EXPECT_EQ(build_dashboard_greeting_parts(user_of(1, "", "  ", " jperez "), at(1, 1, 13)).title,
              QStringLiteral("Buenas tardes, jperez."));
    EXPECT_EQ(build_dashboard_greeting_parts(application::SignedInUser(), at(1, 1, 13)).title,
              QStringLiteral("Buenas tardes, Usuario."));
    EXPECT_EQ(build_dashboard_greeting_parts(user_of(1, "", " ", "  "), at(1, 1, 13)).title,
              QStringLiteral("Buenas tardes, Usuario."));
}

// Surrounding blanks and letter case are ignored, but an abbreviation is not accepted: F ends up
// as NO_DEFINIDO, the same as an empty value.
TEST(GreetingTest, NormalisesGender)
{
    EXPECT_EQ(normalize_user_gender(" Femenino "), QStringLiteral("FEMENINO"));
    EXPECT_EQ(normalize_user_gender("masculino"), QStringLiteral("MASCULINO"));
    EXPECT_EQ(normalize_user_gender("F"), QStringLiteral("NO_DEFINIDO"));
    EXPECT_EQ(normalize_user_gender(""), QStringLiteral("NO_DEFINIDO"));
}

TEST(ContextHelpButtonTest, IsASmallAccessibleQuestionMark)
{
    ContextHelpButton button(QStringLiteral("  Muestra una explicacion breve.  "));

    EXPECT_EQ(button.objectName(), QStringLiteral("contextHelpButton"));
    EXPECT_EQ(button.text(), QStringLiteral("?"));
    EXPECT_EQ(button.size(), QSize(18, 22));
    EXPECT_EQ(button.minimumSize(), QSize(18, 22));
    EXPECT_EQ(button.maximumSize(), QSize(18, 22));
    EXPECT_TRUE(button.autoRaise());
    EXPECT_EQ(button.cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Ayuda contextual"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Muestra una explicacion breve."));
    EXPECT_EQ(button.accessibleDescription(), QStringLiteral("Muestra una explicacion breve."));
}

// The size is worked out again at each font change: at least the metrics plus 6 in height and 10
// in width, with 18 by 22 as the floor. Going back to 10 pixels checks that the button also
// shrinks.
TEST(ContextHelpButtonTest, GrowsWithAZoomedFont)
{
    ContextHelpButton button(QStringLiteral("Ayuda"));
    QFont font = button.font();
    font.setPixelSize(30);
    button.setFont(font);
    const QFontMetrics metrics(font);
    EXPECT_GE(button.height(), metrics.height() + 6);
    EXPECT_GE(button.width(), metrics.horizontalAdvance(QLatin1Char('?')) + 10);
    EXPECT_EQ(button.minimumSize(), button.maximumSize());

    font.setPixelSize(10);
    button.setFont(font);
    EXPECT_EQ(button.size(), QSize(18, 22));
}

TEST(ContextHelpButtonTest, ClickShowsTheExplanationUnlessBlank)
{
    QWidget window;
    auto* button = new ContextHelpButton(QStringLiteral("Explicacion de la seccion."), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The application shares one tooltip, so one left over from before could pass for the button's
    // own.
    QToolTip::hideText();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Explicacion de la seccion."));

    QToolTip::hideText();
    // The explanation is trimmed to nothing, and a click must then open no empty tip.
    button->set_explanation(QStringLiteral("   "));
    EXPECT_TRUE(button->toolTip().isEmpty());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST(AppIconTest, FirstExistingCandidateWins)
{
    test::TempDir folder;
    const QString missing = QString::fromStdString((folder.path() / "app_icon.ico").string());
    const QString png = QString::fromStdString((folder.path() / "app_icon.png").string());
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/velmora/ui/assets/app_icon.png"), png));

    // The .ico path comes first but no such file was created, so the search moves on to the .png.
    // With no existing candidate the path is empty and the icon null.
    EXPECT_EQ(resolve_app_icon_path({missing, png}), png);
    EXPECT_FALSE(load_app_icon({missing, png}).isNull());
    EXPECT_FALSE(resolve_app_icon_path({missing}).has_value());
    EXPECT_TRUE(load_app_icon({missing}).isNull());
}

TEST(AppIconTest, ProgramHasAnIcon)
{
    const std::optional<QString> path = resolve_app_icon_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_FALSE(load_app_icon().isNull());
}

TEST(AppIconTest, UnreadableFileGivesNoIcon)
{
    test::TempDir folder;
    const auto broken = folder.path() / "app_icon.png";
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // it is loaded. The file exists, so its contents are what make the icon null.
    std::ofstream(broken) << "not an image";
    EXPECT_TRUE(load_app_icon({QString::fromStdString(broken.string())}).isNull());
}

} // namespace
} // namespace velmora::ui
