#pragma once

#include <utility>

#include "velmora/application/errors.h"
#include "velmora/domain/errors.h"

namespace velmora::ui {

/// Wraps a service call for a job so that a refusal of rights reaches the user with the service's own text (the
/// runner would otherwise report it as a local input/output failure).
template <typename Call>
auto keeping_permission_text(Call call)
{
    return [call = std::move(call)]() mutable -> decltype(call()) {
        try {
            return call();
        } catch (const domain::PermissionError& error) {
            throw application::ApplicationError(
                "PERMISSION_DENIED", error.what(), application::ErrorSource::VALIDATION, false, error.what());
        }
    };
}

} // namespace velmora::ui
