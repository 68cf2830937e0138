#pragma once

#include <QString>

namespace velmora::ui {

/// Where the soft radial gradients of the premium surfaces change colour, for one blend distance.
struct PremiumBlendStops
{
    double factor = 0.0;
    double core = 0.0;
    double ring = 0.0;
    double edge = 0.0;
};

/// The stops of a distance (normalised to 40..1000 first).
PremiumBlendStops premium_blend_stops(int distance);

/// The stylesheet rules that make panels, cards and tables of a premium profile blend towards their edges; empty for
/// the other profiles. `profile` is a normalised key.
QString build_premium_blend_override(const QString& profile, int distance);

} // namespace velmora::ui
