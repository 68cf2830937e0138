#include "velmora/application/type_name.h"

#include <cstdlib>
#include <memory>

#include <cxxabi.h>

namespace velmora::application {

namespace {

std::string demangle(const char* mangled)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

// Drops template arguments, then every enclosing scope.
std::string strip_scopes(std::string name)
{
    if (const auto angle = name.find('<'); angle != std::string::npos) {
        name.erase(angle);
    }
    if (const auto scope = name.rfind("::"); scope != std::string::npos) {
        name.erase(0, scope + 2);
    }
    return name;
}

} // namespace

std::string bare_type_name(const std::type_info& type)
{
    return strip_scopes(demangle(type.name()));
}

std::string current_exception_type_name()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type == nullptr ? std::string("unknown") : bare_type_name(*type);
}

} // namespace velmora::application
