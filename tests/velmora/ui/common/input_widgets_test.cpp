/*
 * Tests the input helpers of the interface: parsing of quickly typed times, editors that leave the
 * wheel to their page, smooth table scrolling, and the tooltips and minimum sizes of buttons.
 * Wheel tests put a widget in a ScrollPage and send it an event through wheel(); the page's bar,
 * which starts at 100, then tells whether the event travelled on to the page. The tests of clicked
 * sections use the shared helpers that click one character and type keys. Button tests run the
 * fitting or the tooltip code directly and compare the result with font metrics or fixed texts.
 */
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include "date_field_keys.h"
#include "velmora/ui/common/button_fit.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/quick_time.h"
#include "velmora/ui/common/smooth_scrolling.h"

namespace velmora::ui {
namespace {

// An upper bound only: a poll returns as soon as its condition holds, so a passing test does not
// wait this long.
constexpr int kWaitMs = 5000;

// Delivered like a real wheel: only spontaneous wheel events travel on to the parents when ignored.
void wheel(QWidget* target, QPoint angle, QPoint pixels = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    // Has to be followed by notify and not sendEvent, because sendEvent clears this mark and the
    // event would then stop at its target.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
}

// A page taller than its scroll area, with an editor in it; the bar starts at 100.
class ScrollPage
{
public:
    // The scroll area takes the page and the page takes the editor, so the editor must be created
    // with new and is deleted together with this object.
    explicit ScrollPage(QWidget* editor)
    {
        auto* page = new QWidget();
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(editor);
        layout->addSpacing(2000);
        // Without widgetResizable the area gives the page its size hint at this call, so the
        // layout has to be filled before it.
        m_area.setWidget(page);
        m_area.resize(300, 200);
        m_area.show();
        // ASSERT macros return from the function and cannot be used in a constructor, hence
        // EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_area));
        // Comes after showing, since a bar clamps its value to a range that depends on the sizes
        // of page and viewport. From 100 it can move both ways.
        bar()->setValue(100);
    }

    QScrollBar* bar()
    {
        return m_area.verticalScrollBar();
    }

private:
    QScrollArea m_area;
};

// Without a separator the last two of three or four digits are the minutes, so "730" is 7:30.
// After a dot or colon a single digit counts as whole minutes: "7.5" is 7:05, not half past. With
// a or p the hour runs from 1 to 12, where "12a" is midnight and "12p" noon; without them it runs
// from 0 to 23.
TEST(QuickTimeTest, ParsesTheQuickForms)
{
    struct Case
    {
        const char* text;
        std::optional<QTime> time;
    };
    // The refused inputs cover both kinds of failure: values out of range, such as "24" or
    // "12:60", and shapes that are no time, such as "7:" or "7:3:0". The hour of eleven digits
    // does not fit an int and must give no time instead of a wrapped number.
    const Case cases[] = {
        {"730", QTime(7, 30)},   {"7:30", QTime(7, 30)}, {"8.30", QTime(8, 30)},
        {"7.5", QTime(7, 5)},    {"0800", QTime(8, 0)},  {" 7 p ", QTime(19, 0)},
        {"7pm", QTime(19, 0)},   {"7AM", QTime(7, 0)},   {"12a", QTime(0, 0)},
        {"12p", QTime(12, 0)},   {"23", QTime(23, 0)},   {"24", std::nullopt},
        {"0a", std::nullopt},    {"13p", std::nullopt},  {"12:60", std::nullopt},
        {"12345", std::nullopt}, {"", std::nullopt},     {"7:", std::nullopt},
        {"7:3:0", std::nullopt}, {"7h30", std::nullopt}, {"99999999999:00", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_quick_time(c.text), c.time);
    }
}

TEST(FocusEditorsTest, WheelOverAFocusEditorScrollsThePageInstead)
{
    auto* spin = new FocusSpinBox();
    spin->setRange(0, 100);
    spin->setValue(5);
    ScrollPage page(spin);
    spin->setFocus();
    // One notch down, which would take a plain spin box from 5 to 4.
    wheel(spin, {0, -120});
    EXPECT_EQ(spin->value(), 5);
    EXPECT_GT(page.bar()->value(), 100);
}

TEST(FocusEditorsTest, DateEditTakesTheWheelOnlyWithItsCalendarOpen)
{
    FocusDateEdit edit(QDate(2026, 3, 10));
    edit.setDisplayFormat("dd/MM/yyyy");
    edit.setCalendarPopup(true);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    // The wheel steps the current section, so choosing the day makes the step of one day at the
    // end predictable.
    edit.setCurrentSection(QDateTimeEdit::DaySection);
    // Straight to the editor: while a popup is open the application would hand the wheel to the popup instead.
    const auto wheel_on_edit = [&edit] {
        const QPointF at(5, 5);
        QWheelEvent event(
            at, edit.mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // QObject declares event() public, so the call through that base compiles whatever access
        // the editor gives its own override.
        static_cast<QObject&>(edit).event(&event);
    };
    wheel_on_edit();
    EXPECT_EQ(edit.date(), QDate(2026, 3, 10));

    // Qt gives the year field of its calendar this object name. With keyboard tracking off, the
    // field reports a year once typing is finished and not after every digit.
    auto* year = edit.calendarWidget()->findChild<QSpinBox*>("qt_calendar_yearedit");
    ASSERT_NE(year, nullptr);
    EXPECT_GE(year->minimumWidth(), 86);
    EXPECT_FALSE(year->keyboardTracking());
    EXPECT_FALSE(year->wrapping());

    QWidget* popup = edit.calendarWidget()->window();
    popup->show();
    // Kept in a variable and asserted only after the popup is hidden, so a failure here does not
    // leave a popup open for the tests that follow.
    const bool open = edit.calendarWidget()->isVisible();
    wheel_on_edit();
    popup->hide();
    ASSERT_TRUE(open);
    EXPECT_EQ(edit.date(), QDate(2026, 3, 11));
}

// A click selects the section under the pointer in every kind of focus editor, so digits replace it and the arrows
// step it; the date fields of the dialogs run the full table of date visits in their own tests.
TEST(FocusEditorsTest, AClickedSectionTakesTypedDigitsAndArrows)
{
    struct Case
    {
        const char* kind;
        const char* format;
        int character;
        test::Half half;
        std::string keys;
        QDateTime expected;
    };
    const QDate day(2026, 12, 17);
    const QTime time(9, 41, 15);
    // A time edit keeps Qt's fixed date.
    const QDate clock_only(2000, 1, 1);
    // Positions count from 0 with the separators included. In "HH:mm:ss" character 4 is the last
    // digit of the minutes, so "05" turns 09:41:15 into 09:05:15; in the long format 12 is the
    // last digit of the hour and 15 that of the minutes.
    const Case cases[] = {
        {"time", "HH:mm:ss", 0, test::Half::Left, "7", {clock_only, QTime(7, 41, 15)}},
        {"time", "HH:mm:ss", 4, test::Half::Right, "05", {clock_only, QTime(9, 5, 15)}},
        {"time", "HH:mm:ss", 1, test::Half::Right, "1", {clock_only, QTime(1, 41, 15)}},
        {"time", "HH:mm:ss", 7, test::Half::Right, "up", {clock_only, QTime(9, 41, 16)}},
        {"date-time", "yyyy-MM-dd HH:mm:ss", 9, test::Half::Left, "3", {QDate(2026, 12, 3), time}},
        {"date-time", "yyyy-MM-dd HH:mm:ss", 12, test::Half::Right, "18", {day, QTime(18, 41, 15)}},
        {"date-time", "yyyy-MM-dd HH:mm:ss", 6, test::Half::Right, "down", {QDate(2026, 11, 17), time}},
        {"date-time", "yyyy-MM-dd HH:mm:ss", 15, test::Half::Right, "down", {day, QTime(9, 40, 15)}},
        {"date", "dd/MM/yyyy", 1, test::Half::Right, "7", {QDate(2026, 12, 7), QTime(0, 0)}},
        {"date", "dd/MM/yyyy", 9, test::Half::Right, "2025", {QDate(2025, 12, 17), QTime(0, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.format + ", character " + std::to_string(c.character) + ", " +
                     c.keys);
        // The three editors share this base class, so one path of clicking, typing and reading
        // serves them all.
        std::unique_ptr<QDateTimeEdit> edit;
        if (std::string(c.kind) == "time") {
            edit = std::make_unique<FocusTimeEdit>(time);
        } else if (std::string(c.kind) == "date") {
            edit = std::make_unique<FocusDateEdit>(day);
        } else {
            edit = std::make_unique<FocusDateTimeEdit>(QDateTime(day, time));
        }
        edit->setDisplayFormat(QString::fromLatin1(c.format));
        edit->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(edit.get()));
        test::click_character(edit.get(), c.character, c.half);
        test::press_keys(edit.get(), c.keys);
        // A lone "1" in the hours could still become 10 to 19, so the value is read only after the
        // editor has lost the focus.
        edit->clearFocus();
        EXPECT_EQ(edit->dateTime(), c.expected) << edit->dateTime().toString(Qt::ISODate).toStdString();
    }
}

// A drag or a double click keeps what it selected; only a plain click picks the section.
TEST(FocusEditorsTest, ADragKeepsItsOwnSelection)
{
    FocusDateEdit edit(QDate(2026, 12, 17));
    edit.setDisplayFormat("yyyy-MM-dd");
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    QLineEdit* text = test::field_text(&edit);
    ASSERT_NE(text, nullptr);
    // Characters 2 to 6 are "26-12", which crosses a separator and so cannot be mistaken for a
    // section the editor picked.
    text->setSelection(2, 5);
    // The release falls at the left end, over the year. An editor that took it for a click would
    // select the year and lose the selection made above.
    QMouseEvent release(QEvent::MouseButtonRelease,
                        QPointF(2, text->height() / 2.0),
                        text->mapToGlobal(QPointF(2, text->height() / 2.0)),
                        Qt::LeftButton,
                        Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(text, &release);
    EXPECT_EQ(text->selectionStart(), 2);
    EXPECT_EQ(text->selectionLength(), 5);
}

TEST(FocusEditorsTest, WheelSafeComboScrollsItsAreaByHalfTheAngle)
{
    struct Case
    {
        QPoint angle;
        QPoint pixels;
        int bar_after;
    };
    // The bar starts at 100 and moves against the angle by half of it: 120 gives 100 - 60 = 40,
    // and -15 gives 107.5, which comes out as 108. When pixels are given they are used as they
    // are, so -25 leads to 125 and not to the 160 of its angle.
    const Case cases[] = {
        {{0, 120}, {}, 40},
        {{0, -15}, {}, 108},
        {{0, -120}, {0, -25}, 125},
    };
    auto* combo = new WheelSafeComboBox();
    combo->addItems({"Cámara 1", "Cámara 2"});
    ScrollPage page(combo);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bar_after);
        page.bar()->setValue(100);
        wheel(combo, c.angle, c.pixels);
        EXPECT_EQ(page.bar()->value(), c.bar_after);
        EXPECT_EQ(combo->currentIndex(), 0);
    }
}

// Two hundred rows are far taller than the 200 pixels of the table, so its bar has room to scroll.
// The step of 14 and the multiplier of 2.2 are the numbers the expected positions are worked out
// from.
class SmoothScrollingTest : public testing::Test
{
protected:
    SmoothScrollingTest()
    {
        m_table.setRowCount(200);
        m_table.setColumnCount(2);
        m_table.resize(300, 200);
        enable_smooth_table_scrolling(&m_table, 14, 2.2, 125);
        m_table.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_table));
    }

    // True as soon as the bar shows the value, even if it is only passing through;
    // animation_stopped tells whether it also stays there.
    bool settles_at(int value)
    {
        return QTest::qWaitFor([&] { return m_table.verticalScrollBar()->value() == value; }, kWaitMs);
    }

    // The scroll's animation has ended, so the bar cannot move on by itself.
    bool animation_stopped()
    {
        return QTest::qWaitFor(
            [&] {
                // A missing animation counts as not stopped, so the wait fails if the wheel never
                // started a scroll.
                const auto* animation = m_table.findChild<QPropertyAnimation*>();
                return animation != nullptr && animation->state() == QAbstractAnimation::Stopped;
            },
            kWaitMs);
    }

    QTableWidget m_table;
};

// One notch is 14 x 2.2 = 30.8, truncated to 30.
TEST_F(SmoothScrollingTest, NotchesScrollByStepTimesMultiplierAndAddUp)
{
    EXPECT_EQ(m_table.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    EXPECT_EQ(m_table.verticalScrollBar()->singleStep(), 14);
    wheel(m_table.viewport(), {0, -120});
    ASSERT_TRUE(settles_at(30));
    ASSERT_TRUE(animation_stopped());
    EXPECT_EQ(m_table.verticalScrollBar()->value(), 30);

    // The second notch arrives without waiting for the first to finish. To reach 30 + 30 + 30 = 90
    // it must add to the position the scroll is heading for, not to the one the bar shows at that
    // moment.
    wheel(m_table.viewport(), {0, -120});
    wheel(m_table.viewport(), {0, -120});
    ASSERT_TRUE(settles_at(90));
    // One event of two notches up: 2 x 14 x 2.2 = 61.6, truncated.
    wheel(m_table.viewport(), {0, 240});
    ASSERT_TRUE(settles_at(29));
}

// With a single row there is nothing to scroll in the table, yet the event must not travel on: the
// page's bar stays at 100.
TEST(SmoothScrollingFitTest, TableWhoseContentFitsSwallowsTheWheel)
{
    auto* table = new QTableWidget(1, 1);
    table->setMinimumHeight(150);
    enable_smooth_table_scrolling(table);
    ScrollPage page(table);
    wheel(table->viewport(), {0, -120});
    QCoreApplication::processEvents();
    EXPECT_EQ(table->findChild<QPropertyAnimation*>(), nullptr) << "no scroll is under way that could move a bar later";
    EXPECT_EQ(page.bar()->value(), 100);
    EXPECT_EQ(table->verticalScrollBar()->value(), 0);
}

TEST(ButtonTooltipTest, InfersTooltipsFromNamesAndTexts)
{
    struct Case
    {
        const char* object_name;
        const char* text;
        const char* tooltip;
    };
    // An object name is split at capitals, underscores and hyphens, and a closing "Button" or
    // "btn" is dropped. A text loses its mnemonic sign and its colon, known texts get a fixed
    // phrase, and a longer unknown one is cut to three words. A blank text without a name still
    // gets a general tooltip.
    const Case cases[] = {
        {"dismissedAlertsToggle", "Alertas", "Ver descartadas"},
        {"employeeCalendarButton", "", "Employee calendar"},
        {"export_csv-btn", "", "Export csv"},
        {"", "Exportar CSV", "Exportar CSV"},
        {"", "Alertas descartadas (2)", "Ver descartadas"},
        {"", "Reprocesar rango…", "Recalcular rango"},
        {"", "&Guardar:", "Guardar cambios"},
        {"", "Ver detalle del empleado", "Ver detalle del"},
        {"", "  ", "Ejecutar accion"},
        {"buttonPanel", "Salir", "Cerrar aplicacion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.object_name) + "|" + c.text);
        QPushButton button(QString::fromUtf8(c.text));
        button.setObjectName(c.object_name);
        EXPECT_EQ(infer_button_tooltip(&button), QString::fromUtf8(c.tooltip));
    }
}

// A tooltip of blanks counts as none and is replaced. The call on the panel reaches the buttons
// inside it.
TEST(ButtonTooltipTest, KeepsTooltipsAlreadySet)
{
    QWidget panel;
    auto* own = new QPushButton("Crear", &panel);
    own->setToolTip("Crear empleado");
    auto* blank = new QPushButton("Crear", &panel);
    blank->setToolTip("  ");
    ensure_button_tooltips(&panel);
    EXPECT_EQ(own->toolTip(), "Crear empleado");
    EXPECT_EQ(blank->toolTip(), "Crear registro");
}

TEST(ButtonFitTest, MinimumWidthFollowsALargerFontButNeverShrinks)
{
    QPushButton button("Exportar Excel");
    QFont font = button.font();
    font.setPixelSize(12);
    button.setFont(font);
    refresh_button_text_fit(&button);
    const int small_width = QFontMetrics(font).horizontalAdvance("Exportar Excel") + 30;
    // The fit starts from a base width kept in this property, which may be larger than the text
    // with its allowance of 30, so the larger of the two is expected.
    EXPECT_EQ(button.minimumWidth(), std::max(small_width, button.property("_buttonTextFitBaseMinWidth").toInt()));
    EXPECT_EQ(button.minimumHeight(), QFontMetrics(font).height() + 18);
    EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);

    font.setPixelSize(24);
    button.setFont(font);
    refresh_button_text_fit(&button);
    const int large_width = QFontMetrics(font).horizontalAdvance("Exportar Excel") + 30;
    EXPECT_EQ(button.minimumWidth(), large_width);

    font.setPixelSize(10);
    button.setFont(font);
    refresh_button_text_fit(&button);
    // At 10 pixels the text needs less, but the width reached at 24 stays.
    EXPECT_EQ(button.minimumWidth(), large_width);
}

TEST(ButtonFitTest, AButtonNotShownYetIsMeasuredInItsStylesheetsFont)
{
    // A page built but not shown yet: its buttons still have the application's font until they are polished.
    QWidget page;
    page.setStyleSheet("QPushButton { font-size: 30px; }");
    auto* button = new QPushButton("Siguiente", &page);
    refresh_button_text_fit(button);
    // The font is read after the fit and without showing the page, so 30 pixels here means the fit
    // itself had the stylesheet applied before measuring.
    const QFont styled = button->font();
    ASSERT_EQ(styled.pixelSize(), 30);
    EXPECT_EQ(button->minimumHeight(), QFontMetrics(styled).height() + 18);
    EXPECT_GE(button->minimumWidth(), QFontMetrics(styled).horizontalAdvance("Siguiente") + 30);
}

// A zoom change starts the fit afresh; a font that shrinks without one keeps the minimum.
TEST(ButtonFitTest, AResetLetsTheNextFitAtASmallerFontStartAfresh)
{
    // Sets the font on the button but fits through its parent, the same way reset_button_text_fit
    // is called below.
    const auto fit_at = [](QWidget& root, QPushButton& button, int pixels) {
        QFont font = button.font();
        font.setPixelSize(pixels);
        button.setFont(font);
        refresh_button_text_fit(&root);
    };
    struct Case
    {
        const char* name;
        QSize own;        // what the button's code gives it before its first fit
        int later_height; // a minimum height its code sets after a fit, 0 for none
        bool reset;
    };
    // Only the first case keeps the size of the large font. In the third the button ends as a new
    // one with a minimum of 160 by 40 would; in the last the height of 70 counts as the button's
    // own, although it was set after two fits.
    const Case cases[] = {
        {"the font shrinks within one zoom", {0, 0}, 0, false},
        {"a zoom change", {0, 0}, 0, true},
        {"a zoom change keeps the button's own minimum", {160, 40}, 0, true},
        {"a zoom change keeps a minimum its code set after a fit", {0, 0}, 70, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget panel;
        auto* button = new QPushButton("Exportar Excel", &panel);
        button->setMinimumSize(c.own);
        fit_at(panel, *button, 12);
        fit_at(panel, *button, 24);
        if (c.later_height > 0) {
            button->setMinimumHeight(c.later_height);
        }
        // Taken before the reset, since it is the size expected when no reset happens.
        const QSize large = button->minimumSize();
        if (c.reset) {
            reset_button_text_fit(&panel);
        }
        fit_at(panel, *button, 12);

        // The same button as a window opened at the smaller font would have it.
        QWidget fresh_panel;
        auto* fresh = new QPushButton("Exportar Excel", &fresh_panel);
        fresh->setMinimumSize(c.own.width(), c.later_height > 0 ? c.later_height : c.own.height());
        fit_at(fresh_panel, *fresh, 12);
        // If the large font had not made the button wider, keeping and resetting its minimum would
        // look the same.
        ASSERT_GT(large.width(), fresh->minimumWidth());
        EXPECT_EQ(button->minimumSize(), c.reset ? fresh->minimumSize() : large);
        if (c.reset) {
            // Equal sizes are not enough: the remembered base must match too, or a later fit would
            // start from another width than in the new window.
            EXPECT_EQ(button->property("_buttonTextFitBaseMinWidth"), fresh->property("_buttonTextFitBaseMinWidth"));
        }
    }
}

TEST(ButtonFitTest, WidePaddingOfAStylesheetIsAllowedFor)
{
    // 16 pixels of padding and a 1-pixel border each side take 34 pixels, more than the plain allowance of 30.
    QPushButton button("Guardar");
    button.setStyleSheet("QPushButton { font-size: 13px; padding: 7px 16px; border: 1px solid #c5cedb; }");
    button.ensurePolished();
    refresh_button_text_fit(&button);
    EXPECT_GE(button.minimumWidth(), QFontMetrics(button.font()).horizontalAdvance("Guardar") + 34);
}

TEST(ButtonFitTest, IconOnlyButtonsLoseTheirText)
{
    QPushButton button("Menú");
    // Blanks and capitals in the value show that the property is compared trimmed and without
    // regard to case.
    button.setProperty("iconOnly", " TRUE ");
    refresh_button_text_fit(&button);
    EXPECT_TRUE(button.text().isEmpty());
    // The base width is not recorded, so an icon button does not go through the text fit at all.
    EXPECT_FALSE(button.property("_buttonTextFitBaseMinWidth").isValid());
}

} // namespace
} // namespace velmora::ui
