/*
 * Clicks real top bar buttons and checks what TopBarActions makes of each click. The first test is
 * a table run for both the gear and the development clock: an action goes into the targets, a
 * click runs it, and the recording prompts show which error box came up. The second sends a click
 * on the logout button and looks at the window itself.
 */
#include "velmora/ui/shell/top_bar_actions.h"

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "ui_recording_prompts.h"
#include "velmora/ui/shell/top_bar.h"

namespace velmora::ui {
namespace {

// The gear's and the development clock's actions: run unless the window closes; a failure with a text is shown in
// an "Error" box with that text, any other is only logged, and the window goes on either way.
TEST(TopBarActionsTest, AButtonRunsItsActionUnlessClosingAndShowsAFailuresText)
{
    struct Case
    {
        const char* name;
        std::function<void()> action;
        bool closing;
        int runs;
        QStringList errors;
    };
    // The table's lambdas hold this by reference, so one counter serves all cases and must be set
    // back to 0 before each click.
    int runs = 0;
    const Case cases[] = {
        {"runs", [&runs] { ++runs; }, false, 1, {}},
        {"closing", [&runs] { ++runs; }, true, 0, {}},
        {"failure with a text",
         [&runs] {
             ++runs;
             throw std::runtime_error("sin acceso");
         },
         false,
         1,
         {QStringLiteral("sin acceso")}},
        {"failure without a text",
         [&runs] {
             // An int is not a std::exception and carries no text, so the click counts as one run
             // but leaves the error list empty.
             ++runs;
             throw 7;
         },
         false,
         1,
         {}},
        {"nothing to open", {}, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool gear : {true, false}) {
            SCOPED_TRACE(gear ? "gear" : "development clock");
            QWidget window;
            TopBar top_bar(true, &window);
            test::RecordingUiPrompts prompts;
            // Only the clicked button's target is filled. In the last case it stays empty too, and
            // calling an empty std::function would throw std::bad_function_call, whose text would
            // show up in the list of errors.
            TopBarActionTargets targets;
            (gear ? targets.open_settings_centre : targets.open_dev_clock) = c.action;
            const bool closing = c.closing;
            TopBarActions actions(window, top_bar, prompts, targets, [closing] { return closing; });
            runs = 0;

            (gear ? top_bar.gear_button() : top_bar.dev_clock_button())->click();

            EXPECT_EQ(runs, c.runs);
            QStringList errors;
            for (const auto& prompt : prompts.prompts_of(QStringLiteral("critical"))) {
                EXPECT_EQ(prompt.title, QStringLiteral("Error"));
                EXPECT_EQ(prompt.parent, &window);
                errors << prompt.text;
            }
            EXPECT_EQ(errors, c.errors);
        }
    }
}

TEST(TopBarActionsTest, TheLogoutButtonClosesTheWindow)
{
    QWidget window;
    TopBar top_bar(false, &window);
    test::RecordingUiPrompts prompts;
    TopBarActions actions(window, top_bar, prompts, {}, [] { return false; });
    window.show();
    // Without this check a window that never showed would pass the test with no click at all.
    ASSERT_TRUE(window.isVisible());

    top_bar.logout_button()->click();

    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(top_bar.dev_clock_button(), nullptr) << "outside development mode there is no clock button";
}

} // namespace
} // namespace velmora::ui
