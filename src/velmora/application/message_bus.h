#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "velmora/application/operation_context.h"
#include "velmora/application/type_name.h"

namespace velmora::application {

/// What every query and command derives from. The bus finds a handler by the message's dynamic type, which C++ tells
/// only for a polymorphic type: a message without a virtual member passed through a base reference would reach the
/// base's handler.
struct BusMessageBase
{
    BusMessageBase() = default;
    BusMessageBase(const BusMessageBase&) = default;
    BusMessageBase(BusMessageBase&&) = default;
    BusMessageBase& operator=(const BusMessageBase&) = default;
    BusMessageBase& operator=(BusMessageBase&&) = default;
    virtual ~BusMessageBase() = default;

    bool operator==(const BusMessageBase&) const = default;
};

/// A message names what its handler answers (`using Result = DashboardDailySummary;`, or void for a command that
/// answers nothing), so the bus hands back that type and nothing untyped crosses it. It is polymorphic (deriving from
/// BusMessageBase makes it so): any other type is refused where it is registered or dispatched.
template <typename Message>
concept BusMessage = std::is_class_v<Message> && !std::is_const_v<Message> && std::is_polymorphic_v<Message> && requires
{
    typename Message::Result;
};

/// The name a message type goes by in error texts: its whole name without namespaces ("DashboardSummaryQuery",
/// "Holder<int>::Query").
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
    template <BusMessage Message>
    using Handler = std::function<typename Message::Result(const Message& message, OperationContext* context)>;

    /// Throws domain::ValueError "Ya existe un manejador para <type>" when the type already has one; it stays.
    template <BusMessage Message>
    void register_handler(Handler<Message> handler)
    {
        using Result = typename Message::Result;
        add(typeid(Message),
            typeid(Result),
            [handler = std::move(handler)](const void* message, OperationContext* context, void* answer) {
                const Message& typed = *static_cast<const Message*>(message);
                if constexpr (std::is_void_v<Result>) {
                    handler(typed, context);
                } else {
                    static_cast<std::optional<Result>*>(answer)->emplace(handler(typed, context));
                }
            });
    }

    /// Returns the handler's result; its errors propagate. Throws domain::LookupError
    /// "No existe un manejador para <type>" when the message's type has none.
    template <BusMessage Message>
    typename Message::Result dispatch(const Message& message, OperationContext* context = nullptr) const
    {
        using Result = typename Message::Result;
        // The dynamic type decides, so a message passed through a base reference finds only its own handler.
        const std::type_info& type = typeid(message);
        const void* object = dynamic_cast<const void*>(&message);
        if constexpr (std::is_void_v<Result>) {
            call(type, typeid(Result), object, context, nullptr);
        } else {
            std::optional<Result> answer;
            call(type, typeid(Result), object, context, &answer);
            return std::move(*answer);
        }
    }

    template <BusMessage Message>
    bool has_handler() const
    {
        return m_handlers.contains(std::type_index(typeid(Message)));
    }

    bool empty() const
    {
        return m_handlers.empty();
    }

private:
    /// Writes the handler's result into `answer`, a std::optional of the registered result type.
    using ErasedHandler = std::function<void(const void* message, OperationContext* context, void* answer)>;

    struct Entry
    {
        std::type_index result;
        ErasedHandler handler;
    };

    void add(const std::type_info& type, const std::type_info& result, ErasedHandler handler);
    /// Refuses a handler whose result type is not `result` (a derived message dispatched through a base reference
    /// whose handler answers another type) with std::logic_error before it runs.
    void call(const std::type_info& type,
              const std::type_info& result,
              const void* message,
              OperationContext* context,
              void* answer) const;

    std::unordered_map<std::type_index, Entry> m_handlers;
};

} // namespace velmora::application
