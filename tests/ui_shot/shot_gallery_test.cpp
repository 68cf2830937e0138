#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include <QWidget>

#include "layout_check.h"
#include "shot_registry.h"
#include "shot_render.h"

namespace velmora::ui_shot {
namespace {

// Every shot the screenshot tool registers, in every variant it is drawn in, passes the layout and contrast check:
// a new window only has to register its shots to be checked.
class ShotGalleryTest : public testing::TestWithParam<std::size_t>
{};

TEST_P(ShotGalleryTest, HasNoCutTextAndReadableContrast)
{
    const ShotSpec& spec = shot_registry().at(GetParam());
    QStringList findings;
    for (const ShotVariant& variant : spec.variants) {
        auto widget = prepare_shot(spec, variant);
        for (const QString& finding : check_layout(*widget)) {
            findings << shot_name(spec, variant) + QStringLiteral(": ") + finding;
        }
        widget->close();
    }
    EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
}

std::string case_name(const testing::TestParamInfo<std::size_t>& info)
{
    const ShotSpec& spec = shot_registry().at(info.param);
    std::string name = spec.window + "_" + spec.state;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Shots,
                         ShotGalleryTest,
                         testing::Range<std::size_t>(0, shot_registry().size()),
                         &case_name);

} // namespace
} // namespace velmora::ui_shot
