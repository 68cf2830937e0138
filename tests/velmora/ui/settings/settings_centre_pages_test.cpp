/*
 * Drives the salary page through a load whose outcome the test picks: the fixture keeps both
 * replies the page hands to its loader, and a test calls one of them when it wants the load to
 * end. Unlocking the page starts the load, a failure hides the form behind a notice, and a later
 * unlock tries again. The last test calls the kept replies once the page is destroyed, when they
 * must have no effect on the prompts.
 */
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QLabel>

#include "ui_recording_prompts.h"
#include "velmora/ui/settings/settings_centre_salary_page.h"

namespace velmora::ui {
namespace {

/// A salary page built alone, its loader answered by the test as a job would, later.
class SalaryPageTest : public testing::Test
{
protected:
    std::unique_ptr<SettingsSalaryPage> build()
    {
        AppearanceDialogCallbacks callbacks;
        callbacks.salary_settings_loader = [this](Reply<application::SalarySettings> done, FailureReply failed) {
            // Counts loads, so that a test can tell a second unlock that was ignored from one that
            // asked again; a new load replaces the replies of the one before.
            ++m_loads;
            m_done = std::move(done);
            m_failed = std::move(failed);
        };
        // Answers at once with no employees, which leaves the salary settings as the one load
        // still pending.
        callbacks.employee_salary_loader = [](Reply<std::vector<SalaryEmployee>> done) { done({}); };
        return std::make_unique<SettingsSalaryPage>(callbacks, m_prompts);
    }

    test::RecordingUiPrompts m_prompts;
    int m_loads = 0;
    Reply<application::SalarySettings> m_done;
    FailureReply m_failed;
};

TEST_F(SalaryPageTest, AFailedLoadShowsWhyAndTheNextUnlockLoadsAgain)
{
    auto page = build();
    page->show();
    auto* form = page->findChild<QWidget*>(QStringLiteral("appearanceSalaryForm"));
    ASSERT_NE(form, nullptr);
    page->unlock();
    // Still loading: the form waits disabled and a second unlock starts nothing.
    EXPECT_FALSE(form->isEnabled());
    page->unlock();
    EXPECT_EQ(m_loads, 1);

    m_failed(QStringLiteral("Base de datos ocupada"));
    EXPECT_FALSE(form->isVisible());
    bool notice_shown = false;
    // Text alone would not prove the notice is seen: isVisible() also needs the page itself on
    // screen, hence the show() before the first unlock.
    for (const QLabel* label : page->findChildren<QLabel*>()) {
        notice_shown = notice_shown ||
                       (label->isVisible() && label->text() == QStringLiteral("No se pudieron cargar los ajustes "
                                                                              "salariales.\nBase de datos ocupada"));
    }
    EXPECT_TRUE(notice_shown);
    EXPECT_EQ(page->salary_settings_payload(), std::nullopt);
    EXPECT_FALSE(page->has_unsaved_changes());

    page->unlock();
    ASSERT_EQ(m_loads, 2);
    application::SalarySettings values;
    values.rates.night_surcharge_rate_pct = 40.0;
    m_done(values);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isEnabled());
    EXPECT_DOUBLE_EQ(page->rate_field(1)->value(), 40.0);
    EXPECT_FALSE(page->has_unsaved_changes());
    page->rate_field(1)->setValue(41.0);
    EXPECT_TRUE(page->has_unsaved_changes());
    // Discarding goes back to the loaded 40.0, not to the field's state before the load.
    page->discard_changes();
    EXPECT_DOUBLE_EQ(page->rate_field(1)->value(), 40.0);
}

TEST_F(SalaryPageTest, AnAnswerArrivingAfterThePageHasGoneIsDropped)
{
    auto page = build();
    page->unlock();
    // The fixture's copies of the replies outlive the page, so the calls below run with no page
    // behind them.
    page.reset();
    m_done(application::SalarySettings{});
    m_failed(QStringLiteral("tarde"));
    EXPECT_TRUE(m_prompts.prompts().empty());
}

} // namespace
} // namespace velmora::ui
