// The settings centre as the window opens it: over the window, with the window's own look preview and access checks.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include "../shell/main_window_fixture.h"
#include "velmora/ui/settings/appearance_dialog.h"
#include "velmora/ui/settings/settings_centre_bridge.h"
#include "velmora/ui/shell/main_window_settings_centre.h"

namespace velmora::test {
namespace {

constexpr int kWaitMs = 20000;

class SettingsCentreWindowTest : public MainWindowTest
{
protected:
    /// Opens the centre over a shown administrator window and runs `body` while it is open.
    void with_open_centre(const std::function<void(ui::AppearanceDialog&)>& body)
    {
        ui::MainWindow& window = open_admin_window();
        window.show();
        bool ran = false;
        ui::SettingsCentreOptions options;
        options.prompts = &m_prompts;
        options.run_dialog = [&](QDialog& dialog) {
            auto& centre = static_cast<ui::AppearanceDialog&>(dialog);
            centre.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&centre));
            body(centre);
            ran = true;
            centre.hide();
            return false;
        };
        ui::SettingsCentreBridge bridge(ui::settings_centre_host(window), std::move(options));
        bridge.open_appearance_dialog();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, kWaitMs));
    }

    static void click_section(ui::AppearanceDialog& centre, int section)
    {
        QListWidget* list = centre.section_list();
        const QRect item = list->visualItemRect(list->item(section));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    }

    /// Where the button sits in the centre.
    static QRect placed(const QWidget& centre, const QPushButton& button)
    {
        return QRect(button.mapTo(&centre, QPoint(0, 0)), button.size());
    }
};

// A ticked look is previewed on the window, and the window's new stylesheet reaches the centre: the button box used
// to show "Guardar ajustes" again there, and OK jumped aside by its width. Once a look is on screen, neither a change
// of section nor another preview of it moves OK or Cancel, and the save button shows on the salary section only.
TEST_F(SettingsCentreWindowTest, OkAndCancelStayPutThroughPreviewsAndSections)
{
    with_open_centre([&](ui::AppearanceDialog& centre) {
        const auto tick = [&](const char* profile) {
            QRadioButton* button = centre.visual_page()->profile_button(QString::fromLatin1(profile));
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
            // The preview waits for the last change, then restyles the window and the centre over it.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return centre.parentWidget()->property("themeProfile").toString() == profile; }, kWaitMs));
            QCoreApplication::processEvents();
        };
        for (const char* profile : {"premium_light", "vantorel_light"}) {
            SCOPED_TRACE(profile);
            click_section(centre, 0);
            tick(profile);
            EXPECT_FALSE(centre.save_button()->isVisible()) << "after the preview";
            const QRect ok = placed(centre, *centre.ok_button());
            const QRect cancel = placed(centre, *centre.cancel_button());
            for (const int section : {ui::AppearanceDialog::kBackupSection, 1, 0}) {
                SCOPED_TRACE(section);
                click_section(centre, section);
                QCoreApplication::processEvents();
                EXPECT_FALSE(centre.save_button()->isVisible());
                EXPECT_EQ(placed(centre, *centre.ok_button()), ok);
                EXPECT_EQ(placed(centre, *centre.cancel_button()), cancel);
            }
        }
    });
}

// "No" at "Zona delicada" leaves the page where it was, and the list must say so: a click used to leave the refused
// section highlighted over the previous page.
TEST_F(SettingsCentreWindowTest, ARefusedProtectedSectionLeavesTheListOnTheShownPage)
{
    struct Case
    {
        const char* name;
        int from;
        int clicked;
        int shown;
    };
    const Case cases[] = {
        {"salary from the visual profile", 0, ui::AppearanceDialog::kSalarySection, 0},
        {"profiles from the backups",
         ui::AppearanceDialog::kBackupSection,
         ui::AppearanceDialog::kProfilesSection,
         ui::AppearanceDialog::kBackupSection},
    };
    with_open_centre([&](ui::AppearanceDialog& centre) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            click_section(centre, c.from);
            m_prompts.clear();
            m_prompts.answer_question(QMessageBox::No);
            click_section(centre, c.clicked);
            ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("warning_question")).size(), 1u);
            EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("warning_question")).front().title,
                      QStringLiteral("Zona delicada"));
            QListWidget* list = centre.section_list();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    const QList<QListWidgetItem*> selected = list->selectedItems();
                    return selected.size() == 1 && list->row(selected.front()) == c.shown;
                },
                kWaitMs));
            EXPECT_EQ(list->currentRow(), c.shown);
            EXPECT_EQ(centre.pages()->currentIndex(), c.shown);
        }
    });
}

} // namespace
} // namespace velmora::test
