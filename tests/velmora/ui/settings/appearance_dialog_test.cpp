/*
 * Drives the settings dialog through its own widgets, while the fixture's callbacks stand for
 * everything outside it. A test sets the fixture's flags and data, acts on the dialog, then reads
 * the recorded payloads, counters and prompts. The callbacks answer within the call itself, so
 * results can be checked on the next line; the exceptions are a save held open on purpose and the
 * look preview, which the dialog sends later from the event loop. The colour helpers serve the
 * profiles table, whose drawn cells are measured from a picture.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>

#include "ui_recording_prompts.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/settings/appearance_dialog.h"

namespace velmora::ui {
namespace {

// Relative luminance as WCAG defines it, from 0 for black to 1 for white: each channel is made
// linear before weighting, because sRGB values don't grow in step with light.
double luminance(const QColor& colour)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The WCAG contrast ratio, whatever the order of the arguments: equal colours give 1, black on
// white gives (1 + 0.05) / (0 + 0.05) = 21.
double contrast(const QColor& a, const QColor& b)
{
    return (std::max(luminance(a), luminance(b)) + 0.05) / (std::min(luminance(a), luminance(b)) + 0.05);
}

/// A cell as drawn: its most frequent colour is the ground, the pixel farthest from it the text.
struct Ink
{
    QColor ground;
    QColor text;
};

// Reads the cell in two passes, since the text can only be told by its distance from a ground
// already known. `cell` must be in the picture's own coordinates, as visualRect() is for a grab of
// the table's viewport.
Ink ink_of(const QImage& picture, const QRect& cell)
{
    std::map<QRgb, int> counts;
    // Leaves out the outermost pixels, where grid lines may be drawn. QRect::bottom() is the last
    // row inside the rectangle: with top 30 and height 20 it is 49, and rows 31 to 48 are read.
    for (int y = cell.top() + 1; y < cell.bottom(); ++y) {
        for (int x = cell.left() + 1; x < cell.right(); ++x) {
            // Alpha is forced to opaque so that one colour isn't counted under several keys.
            ++counts[picture.pixel(x, y) | 0xff000000U];
        }
    }
    Ink ink;
    int most = 0;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            ink.ground = QColor::fromRgb(colour);
        }
    }
    // Starting from the ground gives a blank cell a contrast of 1 instead of an unset colour.
    // Smoothed edge pixels lie between ground and ink, so the greatest contrast finds the full
    // ink.
    ink.text = ink.ground;
    for (const auto& [colour, count] : counts) {
        if (contrast(QColor::fromRgb(colour), ink.ground) > contrast(ink.text, ink.ground)) {
            ink.text = QColor::fromRgb(colour);
        }
    }
    return ink;
}

// The callbacks handed to a dialog keep `this`, so no dialog may outlive the fixture; the tests
// hold theirs in locals.
class AppearanceDialogTest : public testing::Test
{
protected:
    // Builds a dialog without showing it. Flags and data in the fixture are read when a callback
    // runs, not here, so a test may change them while the dialog is open.
    std::unique_ptr<AppearanceDialog> open(QVariant profile = QStringLiteral("premium_dark"),
                                           QVariant blend = 100,
                                           BackupPageValues backup = {})
    {
        AppearanceDialogInit init;
        init.profile = std::move(profile);
        init.blend_distance = std::move(blend);
        init.backup = std::move(backup);
        init.permission_definitions = {{"view_audit", "Ver auditoria", ""}};
        AppearanceDialogCallbacks callbacks;
        callbacks.prompts = &m_prompts;
        callbacks.visual_preview = [this](const QString& key, int distance) { m_previews.emplace_back(key, distance); };
        // Counts every request, granted or refused, which lets a test prove that a section already
        // passed doesn't ask again.
        callbacks.salary_access_validator = [this] {
            ++m_salary_checks;
            return m_grant_salary;
        };
        callbacks.profiles_access_validator = [this] {
            ++m_profiles_checks;
            return m_grant_profiles;
        };
        callbacks.salary_settings_loader = [this](Reply<application::SalarySettings> done, FailureReply) {
            done(m_salary);
        };
        // This single employee is the 1 in the salary page's status text.
        callbacks.employee_salary_loader = [](Reply<std::vector<SalaryEmployee>> done) {
            done({{1, QStringLiteral("Ana Ruiz"), QStringLiteral("E-1"), true}});
        };
        callbacks.save_callback = [this](const AppearancePayload& payload, DoneReply done, FailureReply failed) {
            // Recorded before any answer, so a held save can be inspected while it is still
            // pending.
            m_saved.push_back(payload);
            if (m_hold_saves) {
                m_held_save = {std::move(done), std::move(failed)};
            } else {
                done();
            }
        };
        callbacks.backup_now_callback = [this](const BackupPagePayload& payload, Reply<QString> done, FailureReply failed) {
            m_backup_payloads.push_back(payload);
            if (m_backup_busy) {
                failed(QStringLiteral("Ya hay una copia de seguridad en proceso"));
            } else {
                done(QStringLiteral("La copia se está generando en segundo plano."));
            }
        };
        // Answers with no value, neither a message nor a failure.
        callbacks.backup_restore_callback = [](Reply<std::optional<QString>> done, FailureReply) { done(std::nullopt); };
        callbacks.profiles_loader = [this](Reply<std::vector<ProfileRow>> done) { done(m_profiles); };
        callbacks.profile_create_callback = [](const ProfileFormPayload&, DoneReply, FailureReply failed) {
            failed(QStringLiteral("Este computador no tiene un canal activo con la Central."));
        };
        // Looks up `m_run_child` at each call, so a test can swap the answer after the dialog was
        // built.
        callbacks.run_dialog = [this](QDialog& dialog) { return m_run_child(dialog); };
        return std::make_unique<AppearanceDialog>(init, std::move(callbacks));
    }

    // Goes through the list as a click would, so access checks and the discard question run inside
    // this call. The dialog may send the list back to another row: read currentRow() afterwards.
    static void select(AppearanceDialog& dialog, int section)
    {
        dialog.section_list()->setCurrentRow(section);
    }

    test::RecordingUiPrompts m_prompts;
    std::vector<std::pair<QString, int>> m_previews;
    int m_salary_checks = 0;
    int m_profiles_checks = 0;
    bool m_grant_salary = true;
    bool m_grant_profiles = true;
    application::SalarySettings m_salary;
    std::vector<AppearancePayload> m_saved;
    /// A save held open until the test answers it, as a job still running.
    bool m_hold_saves = false;
    // The success reply comes first, the failure reply second. Both are empty until a save has
    // been held.
    std::pair<DoneReply, FailureReply> m_held_save;
    std::vector<BackupPagePayload> m_backup_payloads;
    bool m_backup_busy = false;
    // Handed over anew at each load, so changing it shows whether the page reloaded.
    std::vector<ProfileRow> m_profiles;
    // Child dialogs count as cancelled unless a test says otherwise.
    std::function<bool(QDialog&)> m_run_child = [](QDialog&) {
        return false;
    };
};

TEST_F(AppearanceDialogTest, OpeningNormalisesTheLookAndPreviewsOnceAfterTheLastChange)
{
    struct Case
    {
        QVariant profile;
        QVariant blend;
        const char* ticked;
        int shown;
    };
    // An unknown profile falls back to classic and 5000 is cut to 1000. Profile names are trimmed
    // and lowered before matching; a distance that isn't a number becomes 100.
    const Case cases[] = {
        {QStringLiteral("neon"), 5000, "classic", 1000},
        {QStringLiteral(" Premium_Mid "), QStringLiteral("mucho"), "premium_mid", 100},
    };
    for (const Case& c : cases) {
        auto dialog = open(c.profile, c.blend);
        EXPECT_EQ(dialog->selected_profile(), QString::fromLatin1(c.ticked));
        EXPECT_EQ(dialog->selected_blend_distance(), c.shown);
    }
    // Correcting a stored look on opening is no change by the user, so nothing is previewed.
    EXPECT_TRUE(m_previews.empty());

    auto dialog = open(QStringLiteral("premium_dark"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Ajustes del programa"));
    EXPECT_EQ(dialog->section_list()->count(), 5);
    dialog->visual_page()->profile_button(QStringLiteral("vantorel_light"))->setChecked(true);
    EXPECT_FALSE(dialog->visual_page()->blend_slider()->isEnabled());
    dialog->visual_page()->profile_button(QStringLiteral("premium_light"))->setChecked(true);
    EXPECT_TRUE(dialog->visual_page()->blend_slider()->isEnabled());
    // Lets the preview caused by the two ticks above arrive before the list is cleared, or it
    // would be counted with the next one. The 20000 ms are only an upper limit: the wait ends once
    // the condition holds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_previews.empty(); }, 20000));
    m_previews.clear();

    dialog->visual_page()->profile_button(QStringLiteral("premium_mid"))->setChecked(true);
    // Ticking only schedules the preview; it arrives once the event loop runs.
    EXPECT_TRUE(m_previews.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_previews.empty(); }, 20000));
    ASSERT_EQ(m_previews.size(), 1u);
    EXPECT_EQ(m_previews[0], std::make_pair(QStringLiteral("premium_mid"), 100));

    // Escape after a preview sends the opening look back.
    m_previews.clear();
    dialog->reject();
    ASSERT_EQ(m_previews.size(), 1u);
    EXPECT_EQ(m_previews[0], std::make_pair(QStringLiteral("premium_dark"), 100));
}

TEST_F(AppearanceDialogTest, ProtectedSectionsAskUntilPassedAndARefusalReturnsToASafeSection)
{
    auto dialog = open();
    // Starts from a section other than the first, so that returning to the previous section can be
    // told from falling back to row 0.
    select(*dialog, AppearanceDialog::kBackupSection);
    m_grant_salary = false;
    select(*dialog, AppearanceDialog::kSalarySection);
    EXPECT_EQ(dialog->section_list()->currentRow(), AppearanceDialog::kBackupSection);
    EXPECT_EQ(dialog->pages()->currentIndex(), AppearanceDialog::kBackupSection);
    EXPECT_FALSE(dialog->salary_unlocked());

    m_grant_salary = true;
    select(*dialog, AppearanceDialog::kSalarySection);
    EXPECT_TRUE(dialog->salary_unlocked());
    EXPECT_EQ(m_salary_checks, 2);

    m_grant_profiles = false;
    select(*dialog, AppearanceDialog::kProfilesSection);
    // The section before was salary, itself protected, so the refusal goes to the first row
    // instead of back.
    EXPECT_EQ(dialog->section_list()->currentRow(), 0);

    select(*dialog, AppearanceDialog::kSalarySection);
    select(*dialog, 1);
    select(*dialog, AppearanceDialog::kSalarySection);
    // Still the refused and the granted request from before: a pass holds while the dialog lives.
    EXPECT_EQ(m_salary_checks, 2);
}

TEST_F(AppearanceDialogTest, SalaryChangesTrackTheSaveButtonTheDiscardQuestionAndThePayload)
{
    auto dialog = open();
    // Until the salary section has been opened, the payload carries no salary part.
    EXPECT_FALSE(dialog->current_payload().salary.has_value());
    EXPECT_FALSE(dialog->save_button()->isVisible());

    // Children of a hidden dialog always report isVisible() as false, so the visibility checks
    // below need the dialog shown.
    dialog->show();
    // The save button's room is kept on every section: showing it moves neither OK nor Cancel.
    const QPoint ok = dialog->ok_button()->mapTo(dialog.get(), QPoint(0, 0));
    const QPoint cancel = dialog->cancel_button()->mapTo(dialog.get(), QPoint(0, 0));
    select(*dialog, AppearanceDialog::kSalarySection);
    EXPECT_TRUE(dialog->save_button()->isVisible());
    EXPECT_FALSE(dialog->save_button()->isEnabled());
    // Runs the layout work left pending by the section change; without it the old positions would
    // be compared with themselves.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->ok_button()->mapTo(dialog.get(), QPoint(0, 0)), ok);
    EXPECT_EQ(dialog->cancel_button()->mapTo(dialog.get(), QPoint(0, 0)), cancel);
    EXPECT_EQ(dialog->salary_page()->salary_status()->text(), QStringLiteral("Empleados disponibles: 1 | Salarios personalizados: 0"));

    // Field 1 is the night surcharge, as the saved payload shows further down. It opens at 35.
    QDoubleSpinBox* night = dialog->salary_page()->rate_field(1);
    night->setValue(40.0);
    EXPECT_TRUE(dialog->save_button()->isEnabled());
    EXPECT_TRUE(dialog->save_button()->isDefault());
    // Unsaved means different from the loaded value, not merely touched: back at 35 the save
    // button goes grey and Enter belongs to OK again.
    night->setValue(35.0);
    EXPECT_FALSE(dialog->save_button()->isEnabled());
    EXPECT_TRUE(dialog->ok_button()->isDefault());

    // No keeps the salary page; Yes brings the saved values back.
    night->setValue(40.0);
    // The question is asked inside select(), so its answer must be queued first.
    m_prompts.answer_question(QMessageBox::No);
    select(*dialog, AppearanceDialog::kBackupSection);
    EXPECT_EQ(dialog->section_list()->currentRow(), AppearanceDialog::kSalarySection);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("question")).back().text,
              QStringLiteral("Tienes ajustes sin guardar.\nDeseas descartarlos para cambiar de seccion?"));
    m_prompts.answer_question(QMessageBox::Yes);
    select(*dialog, AppearanceDialog::kBackupSection);
    EXPECT_EQ(dialog->section_list()->currentRow(), AppearanceDialog::kBackupSection);
    EXPECT_DOUBLE_EQ(night->value(), 35.0);
    EXPECT_FALSE(dialog->save_button()->isVisible());

    // "Guardar ajustes" hands over the opening look and the salary part, without a backup part.
    select(*dialog, AppearanceDialog::kSalarySection);
    night->setValue(40.0);
    // A look ticked but not confirmed; finding premium_dark in the payload proves that the salary
    // save doesn't carry it along.
    dialog->visual_page()->profile_button(QStringLiteral("vantorel_dark"))->setChecked(true);
    dialog->save_salary_changes();
    ASSERT_EQ(m_saved.size(), 1u);
    EXPECT_EQ(m_saved[0].profile, QStringLiteral("premium_dark"));
    EXPECT_FALSE(m_saved[0].backup.has_value());
    ASSERT_TRUE(m_saved[0].salary.has_value());
    EXPECT_DOUBLE_EQ(m_saved[0].salary->rates.night_surcharge_rate_pct, 40.0);
    // The stored 40 is now the value to compare with, so the page counts as unchanged.
    EXPECT_FALSE(dialog->save_button()->isEnabled());
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("information")).back().text,
              QStringLiteral("Cambios guardados correctamente."));
}

TEST_F(AppearanceDialogTest, OkAndCancelWaitForARunningSaveAndOkKeepsTheValuesOnScreen)
{
    enum class Press
    {
        Ok,
        Cancel,
        Close
    };
    struct Case
    {
        const char* name;
        Press press;
        bool save_succeeds;
        /// The dialog's result once the save has answered; none while it stays open.
        std::optional<QDialog::DialogCode> result;
    };
    // A request made during a save is kept until the save answers. Success then carries it out,
    // and Cancel still ends as Rejected although the values were stored. A failure drops it and
    // leaves the dialog open.
    const Case cases[] = {{"OK during a save", Press::Ok, true, QDialog::Accepted},
                          {"Cancel during a save", Press::Cancel, true, QDialog::Rejected},
                          {"the window's close during a save", Press::Close, true, QDialog::Rejected},
                          {"OK during a save that fails", Press::Ok, false, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so prompts and payloads of the case before would spoil the
        // counts below.
        m_prompts.clear();
        m_saved.clear();
        m_hold_saves = true;
        auto dialog = open();
        dialog->show();
        select(*dialog, AppearanceDialog::kSalarySection);
        dialog->salary_page()->rate_field(1)->setValue(40.0);
        // Leaves the save pending: the callback stores both replies and returns without calling
        // either.
        dialog->save_button()->click();
        ASSERT_EQ(m_saved.size(), 1u);
        EXPECT_TRUE(dialog->saving());
        EXPECT_FALSE(dialog->ok_button()->isEnabled());
        EXPECT_FALSE(dialog->cancel_button()->isEnabled());

        // Keys and the title bar still reach the dialog: it waits, and asks nothing about values being stored.
        switch (c.press) {
        // Called directly because the disabled buttons ignore clicks, while Enter, Escape and the
        // window's close don't depend on them.
        case Press::Ok:
            dialog->accept();
            break;
        case Press::Cancel:
            dialog->reject();
            break;
        case Press::Close:
            dialog->close();
            break;
        }
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(m_prompts.prompts_of(QStringLiteral("question")).empty());

        if (c.save_succeeds) {
            // The dialog finishes or becomes usable again within this call, so the checks below
            // need no waiting.
            m_held_save.first();
        } else {
            m_held_save.second(QStringLiteral("Disco lleno"));
        }
        EXPECT_FALSE(dialog->saving());
        EXPECT_TRUE(m_prompts.prompts_of(QStringLiteral("question")).empty());
        EXPECT_EQ(dialog->isVisible(), !c.result.has_value());
        if (c.result) {
            EXPECT_EQ(dialog->result(), *c.result);
        } else {
            EXPECT_TRUE(dialog->ok_button()->isEnabled());
            EXPECT_TRUE(dialog->cancel_button()->isEnabled());
        }
        // What OK hands over is what the page shows, not the values before the save.
        ASSERT_TRUE(dialog->current_payload().salary.has_value());
        EXPECT_DOUBLE_EQ(dialog->current_payload().salary->rates.night_surcharge_rate_pct, 40.0);
    }
}

TEST_F(AppearanceDialogTest, TheBackupPageConvertsIntervalsAndShowsTheActionsOutcome)
{
    struct Case
    {
        bool enabled;
        int interval;
        bool multi;
        double hours;
    };
    // 45 minutes are 0.75 hours and show as 1.0. A day or 0 minutes means one daily copy, shown as
    // 24 hours with the multiple box off. With backups disabled the box is off too, yet the 1.0
    // hours stay.
    const Case cases[] = {{true, 45, true, 1.0}, {true, 1440, false, 24.0}, {true, 0, false, 24.0}, {false, 45, false, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        BackupPageValues values;
        values.enabled = c.enabled;
        values.interval_minutes = c.interval;
        auto dialog = open(QStringLiteral("classic"), 100, values);
        EXPECT_EQ(dialog->backups_page()->backup_multi_box()->isChecked(), c.multi);
        EXPECT_DOUBLE_EQ(dialog->backups_page()->backup_frequency()->value(), c.hours);
    }
    // 0.7 hours would be 42 minutes and is raised to 60. Text that isn't a number gives 30, which
    // that minimum doesn't touch.
    EXPECT_EQ(SettingsBackupsPage::backup_hours_to_minutes(0.7), 60);
    EXPECT_EQ(SettingsBackupsPage::backup_hours_to_minutes(24.0), 1440);
    EXPECT_EQ(SettingsBackupsPage::backup_hours_to_minutes(QStringLiteral("x")), 30);

    BackupPageValues values;
    values.enabled = true;
    values.interval_minutes = 120;
    // Not a time, so the field falls back to 23:00.
    values.schedule_time = QStringLiteral("nunca");
    values.last_success_at = QStringLiteral("2026-03-02 23:00:00");
    auto dialog = open(QStringLiteral("classic"), 100, values);
    EXPECT_EQ(dialog->backups_page()->backup_time()->time(), QTime(23, 0));
    EXPECT_EQ(dialog->backups_page()->backup_status()->text(), QStringLiteral("Ultima copia: 2026-03-02 23:00:00"));
    // One copy a day forces 24 hours, but the page remembers the earlier choice: ticking the box
    // again brings back 120 / 60 = 2 hours.
    dialog->backups_page()->backup_multi_box()->setChecked(false);
    EXPECT_DOUBLE_EQ(dialog->backups_page()->backup_frequency()->value(), 24.0);
    dialog->backups_page()->backup_multi_box()->setChecked(true);
    EXPECT_DOUBLE_EQ(dialog->backups_page()->backup_frequency()->value(), 2.0);
    // Switching backups off also clears the multiple box, so the payload holds the daily 1440
    // minutes and not the 120 it opened with. The folder stays editable.
    dialog->backups_page()->backup_enabled_box()->setChecked(false);
    EXPECT_FALSE(dialog->backups_page()->backup_multi_box()->isChecked());
    EXPECT_FALSE(dialog->backups_page()->backup_time()->isEnabled());
    EXPECT_TRUE(dialog->backups_page()->backup_folder()->isEnabled());
    EXPECT_EQ(dialog->backup_settings_payload().interval_minutes, 1440);

    m_backup_busy = true;
    dialog->backups_page()->backup_now();
    const auto errors = m_prompts.prompts_of(QStringLiteral("critical"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title + QLatin1Char('|') + errors[0].text,
              QStringLiteral("Copias|No se pudo generar la copia.\nYa hay una copia de seguridad en proceso"));
    m_backup_busy = false;
    dialog->backups_page()->backup_now();
    EXPECT_EQ(dialog->backups_page()->backup_status()->text(), QStringLiteral("La copia se está generando en segundo plano."));
    // A restore answered without a value leaves the earlier status text in place.
    dialog->backups_page()->restore_backup();
    EXPECT_EQ(dialog->backups_page()->backup_status()->text(), QStringLiteral("La copia se está generando en segundo plano."));
}

TEST_F(AppearanceDialogTest, TheProfilesPageCountsGreysAndGuardsItsActions)
{
    // Two of the three are active. The role counts whatever its case, but only while the profile
    // is active: "supervisor" in the first row makes the one active administrator, the retired
    // "SUPERVISOR" adds none.
    m_profiles = {{1, QStringLiteral("admin"), QStringLiteral("Ana Ruiz"), {}, QStringLiteral("supervisor"), true, true, {}},
                  {2, QStringLiteral("oper"), QStringLiteral("Oscar Peña"), {}, QStringLiteral("OPERADOR"), true, false, {}},
                  {3, QStringLiteral("viejo"), QStringLiteral("Victor Gil"), {}, QStringLiteral("SUPERVISOR"), false, false, {}}};
    // The retired profile's cells are drawn grey, readable, on a light and on a dark profile alike.
    for (const char* profile : {"classic", "premium_dark"}) {
        SCOPED_TRACE(profile);
        auto shown = open();
        // Set before show(), so the first painting already uses this profile's colours.
        shown->setProperty("themeProfile", QString::fromLatin1(profile));
        shown->show();
        select(*shown, AppearanceDialog::kProfilesSection);
        QTableView* table = shown->profiles_page()->profiles_table();
        // Cell rectangles and the grabbed picture are only meaningful once the window has been
        // laid out and exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
        const QImage picture = table->viewport()->grab().toImage();
        // The same column in an active and in the retired row, so only the row's state differs.
        const Ink active = ink_of(picture, table->visualRect(table->model()->index(1, 1)));
        const Ink retired = ink_of(picture, table->visualRect(table->model()->index(2, 1)));
        // 4.5 is the least contrast WCAG AA accepts for normal text.
        EXPECT_GE(contrast(retired.text, retired.ground), 4.5);
        // Grey: the text moves toward its ground, away from the ink of the active rows.
        EXPECT_LT(contrast(retired.text, retired.ground), contrast(active.text, active.ground) - 1.0);
        // Confirms that the profile took effect: the ground is dark for premium_dark and for no
        // other.
        EXPECT_EQ(luminance(retired.ground) < 0.2, std::string(profile) == "premium_dark");
    }

    auto dialog = open();
    select(*dialog, AppearanceDialog::kProfilesSection);
    EXPECT_EQ(dialog->profiles_page()->profiles_summary()->text(),
              QStringLiteral("Perfiles: 3 | Activos: 2 | Administradores activos: 1"));
    // The cast isn't checked at run time, so the table's model must stay derived from
    // RecordsTableBase.
    auto* model = static_cast<RecordsTableBase*>(dialog->profiles_page()->profiles_table()->model());
    EXPECT_EQ(model->cell_at(0, 2)->text, QStringLiteral("Administrador"));

    // With no row selected, none of these three actions can run.
    for (int action : {1, 2, 3}) {
        EXPECT_FALSE(dialog->profiles_page()->profile_action(action)->isEnabled());
    }
    // The retired profile: action 1 is offered, action 3 only for an active one, as row 1 shows
    // next.
    dialog->profiles_page()->select_profile_row(2);
    EXPECT_TRUE(dialog->profiles_page()->profile_action(1)->isEnabled());
    EXPECT_FALSE(dialog->profiles_page()->profile_action(3)->isEnabled());
    dialog->profiles_page()->select_profile_row(1);
    EXPECT_TRUE(dialog->profiles_page()->profile_action(3)->isEnabled());

    // A refused create shows its text and leaves the table as it was.
    m_run_child = [](QDialog&) { return true; };
    // Emptied so that a reload would be seen: the three rows left at the end prove the refused
    // create didn't fetch the list again.
    m_profiles.clear();
    dialog->profiles_page()->create_profile();
    const auto warnings = m_prompts.prompts_of(QStringLiteral("warning"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].title + QLatin1Char('|') + warnings[0].text,
              QStringLiteral("Perfiles|Este computador no tiene un canal activo con la Central."));
    EXPECT_EQ(model->rowCount(), 3);
}

} // namespace
} // namespace velmora::ui
