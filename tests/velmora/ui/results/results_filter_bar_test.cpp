/*
 * Builds the filter bar on a plain QWidget, with no container behind it, and checks it through the
 * widgets it hands out. One test moves the upload button through upload_started, upload_ended and
 * set_actions_enabled and reads whether it can be clicked; the other refills the employee combo
 * and reads the choice back from filters(). Both give the bar a fixed today, so results don't
 * depend on the day they run.
 */
#include "velmora/ui/results/results_filter_bar.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSignalSpy>
#include <QToolButton>
#include <QWidget>

#include "velmora/application/services/people/employee_service.h"
#include "velmora/ui/common/focus_editors.h"

namespace velmora::ui {
namespace {

// The default range ends here and starts seven days earlier, on 2026-03-03. The refill test
// compares that start as a literal, so the two dates must change together.
const domain::LocalDate kToday{2026, 3, 10};

// The id is what filters() gives back, while the code and name make the combo's text, as in "E-7 -
// Ana".
application::EmployeeRecord employee(std::int64_t id, const char* code, const char* name)
{
    application::EmployeeRecord record;
    record.id = id;
    record.employee_id = code;
    record.full_name = name;
    return record;
}

// An upload keeps its button until it ends, whatever a load or an export does to the other buttons meanwhile; without
// the central link the button is never offered.
TEST(ResultsFilterBarTest, TheUploadButtonWaitsForItsUploadAndForTheCentralLink)
{
    struct Case
    {
        const char* name;
        bool available;
        bool uploading;
        bool actions_enabled;
        bool upload_enabled;
    };
    // The button is on when the link exists, no upload runs and the actions are on, all at once.
    // In the third row the actions come back during an upload, so the query button is on while the
    // upload button stays off.
    const Case cases[] = {
        {"idle", true, false, true, true},
        {"a visible job runs", true, false, false, false},
        {"a load ends while uploading", true, true, true, false},
        {"no central link", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the bar built on it, so the bar is destroyed first.
        QWidget page;
        ResultsFilterBar bar(&page, kToday, c.available);
        if (c.uploading) {
            bar.upload_started();
        }
        // Called after upload_started on purpose: the later call must not switch the button back
        // on.
        bar.set_actions_enabled(c.actions_enabled);
        EXPECT_EQ(bar.upload_button()->isEnabled(), c.upload_enabled);
        EXPECT_EQ(page.findChild<QToolButton*>(QStringLiteral("resultsQueryButton"))->isEnabled(), c.actions_enabled);
    }

    QWidget page;
    ResultsFilterBar bar(&page, kToday, true);
    bar.upload_started();
    bar.upload_ended(false);
    EXPECT_FALSE(bar.upload_button()->isEnabled()) << "a visible job still runs";
    bar.set_actions_enabled(true);
    EXPECT_TRUE(bar.upload_button()->isEnabled());
    EXPECT_EQ(bar.upload_button()->toolTip(),
              QStringLiteral("Generar el Excel con estos filtros y compartirlo con Central durante 2 horas"));
}

// A refill of the employees keeps the one chosen while it is still listed, else "Todos", and is no filter change.
TEST(ResultsFilterBarTest, ARefillKeepsTheChosenEmployeeWithoutAFilterChange)
{
    QWidget page;
    ResultsFilterBar bar(&page, kToday, false);
    EXPECT_EQ(bar.filters(), (ResultsFilters{{2026, 3, 3}, kToday, std::nullopt}));
    bar.set_employees({employee(4, "E-3", "Carla"), employee(9, "E-7", "Ana")});
    ASSERT_EQ(bar.employee_filter()->count(), 3);
    EXPECT_EQ(bar.employee_filter()->itemText(2), QStringLiteral("E-7 - Ana"));
    bar.employee_filter()->setCurrentIndex(2);
    EXPECT_EQ(bar.filters().employee_id, std::optional<std::int64_t>(9));

    // Made after Ana is chosen, so it counts signals from the refills alone.
    QSignalSpy changes(&bar, &ResultsFilterBar::filter_changed);
    // Ana moves from index 2 to index 1 here, so the choice has to be found again by id, not by
    // position.
    bar.set_employees({employee(9, "E-7", "Ana")});
    EXPECT_EQ(bar.filters().employee_id, std::optional<std::int64_t>(9));
    bar.set_employees({employee(4, "E-3", "Carla")});
    EXPECT_EQ(bar.employee_filter()->currentText(), QStringLiteral("Todos"));
    EXPECT_EQ(bar.filters().employee_id, std::nullopt);
    EXPECT_EQ(changes.count(), 0);
}

} // namespace
} // namespace velmora::ui
