#include "velmora/application/type_name.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <cxxabi.h>

namespace velmora::application {

namespace {

std::string demangle(const char* mangled)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

// The "::"-separated parts of a name outside any template's or function's brackets.
std::vector<std::string_view> outer_scopes(std::string_view name)
{
    std::vector<std::string_view> parts;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<' || c == '(') {
            ++depth;
        } else if ((c == '>' || c == ')') && depth > 0) {
            --depth;
        } else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            parts.push_back(name.substr(start, i - start));
            start = i + 2;
            ++i;
        }
    }
    parts.push_back(name.substr(start));
    return parts;
}

// Our namespaces, like the standard library's, are lower case words; classes are not (the standard's own are, but
// they are never nested in a class of ours).
bool is_namespace(std::string_view part)
{
    if (part == "(anonymous namespace)") {
        return true;
    }
    if (part.empty() || part.find_first_of("<(") != std::string_view::npos) {
        return false;
    }
    for (const char c : part) {
        if (std::isupper(static_cast<unsigned char>(c)) != 0) {
            return false;
        }
    }
    return true;
}

// Drops the leading namespaces and keeps the rest whole: enclosing classes and template arguments.
std::string strip_namespaces(const std::string& name)
{
    const std::vector<std::string_view> parts = outer_scopes(name);
    std::size_t first = 0;
    while (first + 1 < parts.size() && is_namespace(parts[first])) {
        ++first;
    }
    std::string kept;
    for (std::size_t i = first; i < parts.size(); ++i) {
        if (i > first) {
            kept += "::";
        }
        kept += parts[i];
    }
    return kept;
}

} // namespace

std::string bare_type_name(const std::type_info& type)
{
    return strip_namespaces(demangle(type.name()));
}

std::string current_exception_type_name()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type == nullptr ? std::string("unknown") : bare_type_name(*type);
}

} // namespace velmora::application
