#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace velmora::updater {

/// The applier's own failure, carrying a Spanish message.
class UpdateFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// "<kind>: <message>" as the log records a failure: UpdateFailure, TimeoutError, PermissionError or OSError.
std::string failure_text(const std::exception& error);

} // namespace velmora::updater
