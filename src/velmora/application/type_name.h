#pragma once

#include <string>
#include <typeinfo>

namespace velmora::application {

/// The type's whole name without its namespaces: enclosing classes and template arguments stay ("runtime_error",
/// "DashboardSummaryQuery", "Holder<int>::Query").
std::string bare_type_name(const std::type_info& type);

/// The type of the exception being handled, for a catch (...) block; "unknown" when the runtime cannot tell.
std::string current_exception_type_name();

} // namespace velmora::application
