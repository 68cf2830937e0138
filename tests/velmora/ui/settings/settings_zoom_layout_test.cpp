// The settings centre and the settings tab at the desktop's zooms: sizes that stay put and fields that line up.
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "ui_recording_prompts.h"
#include "velmora/ui/settings/appearance_dialog.h"
#include "velmora/ui/settings/profile_editors.h"
#include "velmora/ui/theme/stylesheet_loader.h"

namespace velmora::ui {
namespace {

/// The application font and stylesheet of a zoom, as the main window applies them; the test's font comes back after.
class ZoomedSettingsTest : public testing::Test
{
protected:
    // Runs after a failed ASSERT too, so the zoomed font does not leak into the next test.
    void TearDown() override
    {
        QApplication::setFont(m_font);
    }

    // Called before a window is built, so that its widgets start out with the zoomed font: 170
    // gives 17 points.
    static void use_zoom(int percent)
    {
        QFont font(QStringLiteral("DejaVu Sans"), 10);
        font.setPointSizeF(10.0 * percent / 100.0);
        QApplication::setFont(font);
    }

    static void style(QWidget& window, int percent)
    {
        // Set before the stylesheet is loaded, because Qt does not re-evaluate property selectors
        // by itself when a property changes later.
        window.setProperty("themeProfile", QStringLiteral("premium_dark"));
        load_stylesheet(window, {}, QStringLiteral("premium_dark"), percent, 100);
    }

    /// Lets layout requests that raise further ones run out.
    static void settle()
    {
        // A single pass is not enough when handling one layout request posts another; the fixed
        // number of passes keeps the wait bounded.
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
        }
    }

    std::unique_ptr<AppearanceDialog> centre(bool with_station)
    {
        AppearanceDialogInit init;
        init.profile = QStringLiteral("premium_dark");
        AppearanceDialogCallbacks callbacks;
        callbacks.prompts = &m_prompts;
        // Both access checks agree and the loaders answer at once with empty results, so no load
        // is pending while the pages are measured.
        callbacks.salary_access_validator = [] { return true; };
        callbacks.profiles_access_validator = [] { return true; };
        callbacks.salary_settings_loader = [](Reply<application::SalarySettings> done, FailureReply) { done({}); };
        callbacks.employee_salary_loader = [](Reply<std::vector<SalaryEmployee>> done) { done({}); };
        callbacks.profiles_loader = [](Reply<std::vector<ProfileRow>> done) { done({}); };
        if (with_station) {
            callbacks.station_settings_widget = new QWidget;
        }
        return std::make_unique<AppearanceDialog>(init, std::move(callbacks));
    }

    // Read when the fixture is constructed, before a test body can change the application font.
    QFont m_font = QApplication::font();
    test::RecordingUiPrompts m_prompts;
};

TEST_F(ZoomedSettingsTest, TheSettingsCentreKeepsItsWidthsOnEveryPageAndShowsWholeSectionNames)
{
    for (int percent : {100, 170}) {
        SCOPED_TRACE(percent);
        use_zoom(percent);
        // This centre has no station widget and serves only for comparing its section list's width
        // with that of the fuller one below.
        auto plain = centre(false);
        style(*plain, percent);
        plain->show();
        auto dialog = centre(true);
        style(*dialog, percent);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        settle();
        QListWidget* list = dialog->section_list();
        // The width the centre opens at (it grows to its content's minimum) is the one every page needs.
        auto* content = dialog->findChild<QWidget*>(QStringLiteral("dialogContentContainer"));
        ASSERT_NE(content, nullptr);
        // The content's minimum is compared rather than the dialog's width: a dialog already wide
        // enough would hide a page that asks for more room.
        const int opening_width = content->minimumSizeHint().width();
        const int list_width = list->width();
        EXPECT_EQ(plain->section_list()->width(), list_width);
        for (int row = 0; row < list->count(); ++row) {
            SCOPED_TRACE(row);
            list->setCurrentRow(row);
            // The page change must be laid out before measuring, or the old page's sizes would be
            // read.
            settle();
            EXPECT_EQ(content->minimumSizeHint().width(), opening_width);
            EXPECT_EQ(list->width(), list_width);
            const QString name = list->item(row)->text();
            // The viewport leaves out the list's frame and any scroll bar. With 8 pixels to spare,
            // a name 150 pixels wide needs a viewport of at least 158.
            EXPECT_LE(list->fontMetrics().horizontalAdvance(name) + 8, list->viewport()->width()) << name.toStdString();
        }
    }
}

TEST_F(ZoomedSettingsTest, TheProfileFormKeepsEveryLabelBesideItsFieldInOneColumn)
{
    for (int percent : {100, 170}) {
        SCOPED_TRACE(percent);
        use_zoom(percent);
        UserProfileFormDialog dialog(false, std::nullopt, {}, m_prompts);
        style(dialog, percent);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        settle();
        // Edges are measured from the dialog, so rows of separate forms can be compared; a single
        // value in each set at the end means one column of labels and one of fields.
        std::set<int> label_edges;
        std::set<int> field_edges;
        int rows = 0;
        for (auto* form : dialog.findChildren<QFormLayout*>()) {
            for (int row = 0; row < form->rowCount(); ++row) {
                QLayoutItem* label_item = form->itemAt(row, QFormLayout::LabelRole);
                QLayoutItem* field_item = form->itemAt(row, QFormLayout::FieldRole);
                // A row that spans both columns lacks one of these items and has no pair to
                // compare.
                if (label_item == nullptr || field_item == nullptr) {
                    continue;
                }
                QWidget* label = label_item->widget();
                QWidget* field = field_item->widget();
                const QString text = qobject_cast<QLabel*>(label)->text();
                SCOPED_TRACE(text.toStdString());
                const QRect label_box(label->mapTo(&dialog, QPoint(0, 0)), label->size());
                const QRect field_box(field->mapTo(&dialog, QPoint(0, 0)), field->size());
                // On the field's row, to its left, on one line.
                EXPECT_GE(label_box.center().y(), field_box.top());
                EXPECT_LE(label_box.center().y(), field_box.bottom());
                // QRect::right() is left + width - 1: a label at 10 with width 100 ends at 109, so
                // a field starting at 110 passes.
                EXPECT_LE(label_box.right(), field_box.left());
                EXPECT_LE(label_box.height(), 2 * label->fontMetrics().height());
                // Together with the height limit of two text lines, this shows the label has room
                // for its whole text without wrapping.
                EXPECT_GE(label_box.width(), label->fontMetrics().horizontalAdvance(text));
                label_edges.insert(label_box.left());
                field_edges.insert(field_box.left());
                ++rows;
            }
        }
        // Guards the skip above: a label that moved to a row of its own would drop out of the
        // comparison unnoticed, but it would lower this count.
        EXPECT_EQ(rows, 7);
        EXPECT_EQ(label_edges.size(), 1u);
        EXPECT_EQ(field_edges.size(), 1u);
    }
}

} // namespace
} // namespace velmora::ui
