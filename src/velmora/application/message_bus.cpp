#include "velmora/application/message_bus.h"

#include "velmora/domain/errors.h"

namespace velmora::application {

void MessageBus::add(const std::type_info& type, ErasedHandler handler)
{
    if (m_handlers.contains(std::type_index(type))) {
        throw domain::ValueError("Ya existe un manejador para " + bare_type_name(type));
    }
    m_handlers.emplace(std::type_index(type), std::move(handler));
}

domain::Json MessageBus::call(const std::type_info& type, const void* message, OperationContext* context) const
{
    const auto found = m_handlers.find(std::type_index(type));
    if (found == m_handlers.end()) {
        throw domain::LookupError("No existe un manejador para " + bare_type_name(type));
    }
    return found->second(message, context);
}

} // namespace velmora::application
