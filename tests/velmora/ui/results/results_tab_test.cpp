/*
 * Drives the whole page as a user would, through filters, reprocessing, export, sharing, consent,
 * modes and hiding, and checks tables, prompts and the number of load jobs. Most steps follow one
 * pattern: start an action, check what must already hold before the event loop runs, call
 * wait_idle, then check the outcome. Counts are taken from a spy made after the first load, or as
 * a difference, so earlier loads don't blur them. Prompts pile up in the recorder, so tests clear
 * it between scenarios.
 */
#include "results_tab_fixture.h"

namespace velmora::ui {
namespace {

using domain::EventType;
using domain::LocalDate;
using results_test::ResultsTabTest;

TEST_F(ResultsTabTest, LoadsTheRangeAndCoalescesQuickFilterChanges)
{
    // Falls inside the default range, 3 to 10 March, so the first load finds exactly one row.
    const LocalDate yesterday{2026, 3, 9};
    ana_with_a_day(yesterday);
    auto tab = make_tab();
    EXPECT_EQ(tab->from_edit()->date(), QDate(2026, 3, 3));
    EXPECT_EQ(tab->to_edit()->date(), QDate(2026, 3, 10));
    tab->refresh_data();
    // Checked before any event is handled: a visible load shows its row at once, not when the job
    // starts.
    EXPECT_FALSE(tab->loading_row()->isHidden());
    wait_idle(*tab);
    ASSERT_TRUE(tab->loaded());
    const DailyResultsModel* daily = tab->tables()->daily_model();
    ASSERT_EQ(daily->rowCount(), 1);
    EXPECT_EQ(daily->data(daily->index(0, 1)).toString(), QStringLiteral("Ana(E-7)"));
    EXPECT_EQ(daily->data(daily->index(0, 4)).toString(), QStringLiteral("No fijo"));
    EXPECT_TRUE(tab->loading_row()->isHidden());

    auto loads = count_loads();
    // Both dates differ from the defaults, so this makes two filter changes, and the single load
    // counted below shows that they were merged.
    set_range(*tab, {2026, 3, 1}, {2026, 3, 9});
    wait_idle(*tab);
    EXPECT_EQ(loads_in(*loads), 1);
}

TEST_F(ResultsTabTest, RequestsMergedWhileALoadRunsGiveOneVisibleLoad)
{
    auto tab = make_tab();
    tab->refresh_data();
    wait_idle(*tab);

    // Another owner holds the load's key, so the tab's requests wait as one.
    test::Gate gate;
    // Declared after the gate its job refers to, so the scope is destroyed first when the test
    // ends.
    ManagedTaskScope other(*m_runner, QStringLiteral("other"));
    ASSERT_TRUE(other.start(
        QStringLiteral("results-load"),
        QStringLiteral("query"),
        [&gate](TaskContext&) -> std::any {
            gate.wait();
            return {};
        },
        60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 1; }, test::kUiWaitMs));
    // Made once the blocking job is inside the gate, because that job has the same key and its
    // start would be counted too.
    auto loads = count_loads();
    // Whether the loading row shows as each load starts (the load itself may end before the test looks).
    std::vector<bool> shown_at_start;
    QObject::connect(
        m_runner.get(), &ManagedTaskRunner::task_started, tab.get(), [&](const QString& key, const QString&) {
            if (key == QStringLiteral("results-load")) {
                shown_at_start.push_back(!tab->loading_row()->isHidden());
            }
        });
    // The silent request comes first and the visible one joins it. The merged load must be
    // visible, or the user who asked for it would see no sign of it.
    tab->refresh_data_silently();
    tab->refresh_data();
    // Nothing of the tab's own runs yet, so the row stays hidden until the gate opens and the load
    // starts.
    EXPECT_TRUE(tab->loading_row()->isHidden());
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads_in(*loads) == 1; }, test::kUiWaitMs));
    wait_idle(*tab);
    EXPECT_EQ(loads_in(*loads), 1);
    EXPECT_EQ(shown_at_start, std::vector<bool>{true});
}

// The tests call live_tick by hand instead of waiting for the 30-second timer. A range ending on 9
// March leaves out today, the 10th, so a tick starts nothing; moving the end to the 10th lets the
// same call load.
TEST_F(ResultsTabTest, TheLiveReloadNeedsARangeThatHoldsToday)
{
    auto tab = make_tab();
    tab->refresh_data();
    wait_idle(*tab);
    EXPECT_EQ(tab->live_timer()->interval(), 30000);
    auto loads = count_loads();

    set_range(*tab, {2026, 3, 1}, {2026, 3, 9});
    wait_idle(*tab);
    // The filter change has loaded by now, so any rise above this count would come from the tick.
    const int after_filter = loads_in(*loads);
    tab->live_tick();
    EXPECT_FALSE(tab->working());
    EXPECT_EQ(loads_in(*loads), after_filter);

    set_range(*tab, {2026, 3, 1}, {2026, 3, 10});
    wait_idle(*tab);
    const int before_tick = loads_in(*loads);
    tab->live_tick();
    EXPECT_TRUE(tab->working());
    // A live reload works without the loading row, unlike one the user asks for.
    EXPECT_TRUE(tab->loading_row()->isHidden());
    wait_idle(*tab);
    EXPECT_EQ(loads_in(*loads), before_tick + 1);
}

TEST_F(ResultsTabTest, ReprocessingNeedsAnEmployeeThenAnnouncesAndReloads)
{
    auto tab = make_tab();
    // No employee exists yet, so this ends in the error prompt and must not announce a change of
    // attendance.
    tab->reprocess_range();
    wait_idle(*tab);
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("critical")).size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical"))[0].title, QStringLiteral("Error"));
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical"))[0].text,
              QStringLiteral("No hay empleados para reprocesar"));
    EXPECT_EQ(m_attendance_changes, 0);

    ana_with_a_day({2026, 3, 9});
    m_prompts.clear();
    auto loads = count_loads();
    tab->reprocess_range();
    wait_idle(*tab);
    EXPECT_EQ(m_attendance_changes, 1);
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("information")).size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("information"))[0].title, QStringLiteral("Proceso"));
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("information"))[0].text, QStringLiteral("Reproceso completado"));
    // The reprocessing job has another key, so this one load is the reload that follows it. The
    // test never calls refresh_data, so the row checked next also comes from that reload.
    EXPECT_EQ(loads_in(*loads), 1);
    EXPECT_EQ(tab->tables()->daily_model()->rowCount(), 1);
}

TEST_F(ResultsTabTest, WithoutCostsMoneyIsHiddenAndExportsCarryNone)
{
    ana_with_a_day({2026, 3, 9});
    auto tab = make_tab();
    tab->set_cost_visibility(false);
    tab->refresh_data();
    wait_idle(*tab);
    const DailyResultsModel* daily = tab->tables()->daily_model();
    EXPECT_TRUE(tab->tables()->daily_table()->isColumnHidden(11));
    // The view and the model are checked apart: hiding the column alone would leave the amount
    // readable through the model.
    EXPECT_EQ(daily->data(daily->index(0, 11)).toString(), QStringLiteral("-"));
    EXPECT_FALSE(tab->tables()->daily_table()->isColumnHidden(13));

    const std::filesystem::path target = m_temp.path() / "ciclos.csv";
    // The answer must be set before the export starts, since the save prompt takes it as the
    // chosen path.
    m_prompts.answer_text(QString::fromStdString(target.string()));
    tab->export_results(QStringLiteral("csv"));
    wait_idle(*tab);
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("information")).size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("information"))[0].text,
              QStringLiteral("Archivo generado: %1").arg(QString::fromStdString(target.string())));
    std::ifstream in(target);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find('$'), std::string::npos);
    // Proves that the export was written and read: a missing or empty file would pass the check
    // for '$' as well.
    EXPECT_NE(text.str().find("Ana(E-7)"), std::string::npos);

    // A cancelled save dialog starts nothing.
    m_prompts.clear();
    tab->export_results(QStringLiteral("xlsx"));
    EXPECT_FALSE(tab->working());
    // The one prompt is the save dialog itself, so a cancel brings no message after it.
    EXPECT_EQ(m_prompts.prompts().size(), 1U);
}

TEST_F(ResultsTabTest, SharingRemovesItsFolderAndTellsTheOutcome)
{
    ana_with_a_day({2026, 3, 9});
    auto tab = make_tab();
    tab->share_with_central();
    // Off as soon as sharing starts, so a second click can't start another upload. The loading row
    // stays hidden because the page isn't loading its tables.
    EXPECT_FALSE(tab->upload_button()->isEnabled());
    EXPECT_TRUE(tab->loading_row()->isHidden());
    wait_idle(*tab);
    ASSERT_EQ(m_sharing.uploads.size(), 1U);
    // Read together with the empty folder list below, this fixes the order: the workbook is there
    // during the upload and its folder is gone afterwards.
    EXPECT_TRUE(m_sharing.workbook_existed);
    EXPECT_EQ(m_sharing.uploads[0].filename(), "informe-asistencia.xlsx");
    EXPECT_EQ(m_sharing.uploads[0].parent_path().filename().string().rfind("attendance-central-report-", 0), 0U);
    EXPECT_TRUE(report_folders().empty());
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("information")).size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("information"))[0].title, QStringLiteral("Informe compartido"));
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("information"))[0].text,
              QStringLiteral("Central ya puede descargar este Excel. El archivo vence en 2 horas.\nVigente hasta: "
                             "2026-03-10T16:41:15Z"));
    EXPECT_TRUE(tab->upload_button()->isEnabled());

    m_prompts.clear();
    // The failing upload must clean up its folder too, and the text of the thrown error reaches
    // the prompt unchanged.
    m_sharing.failure = "Central no responde";
    tab->share_with_central();
    wait_idle(*tab);
    EXPECT_TRUE(report_folders().empty());
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("critical")).size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical"))[0].title, QStringLiteral("No se pudo compartir"));
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical"))[0].text, QStringLiteral("Central no responde"));

    auto without = make_tab(false);
    EXPECT_FALSE(without->upload_button()->isEnabled());
    m_prompts.clear();
    // Calls the action directly although its button is off: the page must still explain itself.
    // The prompt comes within the call, so there is nothing to wait for.
    without->share_with_central();
    ASSERT_EQ(m_prompts.prompts().size(), 1U);
    EXPECT_EQ(m_prompts.prompts()[0].text, QStringLiteral("La conexion con Central no esta disponible."));
}

TEST_F(ResultsTabTest, TheConsentIsStoredAndAFailingStoreRevertsTheBox)
{
    auto tab = make_tab();
    QCheckBox* consent = tab->consent_box();
    // The box starts disabled, and Qt ignores click() on a disabled button, so clicking earlier
    // would change nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return consent->isEnabled(); }, test::kUiWaitMs));
    EXPECT_TRUE(consent->isChecked());

    consent->click();
    wait_idle(*tab);
    // The fallback is true, so false can come only from a stored value. The text read next falls
    // back to "", which tells a stored "0" from a missing entry.
    EXPECT_FALSE(
        test::blocking([&] { return services().settings.get_bool(application::kReportSharingConsentKey, true); }));
    EXPECT_EQ(test::blocking([&] { return services().settings.get_str(application::kReportSharingConsentKey, ""); }),
              "0");
    consent->click();
    wait_idle(*tab);
    EXPECT_EQ(test::blocking([&] { return services().settings.get_str(application::kReportSharingConsentKey, ""); }),
              "1");

    // Makes the next store fail. The box was on, the click turns it off and the failure turns it
    // on again. The single prompt shows that the revert isn't taken for another choice to store.
    // The services can't be used after this.
    m_container->dispose();
    consent->click();
    wait_idle(*tab);
    EXPECT_TRUE(consent->isChecked());
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("critical")).size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical"))[0].title, QStringLiteral("Permiso de informes"));
}

TEST_F(ResultsTabTest, AModeChangeRefillsBothTablesAndOriginalRowsKeepTheirValues)
{
    ana_with_a_day({2026, 3, 9});
    auto tab = make_tab();
    tab->refresh_data();
    wait_idle(*tab);
    DailyResultsModel* daily = tab->tables()->daily_model();
    // Column 0 holds the row's choice. "original" keeps this row at its loaded values, whatever
    // mode the summary sets for the employee.
    ASSERT_TRUE(daily->setData(daily->index(0, 0), QStringLiteral("original"), Qt::EditRole));

    ChoiceTableModel* summary = tab->tables()->summary_model();
    ASSERT_TRUE(summary->setData(summary->index(0, 0), QStringLiteral("auto"), Qt::EditRole));
    wait_idle(*tab);
    const application::CompensationModes modes = tab->tables()->modes();
    // One entry, from the summary: the daily row's "original" is a matter of display and isn't
    // kept among the modes.
    ASSERT_EQ(modes.size(), 1U);
    EXPECT_EQ(modes.begin()->second, "auto");
    EXPECT_EQ(summary->data(summary->index(0, 0), Qt::EditRole).toString(), QStringLiteral("auto"));
    // Takes the expected texts straight from the report service, without modes, so they don't pass
    // through the table under test. at(0) throws if the day has no cycle.
    const auto loaded =
        application::cycle_row_texts(test::blocking([&] {
                                         return services().reports.get_attendance_cycles({2026, 3, 9}, {2026, 3, 9});
                                     }).at(0),
                                     true);
    // Starts at 1 because column 0 is the choice and has no loaded text, which shifts the rest by
    // one: column 1 is compared with loaded[0].
    for (int column = 1; column < daily->columnCount(); ++column) {
        EXPECT_EQ(daily->data(daily->index(0, column)).toString().toStdString(),
                  loaded[static_cast<std::size_t>(column - 1)]);
    }
}

TEST_F(ResultsTabTest, ALargeTableIsLetGoWhileThePageIsHiddenAndLoadedAgainWhenShown)
{
    ana_with_a_day({2026, 3, 9});
    // With a limit of 1, the single row loaded is already enough to be let go; the tab with a
    // limit of 2 further down keeps the same row.
    auto tab = make_tab(true, 1);
    tab->refresh_data();
    wait_idle(*tab);
    // Hiding empties the models but doesn't replace them, so this pointer and the summary's are
    // still used after the reload.
    DailyResultsModel* daily = tab->tables()->daily_model();
    ASSERT_TRUE(daily->setData(daily->index(0, 0), QStringLiteral("original"), Qt::EditRole));
    ChoiceTableModel* summary = tab->tables()->summary_model();
    ASSERT_TRUE(summary->setData(summary->index(0, 0), QStringLiteral("auto"), Qt::EditRole));
    wait_idle(*tab);
    auto loads = count_loads();

    tab->hide();
    EXPECT_EQ(daily->rowCount(), 0);
    EXPECT_EQ(summary->rowCount(), 0);
    // Letting the rows go must not start a load; the one counted later belongs to showing the
    // page.
    EXPECT_EQ(loads_in(*loads), 0);

    // The modes chosen and the rows shown as loaded stay for the table loaded when the page shows again.
    tab->show();
    EXPECT_FALSE(tab->loading_row()->isHidden());
    wait_idle(*tab);
    EXPECT_EQ(loads_in(*loads), 1);
    ASSERT_EQ(daily->rowCount(), 1);
    // The choice was made on a row that has since been dropped, so it has to be kept apart from
    // the rows and matched to the reloaded one.
    EXPECT_EQ(tab->tables()->view_mode_at(0), QStringLiteral("original"));
    EXPECT_EQ(summary->data(summary->index(0, 0), Qt::EditRole).toString(), QStringLiteral("auto"));

    // A small table stays.
    auto small = make_tab(true, 2);
    small->refresh_data();
    wait_idle(*small);
    small->hide();
    EXPECT_EQ(small->tables()->daily_model()->rowCount(), 1);
}

} // namespace
} // namespace velmora::ui
