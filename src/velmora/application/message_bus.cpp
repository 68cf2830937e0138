/*
 * Stores handlers by message type and runs the one that matches a dispatched message. The header's
 * templates wrap each typed handler in an erased one that casts untyped pointers back, so the type
 * pair recorded at registration and compared at dispatch is what keeps those casts valid.
 */
#include "velmora/application/message_bus.h"

#include <stdexcept>

#include "velmora/domain/errors.h"

namespace velmora::application {

void MessageBus::add(const std::type_info& type, const std::type_info& result, ErasedHandler handler)
{
    // Checked first because emplace on an existing key would silently drop the new handler.
    if (m_handlers.contains(std::type_index(type))) {
        throw domain::ValueError("Ya existe un manejador para " + bare_type_name(type));
    }
    m_handlers.emplace(std::type_index(type), Entry{std::type_index(result), std::move(handler)});
}

void MessageBus::call(const std::type_info& type,
                      const std::type_info& result,
                      const void* message,
                      OperationContext* context,
                      void* answer) const
{
    const auto found = m_handlers.find(std::type_index(type));
    if (found == m_handlers.end()) {
        throw domain::LookupError("No existe un manejador para " + bare_type_name(type));
    }
    if (found->second.result != std::type_index(result)) {
        // Writing into an answer of another type would corrupt it: refuse before the handler runs.
        throw std::logic_error("El manejador de " + bare_type_name(type) + " no responde " + bare_type_name(result));
    }
    // The context may be null, and so is the answer for a void result.
    found->second.handler(message, context, answer);
}

} // namespace velmora::application
