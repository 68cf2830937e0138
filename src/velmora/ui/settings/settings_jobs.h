#pragma once

#include <functional>
#include <utility>

#include "velmora/application/error_info.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/foundation/service_jobs.h"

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

/// The handlers of a job that only needs its failure heard; the rest keep their defaults.
inline ServiceJobHandlers on_failure(std::function<void(const application::ErrorInfo&)> failed)
{
    ServiceJobHandlers handlers;
    handlers.failed = std::move(failed);
    return handlers;
}

} // namespace velmora::ui
