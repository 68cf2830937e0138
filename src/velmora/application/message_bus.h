#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "velmora/application/operation_context.h"
#include "velmora/application/type_name.h"
#include "velmora/domain/json.h"

namespace velmora::application {

/// The name a message type goes by in error texts: its own name without namespaces ("DashboardSummaryQuery").
template <typename Message>
std::string message_type_name()
{
    return bare_type_name(typeid(Message));
}

/// Dispatches a message to the one handler registered for its exact type (a derived type does not reach its base's
/// handler). Fill it before any thread dispatches; dispatch itself takes no lock and runs on the caller's thread.
class MessageBus
{
public:
    /// Receives the message and the caller's context, or nullptr when the caller passed none.
    template <typename Message>
    using Handler = std::function<domain::Json(const Message& message, OperationContext* context)>;

    /// Throws domain::ValueError "Ya existe un manejador para <type>" when the type already has one; it stays.
    template <typename Message>
    void register_handler(Handler<Message> handler)
    {
        static_assert(!std::is_reference_v<Message> && !std::is_const_v<Message>);
        add(typeid(Message), [handler = std::move(handler)](const void* message, OperationContext* context) {
            return handler(*static_cast<const Message*>(message), context);
        });
    }

    /// Returns the handler's result; its errors propagate. Throws domain::LookupError
    /// "No existe un manejador para <type>" when the message's type has none.
    template <typename Message>
    domain::Json dispatch(const Message& message, OperationContext* context = nullptr) const
    {
        // The dynamic type decides, so a message passed through a base reference finds only its own handler.
        const std::type_info& type = typeid(message);
        const void* object = nullptr;
        if constexpr (std::is_polymorphic_v<Message>) {
            object = dynamic_cast<const void*>(&message);
        } else {
            object = &message;
        }
        return call(type, object, context);
    }

    template <typename Message>
    bool has_handler() const
    {
        return m_handlers.contains(std::type_index(typeid(Message)));
    }

private:
    using ErasedHandler = std::function<domain::Json(const void* message, OperationContext* context)>;

    void add(const std::type_info& type, ErasedHandler handler);
    domain::Json call(const std::type_info& type, const void* message, OperationContext* context) const;

    std::unordered_map<std::type_index, ErasedHandler> m_handlers;
};

} // namespace velmora::application
