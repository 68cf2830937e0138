#pragma once

// Drives a date or time field as a person does: a click on one character of its text, then keys.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>

namespace velmora::test {

inline QLineEdit* field_text(QDateTimeEdit* field)
{
    return field->findChild<QLineEdit*>(QStringLiteral("qt_spinbox_lineedit"), Qt::FindDirectChildrenOnly);
}

/// The left or right half of a character of the field's text, where the field paints it.
enum class Half
{
    Left,
    Right,
};

/// Clicks the character `index` of the field's text. The cursor starts at the left end, as after a previous visit
/// by Tab, which is where a click on a section's last digit used to slip into the next section.
inline void click_character(QDateTimeEdit* field, int index, Half half)
{
    QLineEdit* text = field_text(field);
    ASSERT_NE(text, nullptr);
    // Measured from the start of the text: a cursor put on a separator would be moved by the field itself.
    text->setCursorPosition(0);
    const int origin = text->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    const QFontMetrics metrics = text->fontMetrics();
    const int left = origin + metrics.horizontalAdvance(text->text().left(index));
    const int right = origin + metrics.horizontalAdvance(text->text().left(index + 1));
    const int x = half == Half::Left ? left + (right - left) / 4 : right - (right - left) / 4;
    QTest::mouseClick(text, Qt::LeftButton, Qt::NoModifier, QPoint(x, text->height() / 2));
}

/// One visit to a date field: from `start`, click a character of "yyyy-MM-dd", type `keys` (digits, or "up" /
/// "down" for the arrows), leave the field, and read the date.
struct DateKeysCase
{
    int character;
    Half half;
    std::string keys;
    QDate expected;
};

/// The visits every date field of the program takes, from 2026-12-17: each section typed with one or two digits,
/// clicked in its middle and on its last digit, and stepped with the arrows.
inline const std::vector<DateKeysCase>& date_keys_cases()
{
    static const std::vector<DateKeysCase> cases = {
        {9, Half::Left, "7", QDate(2026, 12, 7)},
        {8, Half::Left, "01", QDate(2026, 12, 1)},
        {8, Half::Right, "1", QDate(2026, 12, 1)},
        {9, Half::Right, "15", QDate(2026, 12, 15)},
        {9, Half::Right, "3", QDate(2026, 12, 3)},
        {5, Half::Left, "2", QDate(2026, 2, 17)},
        {6, Half::Right, "11", QDate(2026, 11, 17)},
        {6, Half::Right, "0", QDate(2026, 12, 17)},
        {1, Half::Left, "2025", QDate(2025, 12, 17)},
        {3, Half::Right, "2027", QDate(2027, 12, 17)},
        {9, Half::Right, "up", QDate(2026, 12, 18)},
        {6, Half::Right, "down", QDate(2026, 11, 17)},
        {3, Half::Right, "down", QDate(2025, 12, 17)},
        {0, Half::Left, "up", QDate(2027, 12, 17)},
    };
    return cases;
}

inline void press_keys(QWidget* field, const std::string& keys)
{
    if (keys == "up") {
        QTest::keyClick(field, Qt::Key_Up);
    } else if (keys == "down") {
        QTest::keyClick(field, Qt::Key_Down);
    } else {
        QTest::keyClicks(field, QString::fromStdString(keys));
    }
}

/// Runs every visit of `date_keys_cases` on a date field of a shown dialog (display format "yyyy-MM-dd").
inline void expect_typed_dates(QDateTimeEdit* field, const char* name)
{
    ASSERT_TRUE(field->isVisible()) << name;
    for (const DateKeysCase& c : date_keys_cases()) {
        SCOPED_TRACE(std::string(name) + ": character " + std::to_string(c.character) +
                     (c.half == Half::Left ? " left" : " right") + ", keys " + c.keys);
        field->clearFocus();
        field->setDate(QDate(2026, 12, 17));
        click_character(field, c.character, c.half);
        press_keys(field, c.keys);
        // Leaving the field settles an unfinished section, as the next click or Tab of a person does.
        field->clearFocus();
        EXPECT_EQ(field->date(), c.expected) << field->date().toString(Qt::ISODate).toStdString();
    }
}

} // namespace velmora::test
