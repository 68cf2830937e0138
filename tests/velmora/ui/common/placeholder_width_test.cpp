#include "velmora/ui/common/placeholder_width.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>

namespace velmora::ui {
namespace {

// The zoom changes a field's font after it is built: its width follows the placeholder up and down, never below the
// minimum it was given, and a set maximum gives way only while the placeholder needs it.
TEST(PlaceholderWidthTest, FieldsFollowTheirPlaceholderAcrossFontChanges)
{
    QLineEdit search;
    search.setPlaceholderText(QStringLiteral("Buscar empleado..."));
    search.setClearButtonEnabled(true);
    search.setMinimumWidth(40);
    search.setMaximumWidth(230);
    keep_placeholder_whole(&search);
    QComboBox results;
    results.setPlaceholderText(QStringLiteral("Seleccione un resultado de la búsqueda"));
    results.setMinimumWidth(40);
    keep_placeholder_whole(&results);

    for (const int pixels : {12, 30, 12}) {
        SCOPED_TRACE(pixels);
        QFont font = search.font();
        font.setPixelSize(pixels);
        search.setFont(font);
        results.setFont(font);
        const QFontMetrics metrics(font);
        EXPECT_GT(search.minimumWidth(), metrics.horizontalAdvance(search.placeholderText()));
        EXPECT_EQ(search.minimumWidth(), std::max(40, placeholder_width(search)));
        EXPECT_EQ(search.maximumWidth(), std::max(230, search.minimumWidth()));
        EXPECT_GT(results.minimumWidth(), metrics.horizontalAdvance(results.placeholderText()));
    }
    // Back at the small font the set maximum holds again.
    EXPECT_EQ(search.maximumWidth(), 230);
}

TEST(PlaceholderWidthTest, FieldsWithoutAPlaceholderNeedNothing)
{
    QLineEdit plain;
    QComboBox combo;
    EXPECT_EQ(placeholder_width(plain), 0);
    EXPECT_EQ(placeholder_width(combo), 0);
    plain.setMinimumWidth(90);
    keep_placeholder_whole(&plain);
    EXPECT_EQ(plain.minimumWidth(), 90);
}

} // namespace
} // namespace velmora::ui
