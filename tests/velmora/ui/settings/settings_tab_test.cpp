/*
 * Checks the settings tab against real services: what it shows for stored values, what a save
 * writes, and how its forms are laid out at two zooms. A test opens the tab, edits fields found by
 * the label beside them, saves, waits for the tab to be idle and then reads the settings back.
 * Loads and saves finish later on the task runner, so nothing may be compared before that wait.
 * The fixture also records prompts, data changes and theme changes, which shows that a refused
 * save announces nothing but its error.
 */
#include "velmora/ui/settings/settings_tab.h"

#include <set>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include "../audit/records_workspace_fixture.h"
#include "ui_recording_prompts.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/ui/theme/stylesheet_loader.h"

namespace velmora::test {
namespace {

class SettingsTabTest : public RecordsWorkspaceFixture
{
protected:
    // Returns the tab only once its first load has ended, so tests start from loaded fields.
    // Autoload is off, which makes the explicit refresh the load being waited for. The callbacks
    // write to the fixture, so the tab must not outlive it; the tests keep it in a local variable.
    std::unique_ptr<ui::SettingsTab> open_tab()
    {
        ui::SettingsTabOptions options;
        options.autoload = false;
        options.task_runner = m_runner.get();
        options.prompts = &m_prompts;
        options.on_data_changed = [this] {
            ++m_data_changes;
        };
        options.on_theme_changed = [this](const QString& profile) {
            m_themes << profile;
        };
        auto tab = std::make_unique<ui::SettingsTab>(services(), m_user, nullptr, std::move(options));
        tab->refresh_data();
        wait_idle(*tab);
        return tab;
    }

    // A timeout is recorded as a failure but does not stop the test, because EXPECT carries on;
    // later checks may then fail as a consequence.
    static void wait_idle(const ui::SettingsTab& tab)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tab.is_busy(); }, kUiWaitMs));
    }

    /// The field of the form row with this label.
    template <class Field>
    static Field* field(ui::SettingsTab& tab, const QString& label)
    {
        // Goes through the tab's forms and takes the first row whose label text matches exactly,
        // colon included. A row without a label item, or whose label is no QLabel, is passed over.
        // A match of another widget type gives null through the cast, without the failure reported
        // for a missing label.
        for (auto* form : tab.findChildren<QFormLayout*>()) {
            for (int row = 0; row < form->rowCount(); ++row) {
                auto* item = form->itemAt(row, QFormLayout::LabelRole);
                auto* text = item != nullptr ? qobject_cast<QLabel*>(item->widget()) : nullptr;
                if (text != nullptr && text->text() == label) {
                    return qobject_cast<Field*>(form->itemAt(row, QFormLayout::FieldRole)->widget());
                }
            }
        }
        ADD_FAILURE() << label.toStdString();
        return nullptr;
    }

    // Looks at no more than 5000 recent audit entries, so the number is meant for comparing before
    // and after a save, not as a total.
    std::int64_t setting_writes() const
    {
        const AllowBlockingCalls checking;
        std::int64_t count = 0;
        for (const auto& row : services().audit.list_recent(5000)) {
            count += row.action == "APP_SETTING_UPDATED" ? 1 : 0;
        }
        return count;
    }

    application::SettingsService& settings() const
    {
        return services().settings;
    }

    RecordingUiPrompts m_prompts;
    int m_data_changes = 0;
    QStringList m_themes;
};

TEST_F(SettingsTabTest, AFreshInstallShowsTheLawsLimitAndSavesTheEditedCapsInMinutes)
{
    auto tab = open_tab();
    EXPECT_EQ(field<QSpinBox>(*tab, "Horas semanales maximas:")->value(), 44);
    // Follows from the weekly field: 44 hours x 5 = 220.
    EXPECT_EQ(field<QSpinBox>(*tab, "Horas mensuales calculadas (semanal x 5):")->value(), 220);
    auto* daily = field<QDoubleSpinBox>(*tab, "Tope extra diario (horas):");
    EXPECT_DOUBLE_EQ(daily->value(), 2.0);
    EXPECT_EQ(daily->decimals(), 2);

    // Stored in minutes: 2.5 hours x 60 = 150, as read back after the save.
    daily->setValue(2.5);
    // Editing the base rate also moves the daytime Sunday rate, before any save. Both are
    // percentages on screen and fractions in storage: 100 % is saved as 1.0.
    field<QDoubleSpinBox>(*tab, "Recargo descanso/dominical base (%):")->setValue(100.0);
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>(*tab, "Dominical diurna (%):")->value(), 100.0);
    tab->set_theme_profile(QStringLiteral("premium_mid"));
    tab->save();
    wait_idle(*tab);

    const AllowBlockingCalls checking;
    EXPECT_EQ(settings().get_int("daily_overtime_limit_minutes", 0), 150);
    EXPECT_DOUBLE_EQ(settings().get_float("restday_surcharge_rate", 0), 1.0);
    EXPECT_DOUBLE_EQ(settings().get_float("sunday_day_surcharge_rate", 0), 1.0);
    EXPECT_EQ(settings().get_str("ui_theme_profile", ""), "premium_mid");
    // The untouched weekly field leaves the law's steps in force.
    EXPECT_EQ(settings().get_int("weekly_hours_limit", -1), 0);
    EXPECT_EQ(m_themes, QStringList{QStringLiteral("premium_mid")});
    EXPECT_EQ(m_data_changes, 1);
    const auto infos = m_prompts.prompts_of(QStringLiteral("information"));
    // Stops here on a wrong count, since the next line reads the first entry.
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].title + QLatin1Char('|') + infos[0].text,
              QStringLiteral("Configuracion|Parametros normativos guardados"));
}

TEST_F(SettingsTabTest, StoredValuesOutsideTheFieldsAreClampedAndOddTextsKept)
{
    // Texts no list offers are kept as typed, but a save stores them trimmed: the stored values differ from what a
    // save writes, so a save that skipped them or kept their blanks is seen.
    blocking([&] {
        // Above the field's top of 24, so the tab shows 24, and the save writes 24 over the stored
        // 30.
        settings().set_int("max_shift_hours", 30, user_id());
        settings().set_str("pay_timing_overtime", "  Cada mes ", user_id());
        settings().set_str("pay_timing_regular", "Quincenal\t", user_id());
        // Not a profile the tab knows; it falls back to classic.
        settings().set_str("ui_theme_profile", "neon", user_id());
    });
    auto tab = open_tab();
    EXPECT_EQ(field<QSpinBox>(*tab, "Limite jornada continua (horas):")->value(), 24);
    EXPECT_EQ(field<QComboBox>(*tab, "Horas extra:")->currentText().trimmed(), QStringLiteral("Cada mes"));
    EXPECT_EQ(tab->selected_theme_profile(), QStringLiteral("classic"));

    tab->save();
    wait_idle(*tab);
    const AllowBlockingCalls checking;
    EXPECT_EQ(settings().get_int("max_shift_hours", 0), 24);
    EXPECT_EQ(settings().get_str("pay_timing_overtime", ""), "Cada mes");
    EXPECT_EQ(settings().get_str("pay_timing_regular", ""), "Quincenal");
}

TEST_F(SettingsTabTest, ARefusedDayStartShowsTheServiceTextAndWritesNothing)
{
    auto tab = open_tab();
    // A valid edit beside the refused one: if the save wrote field by field until the refusal, the
    // weekly limit could be stored as 40. The checks below expect it still at 0 and no new audit
    // entry.
    field<QSpinBox>(*tab, "Horas semanales maximas:")->setValue(40);
    field<QTimeEdit>(*tab, "Inicio jornada diurna:")->setTime(QTime(7, 0));
    // Counted after the tab has loaded and right before the save, so that only writes by the save
    // can change it.
    const std::int64_t writes = setting_writes();

    tab->save();
    wait_idle(*tab);

    const auto errors = m_prompts.prompts_of(QStringLiteral("critical"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title + QLatin1Char('|') + errors[0].text,
              QStringLiteral("Error|La jornada diurna normativa debe iniciar a las 06:00"));
    EXPECT_EQ(setting_writes(), writes);
    EXPECT_EQ(blocking([&] { return settings().get_int("weekly_hours_limit", -1); }), 0);
    EXPECT_EQ(m_data_changes, 0);
    EXPECT_TRUE(m_themes.isEmpty());
    // The fields keep what the user typed.
    EXPECT_EQ(field<QSpinBox>(*tab, "Horas semanales maximas:")->value(), 40);
}

TEST_F(SettingsTabTest, NumberFieldsFitTheirValuesAndEveryGroupStartsItsFieldsAtOneEdge)
{
    // Puts the application font back when the test's scope ends, including when a failed ASSERT
    // returns early; otherwise later tests would measure with the enlarged font.
    struct FontBack
    {
        QFont font = QApplication::font();
        ~FontBack()
        {
            QApplication::setFont(font);
        }
    } font_back;
    for (int percent : {100, 170}) {
        SCOPED_TRACE(percent);
        QFont font(QStringLiteral("DejaVu Sans"), 10);
        // Zoom 170 gives 10 x 170 / 100 = 17 points. The font is set before the tab is built, and
        // the stylesheet gets the same percentage.
        font.setPointSizeF(10.0 * percent / 100.0);
        QApplication::setFont(font);
        auto tab = open_tab();
        tab->setProperty("themeProfile", QStringLiteral("premium_dark"));
        ui::load_stylesheet(*tab, {}, QStringLiteral("premium_dark"), percent, 100);
        tab->resize(1100, 900);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
        }
        // Collects the left edges of the fields, measured from the tab so that forms in different
        // groups compare. One value left in the set means they all line up; it starts empty for
        // each zoom, as the edge may differ between zooms.
        std::set<int> field_edges;
        for (auto* form : tab->findChildren<QFormLayout*>()) {
            for (int row = 0; row < form->rowCount(); ++row) {
                auto* label = form->itemAt(row, QFormLayout::LabelRole);
                QWidget* field = form->itemAt(row, QFormLayout::FieldRole)->widget();
                if (label == nullptr || field == nullptr) {
                    continue;
                }
                field_edges.insert(field->mapTo(tab.get(), QPoint(0, 0)).x());
                if (auto* number = qobject_cast<QAbstractSpinBox*>(field)) {
                    // About as wide as its widest value with its arrows, never the page.
                    const int widest = number->fontMetrics().horizontalAdvance(QStringLiteral("50000000 h"));
                    EXPECT_LE(number->width(), 2 * widest) << qobject_cast<QLabel*>(label->widget())->text().toStdString();
                    // The lower bound: a field narrower than its own minimum hint would cut its
                    // value or arrows.
                    EXPECT_GE(number->width(), number->minimumSizeHint().width());
                }
            }
        }
        EXPECT_EQ(field_edges.size(), 1u);
    }
}

} // namespace
} // namespace velmora::test
