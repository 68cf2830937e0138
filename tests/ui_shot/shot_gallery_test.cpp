#include <cctype>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QWidget>

#include "layout_check.h"
#include "shot_registry.h"
#include "shot_render.h"

namespace velmora::ui_shot {
namespace {

// Problems the check found that are not mended yet, one "shot: finding" a line. The list only shrinks: a listed
// line that no longer occurs fails too, so a fix also removes its line.
std::set<QString> known_findings()
{
    std::set<QString> lines;
    QFile file(QStringLiteral(VELMORA_UI_SHOT_KNOWN_FINDINGS));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            if (!text.isEmpty() && !text.startsWith(QLatin1Char('#'))) {
                lines.insert(text);
            }
        }
    }
    return lines;
}

// Every shot the screenshot tool registers, in every variant it is drawn in, passes the layout and contrast check:
// a new window only has to register its shots to be checked.
class ShotGalleryTest : public testing::TestWithParam<std::size_t>
{};

TEST_P(ShotGalleryTest, HasNoCutTextAndReadableContrast)
{
    const ShotSpec& spec = shot_registry().at(GetParam());
    const std::set<QString> known = known_findings();
    const QString prefix = QString::fromStdString(spec.window) + QLatin1Char('_');
    const QString suffix = QLatin1Char('_') + QString::fromStdString(spec.state) + QLatin1Char(':');
    QStringList found;
    std::set<QString> seen;
    for (const ShotVariant& variant : spec.variants) {
        auto widget = prepare_shot(spec, variant);
        for (const QString& finding : check_shot(spec, variant, *widget)) {
            const QString line = shot_name(spec, variant) + QStringLiteral(": ") + finding;
            if (known.count(line) != 0) {
                seen.insert(line);
            } else {
                found << line;
            }
        }
        widget->close();
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    // A listed line is this shot's when only a profile and a zoom stand between its window and its state: the
    // state "attendance" must not claim the lines of "zoom_live_attendance".
    static const QRegularExpression profile_and_zoom(QStringLiteral("^[a-z]+(_[a-z]+)*_z[0-9]+$"));
    for (const QString& line : known) {
        const QString shot = line.section(QStringLiteral(": "), 0, 0) + QLatin1Char(':');
        if (shot.startsWith(prefix) && shot.endsWith(suffix) && shot.size() > prefix.size() + suffix.size() &&
            profile_and_zoom.match(shot.mid(prefix.size(), shot.size() - prefix.size() - suffix.size())).hasMatch() &&
            seen.count(line) == 0) {
            ADD_FAILURE() << "mended, remove it from the list: " << line.toStdString();
        }
    }
}

// The tool draws every shot in one process, so demos that share a process must not see each other's data: the
// schedules and results pages draw from three demo installations that each start with their own first user.
TEST(ShotGalleryInOneProcess, DemosOfOneWorkspaceStayApart)
{
    for (const ShotSpec& spec : shot_registry()) {
        if (spec.window != "schedules" && spec.window != "results" && spec.window != "audit") {
            continue;
        }
        SCOPED_TRACE(spec.window + "_" + spec.state);
        std::unique_ptr<QWidget> widget;
        EXPECT_NO_THROW(widget = prepare_shot(spec, spec.variants.front()));
        if (widget) {
            widget->close();
        }
    }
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
