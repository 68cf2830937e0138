#pragma once

#include <cstdint>
#include <functional>

namespace velmora::bootstrap {
class AppContainer;
}

namespace velmora::ui_shot {

/// The demo company and its first user: real names as long as a top bar must hold whole (40 and 30 characters).
inline constexpr const char* kDemoCompanyName = "Panadería y Pastelería Espigas del Norte";
inline constexpr const char* kDemoUserFullName = "Laura Gómez Núñez del Castillo";

/// A small company's two days of markings (9 and 10 March 2026): a break, an emergency exit, a voided mistake and
/// a pending correction; with `long_monday` a night stretch of Marta's too, so results show overtime and
/// surcharges. Returns a plain marking a correction dialog can be shown for.
std::int64_t seed_markings(bootstrap::AppContainer& container, std::int64_t actor, bool long_monday);

/// An office, a night and an inactive weekend schedule; returns the office one.
std::int64_t seed_schedules(bootstrap::AppContainer& container, std::int64_t actor);

/// The database stamps its own rows with the computer's time (the audit trail's "when"); the demo sets them to
/// fixed moments before its "now", so two runs draw the same pictures.
void pin_stamped_times(bootstrap::AppContainer& container);

/// Runs the event loop until `done` holds or 20 s pass, so a page's background jobs land before the picture.
void wait_for(const std::function<bool()>& done);

} // namespace velmora::ui_shot
