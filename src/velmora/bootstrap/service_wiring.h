#pragma once

namespace velmora::bootstrap {

class AppContainer;

/// The settings and audit services over the container's database, with the default settings seeded at once.
/// Needs the database runtime and the database folder of the container.
void build_settings_and_audit(AppContainer& container);

/// Builds the repositories and services of the process over the container's frame (database, unit-of-work
/// factory, clock, settings and audit services, buses), fills the container's service fields, registers the
/// query handlers and lists the lifecycle services in their start order.
void wire_services(AppContainer& container);

} // namespace velmora::bootstrap
