/*
 * Runs the responsive layout helper on real QDialog objects and judges it from outside, by object
 * names, geometry, scroll bar policies and dynamic properties. A test first builds a dialog with
 * its root layout, then hands both to enable_dialog_responsive_layout, and only then sizes, shows
 * or minimises it. Checks on shown geometry wait until the window is exposed. The minimise tests
 * set the window state themselves and then wait on the compact bar or on the controller's timer,
 * because the switch to the compact form is scheduled and does not happen inside the call.
 */
#include "velmora/ui/common/responsive_dialog.h"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "velmora/ui/common/screen_room.h"

namespace velmora::ui {
namespace {

// An upper bound for polling, not a delay: qWaitFor returns as soon as its condition holds, so the
// full five seconds pass only when a check is about to fail.
constexpr int kWaitMs = 5000;

// A settings dialog as the program builds them: a form, a spacing, then the button box, in one root layout.
struct SettingsDialog
{
    SettingsDialog()
    {
        // The compact bar's label is later expected to start with this title.
        dialog.setWindowTitle("Ajustes del programa");
        // Built on the dialog, the layout gives it the widgets added below. The dialog therefore
        // deletes them, and the pointers in this struct own nothing.
        root = new QVBoxLayout(&dialog);
        form = new QWidget();
        form->setObjectName("settingsForm");
        auto* form_layout = new QFormLayout(form);
        form_layout->addRow("Empresa", new QLineEdit());
        root->addWidget(form);
        // The spacing counts as a layout item of its own, so the root holds three items. The
        // option cases rely on that number: three fixed items leave nothing to scroll.
        root->addSpacing(6);
        buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        root->addWidget(buttons);
    }

    QDialog dialog;
    QVBoxLayout* root;
    QWidget* form;
    QDialogButtonBox* buttons;
};

class ResponsiveDialogTest : public testing::Test
{
protected:
    void minimise()
    {
        m_dialog.setWindowState(m_dialog.windowState() | Qt::WindowMinimized);
    }

    // Whatever a minimise set going has run: its events are handled and no compact entry is still scheduled.
    bool minimise_settled()
    {
        // The state change has to be handled first, because it is what may start the timer.
        // Looking at the timer before that could find it idle and report a settled state too
        // early.
        QCoreApplication::processEvents();
        const auto* controller = m_dialog.findChild<DialogMinimizeController*>();
        const auto* timer = controller ? controller->findChild<QTimer*>() : nullptr;
        // A missing controller or timer gives false, so a test cannot pass merely because nothing
        // was listening.
        return timer != nullptr && QTest::qWaitFor([&] { return !timer->isActive(); }, kWaitMs);
    }

    // Must stay the first member: the reference and pointers below are initialised from it, in
    // order of declaration.
    SettingsDialog m_settings;
    QDialog& m_dialog = m_settings.dialog;
    QVBoxLayout* m_root = m_settings.root;
    QWidget* m_form = m_settings.form;
    QDialogButtonBox* m_buttons = m_settings.buttons;
};

TEST_F(ResponsiveDialogTest, ContentScrollsAndTheButtonsStayBelow)
{
    // No options are passed, so the minimum size, scroll bar policy and single fixed item checked
    // below are the defaults.
    enable_dialog_responsive_layout(&m_dialog, m_root);
    auto* scroll = m_dialog.findChild<QScrollArea*>("dialogContentScrollArea");
    auto* host = m_dialog.findChild<QWidget*>("dialogNormalContent");
    auto* bar = m_dialog.findChild<QFrame*>("dialogCompactBar");
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(scroll->widget()->objectName(), "dialogContentContainer");
    EXPECT_TRUE(scroll->widget()->isAncestorOf(m_form));
    EXPECT_FALSE(scroll->isAncestorOf(m_buttons));
    EXPECT_EQ(m_buttons->parentWidget(), host);
    EXPECT_EQ(host->layout()->indexOf(scroll), 0);
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(m_dialog.minimumSize(), QSize(360, 260));
    EXPECT_TRUE(m_dialog.isSizeGripEnabled());
    EXPECT_TRUE(m_dialog.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(bar->isHidden());
    // The root began with three items. The form now sits inside the scroll area and the button box
    // inside the host, so neither is a direct item any more.
    EXPECT_EQ(m_root->count(), 2);
    // A dynamic property that was never set reads as an invalid QVariant, so a valid one shows
    // that the fitting of button texts has reached this button.
    EXPECT_TRUE(m_buttons->button(QDialogButtonBox::Save)->property("_buttonTextFitBaseMinWidth").isValid());
}

TEST(ResponsiveDialogOptionsTest, OptionsChooseWhatScrolls)
{
    struct Case
    {
        const char* name;
        // The first value counts the items kept fixed at the bottom of a three-item root: 99 and 3
        // leave nothing to scroll, 1 keeps just the button box out, and -2 lets the box scroll
        // too.
        ResponsiveDialogOptions options;
        bool scroll_area;
        // Compared only when a scroll area exists, which is why the first two cases leave it
        // empty.
        Qt::ScrollBarPolicy horizontal;
    };
    const Case cases[] = {
        {"nothing scrolls", {99, QSize(820, 540), true}, false, {}},
        {"exactly every item fixed", {3, QSize(360, 260), true}, false, {}},
        {"no horizontal bar", {1, QSize(360, 260), false}, true, Qt::ScrollBarAlwaysOff},
        {"negative counts as none fixed", {-2, std::nullopt, true}, true, Qt::ScrollBarAsNeeded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsDialog fresh;
        // A minimum set beforehand shows what nullopt does: the dialog keeps its own 10 by 10,
        // where a given size replaces it.
        fresh.dialog.setMinimumSize(10, 10);
        enable_dialog_responsive_layout(&fresh.dialog, fresh.root, c.options);
        auto* scroll = fresh.dialog.findChild<QScrollArea*>("dialogContentScrollArea");
        EXPECT_EQ(scroll != nullptr, c.scroll_area);
        EXPECT_EQ(fresh.dialog.minimumSize(), c.options.minimum_size.value_or(QSize(10, 10)));
        if (scroll != nullptr) {
            EXPECT_EQ(scroll->horizontalScrollBarPolicy(), c.horizontal);
            EXPECT_TRUE(scroll->isAncestorOf(fresh.buttons) == (c.options.fixed_bottom_items <= 0));
        } else {
            // Without a scroll area the buttons are not refitted here.
            EXPECT_FALSE(
                fresh.buttons->button(QDialogButtonBox::Save)->property("_buttonTextFitBaseMinWidth").isValid());
        }
    }
}

TEST(ResponsiveDialogFitTest, GrowsToItsContentOnFirstShowWithinTheScreen)
{
    struct Case
    {
        const char* name;
        // Added to the one row the form already has, so 16 makes 17 rows.
        int rows;
        bool scrolls;
    };
    const Case cases[] = {
        {"content taller than the opening size", 16, false},
        {"content taller than the screen", 400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsDialog fresh;
        auto* form_layout = static_cast<QFormLayout*>(fresh.form->layout());
        for (int row = 0; row < c.rows; ++row) {
            form_layout->addRow(QStringLiteral("Campo %1").arg(row), new QLineEdit());
        }
        enable_dialog_responsive_layout(&fresh.dialog, fresh.root);
        fresh.dialog.resize(360, 260);
        fresh.dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh.dialog));
        auto* scroll = fresh.dialog.findChild<QScrollArea*>("dialogContentScrollArea");
        // The bar may show only where growing was not enough: 17 rows must fit without it, while
        // 401 rows cannot fit and have to scroll.
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.scrolls);
        EXPECT_GT(fresh.dialog.height(), 260);
        EXPECT_LE(fresh.dialog.height(), fresh.dialog.screen()->availableGeometry().height());
        EXPECT_TRUE(fresh.buttons->isVisible());
    }
}

// A dialog that opens, or is later sized, larger than the screen's free area (a large zoom on a small screen, a
// stored size from a larger screen, a minimum size its rows need) is bounded to that area, its own minimum too; the
// content scrolls instead. Dialogs whose rows all stay fixed (no scroll area) are bounded the same.
TEST(ResponsiveDialogFitTest, NeverOpensOrGrowsPastTheScreensFreeArea)
{
    // The cases need a size before any dialog is shown, so they start from the primary screen.
    // After the show, the limit is read again from the screen the dialog is really on.
    const QSize area = QGuiApplication::primaryScreen()->availableGeometry().size();
    struct Case
    {
        const char* name;
        int fixed_bottom_items;
        QSize opening;
        QSize minimum;
    };
    const Case cases[] = {
        {"opens taller than the screen", 1, QSize(700, area.height() + 300), QSize(360, 260)},
        {"opens wider than the screen", 1, QSize(area.width() + 200, 500), QSize(360, 260)},
        {"a minimum larger than the screen, no scroll area",
         99,
         QSize(900, 700),
         QSize(area.width() + 50, area.height() + 80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsDialog fresh;
        ResponsiveDialogOptions options;
        options.fixed_bottom_items = c.fixed_bottom_items;
        options.minimum_size = c.minimum;
        enable_dialog_responsive_layout(&fresh.dialog, fresh.root, options);
        fresh.dialog.resize(c.opening);
        fresh.dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh.dialog));
        const QSize room = fresh.dialog.screen()->availableGeometry().size();
        // The frame geometry includes the title bar and borders, so this is stricter than checking
        // the dialog's own size.
        EXPECT_LE(fresh.dialog.frameGeometry().width(), room.width());
        EXPECT_LE(fresh.dialog.frameGeometry().height(), room.height());
        EXPECT_TRUE(fresh.dialog.frameGeometry().intersects(fresh.dialog.screen()->availableGeometry()));

        // The size is read back without processing events in between, so the bound has to hold by
        // the time resize returns.
        fresh.dialog.resize(area + QSize(300, 300));
        EXPECT_LE(fresh.dialog.width(), room.width());
        EXPECT_LE(fresh.dialog.height(), room.height());
    }
}

// A window manager frames a window only after it has shown, so the platform reports no frame while it shows: the
// dialog keeps room for a title bar meanwhile, and once the frame is reported (the platform then moves the window)
// the dialog is fitted again with that frame. Either way its title bar and bottom edge stay on the screen.
TEST(ResponsiveDialogFitTest, CountsTheWindowManagersFrameAlsoWhenItIsReportedAfterTheShow)
{
    // The property replaces the real screen's free area, which keeps the numbers below the same on
    // every machine.
    const QSize room(1600, 1000);
    SettingsDialog fresh;
    fresh.dialog.setProperty(kScreenRoomProperty, room);
    fresh.dialog.setProperty(kReportedFrameProperty, QVariant::fromValue(QMargins()));
    // As the calendar at a large zoom: a minimum as tall as the screen and nothing that scrolls.
    enable_dialog_responsive_layout(&fresh.dialog, fresh.root, {99, QSize(1400, 1000), true});
    // Takes the full 1000 pixels of height, so any room for a title bar must come out of the
    // dialog, and out of its equally tall minimum.
    fresh.dialog.resize(1472, 1000);
    fresh.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh.dialog));
    const int title = window_frame(fresh.dialog).top();
    EXPECT_GT(title, 0) << "no room kept for the title bar still to come";
    EXPECT_LE(fresh.dialog.height() + title, room.height());

    // Deliberately more than the room kept so far: 12 pixels more at the top and 3 at the bottom.
    // A dialog that had filled its first allowance would now be 15 pixels too tall.
    const QMargins framed(3, title + 12, 3, 3);
    fresh.dialog.setProperty(kReportedFrameProperty, QVariant::fromValue(framed));
    // Old and new position are the same, since only the event's arrival matters. sendEvent
    // delivers it before returning, so the checks can follow directly.
    QMoveEvent moved(fresh.dialog.pos(), fresh.dialog.pos());
    QApplication::sendEvent(&fresh.dialog, &moved);
    EXPECT_LE(fresh.dialog.height() + framed.top() + framed.bottom(), room.height());
    EXPECT_LE(fresh.dialog.width() + framed.left() + framed.right(), room.width());
    // The minimum has to shrink as well, because Qt does not let a widget be sized below it.
    EXPECT_LE(fresh.dialog.minimumHeight() + framed.top() + framed.bottom(), room.height());
}

// A row of buttons below the scroll area, wider than the opening size (a large zoom): the dialog grows to it
// instead of laying its buttons over each other.
TEST(ResponsiveDialogFitTest, GrowsToTheButtonRowBelowTheContent)
{
    QDialog dialog;
    auto* root = new QVBoxLayout(&dialog);
    root->addWidget(new QLabel(QStringLiteral("Ingrese sus credenciales.")));
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    QList<QPushButton*> buttons;
    for (const char* text : {"SALIDA", "¿Olvidó su usuario o contraseña? Pulse aquí", "Entrar"}) {
        buttons.append(new QPushButton(QString::fromUtf8(text)));
        row->addWidget(buttons.back());
    }
    // Until this call the buttons have no parent; adding the row to the dialog's layout gives them
    // one.
    root->addLayout(row);
    QFont font = dialog.font();
    font.setPixelSize(16);
    dialog.setFont(font);
    enable_dialog_responsive_layout(&dialog, root, {1, QSize(300, 150), false});
    dialog.resize(300, 150);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // QRect::right() is x + width - 1, so a button that starts exactly where its neighbour ends
    // passes and one pixel of overlap fails. Each button must also keep its minimum hint and end
    // inside its parent.
    const auto row_fits = [&] {
        for (int index = 1; index < buttons.size(); ++index) {
            if (buttons[index]->x() <= buttons[index - 1]->geometry().right()) {
                return false;
            }
        }
        return std::all_of(buttons.begin(), buttons.end(), [](const QPushButton* button) {
            return button->width() >= button->minimumSizeHint().width() &&
                   button->geometry().right() < button->parentWidget()->width();
        });
    };
    // Guards the premise: if the row needed nearly the whole screen, the screen limit could stop
    // the growth and the check below would prove nothing.
    ASSERT_LT(root->totalMinimumSize().width(), dialog.screen()->availableGeometry().width() * 0.9);
    EXPECT_TRUE(QTest::qWaitFor(row_fits, kWaitMs));
}

TEST_F(ResponsiveDialogTest, MinimisingShowsACompactBarNamingTheDialog)
{
    enable_dialog_responsive_layout(&m_dialog, m_root, {1, QSize(560, 360), true});
    m_dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dialog));
    auto* bar = m_dialog.findChild<QFrame*>("dialogCompactBar");
    auto* label = m_dialog.findChild<QLabel*>("dialogCompactLabel");
    auto* host = m_dialog.findChild<QWidget*>("dialogNormalContent");

    minimise();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, kWaitMs));
    EXPECT_FALSE(m_dialog.windowState().testFlag(Qt::WindowMinimized));
    EXPECT_TRUE(m_dialog.isVisible());
    EXPECT_TRUE(host->isHidden());
    EXPECT_EQ(label->text(), "Ajustes del programa minimizada");
    const QSize hint = bar->sizeHint();
    // A hint 250 wide gives 274, so the floor of 320 applies; a hint 400 wide gives 424. The
    // normal minimum of 560 by 360 must be lifted for such a size to be possible.
    EXPECT_EQ(m_dialog.width(), std::max(320, hint.width() + 24));
    EXPECT_EQ(m_dialog.height(), hint.height() + 24);
    // Equal limits fix the size, so the compact bar cannot be resized.
    EXPECT_EQ(m_dialog.minimumSize(), m_dialog.maximumSize());

    // A second minimise while compact changes nothing.
    minimise();
    ASSERT_TRUE(minimise_settled());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(label->text(), "Ajustes del programa minimizada");
}

TEST_F(ResponsiveDialogTest, FinishedDialogIsNoLongerWatched)
{
    enable_dialog_responsive_layout(&m_dialog, m_root);
    auto* controller = m_dialog.findChild<DialogMinimizeController*>();
    ASSERT_NE(controller, nullptr);
    m_dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dialog));
    // Rejecting finishes the dialog, and the controller must be inactive as soon as the call
    // returns.
    m_dialog.reject();
    EXPECT_FALSE(controller->active());

    m_dialog.show();
    minimise();
    // This also needs the controller and its timer to exist still: finishing switches the
    // controller off but does not delete it, and showing the dialog again does not switch it back
    // on.
    ASSERT_TRUE(minimise_settled());
    EXPECT_FALSE(controller->compact());
    EXPECT_TRUE(m_dialog.findChild<QFrame*>("dialogCompactBar")->isHidden());
}

} // namespace
} // namespace velmora::ui
