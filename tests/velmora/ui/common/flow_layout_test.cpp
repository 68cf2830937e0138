#include "velmora/ui/common/flow_layout.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace velmora::ui {
namespace {

// A toolbar of three buttons and a filter that needs 300 pixels, above a panel: wide, the filter sits beside the
// buttons and takes the rest of the row; narrow, it moves to a row of its own at the full width and the panel below
// moves down instead of being overlapped; wide again, it comes back.
TEST(FlowLayoutTest, ControlsWrapOntoASecondRowOnlyWhenTheRowRunsOutOfRoom)
{
    QWidget page;
    auto* root = new QVBoxLayout(&page);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* row = new FlowLayout(nullptr, 8);
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(&page);
        button->setFixedSize(40, 30);
        row->addWidget(button);
        buttons.push_back(button);
    }
    auto* filter = new QLineEdit(&page);
    filter->setMinimumWidth(300);
    row->addWidget(filter);
    root->addLayout(row);
    auto* panel = new QWidget(&page);
    root->addWidget(panel, 1);

    struct Case
    {
        int width;
        int rows;
        int filter_x;
        int filter_width;
    };
    const int beside = 3 * 40 + 3 * 8;
    for (const Case& c : {Case{700, 1, beside, 700 - beside},
                          Case{400, 2, 0, 400},
                          Case{700, 1, beside, 700 - beside}}) {
        SCOPED_TRACE(c.width);
        page.resize(c.width, 300);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        root->activate();
        EXPECT_EQ(row->row_count(), c.rows);
        EXPECT_EQ(filter->geometry().x(), c.filter_x);
        EXPECT_EQ(filter->width(), c.filter_width);
        EXPECT_EQ(buttons[2]->geometry().x(), 2 * 48);
        if (c.rows == 2) {
            EXPECT_GE(filter->geometry().top(), buttons[0]->geometry().bottom());
        }
        EXPECT_GT(panel->geometry().top(), filter->geometry().bottom());
    }
}

} // namespace
} // namespace velmora::ui
