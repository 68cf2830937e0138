#pragma once

#include <optional>

#include <QString>
#include <QTime>

namespace velmora::ui {

/// A quickly typed time of day: "730" and "7:30" give 07:30, "8.30" 08:30, "7p" and "7pm" 19:00, "12a" 00:00.
/// None for anything that is not a valid time ("24", "0a", "13p", "12:60", "12345").
std::optional<QTime> parse_quick_time(const QString& text);

} // namespace velmora::ui
