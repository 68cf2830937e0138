#include "velmora/central_link/payload_fields.h"

#include "velmora/domain/errors.h"

namespace velmora::central_link {

std::string text_of(const domain::Json& value)
{
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return domain::dump_compact_ascii(value);
}

const domain::Json* member_of(const domain::Json& object, std::string_view key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(std::string(key));
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

const domain::Json& required_member(const domain::Json& object, std::string_view key, std::string_view what)
{
    const domain::Json* value = member_of(object, key);
    if (value == nullptr) {
        throw domain::ValueError(std::string(what) + " no contiene: " + std::string(key));
    }
    return *value;
}

std::string required_text(const domain::Json& object, std::string_view key, std::string_view what)
{
    return text_of(required_member(object, key, what));
}

domain::LocalDateTime parse_protocol_datetime(const domain::Json& value)
{
    const std::string text = text_of(value);
    if (auto parsed = domain::parse_date_time_utc(text)) {
        return *parsed;
    }
    throw domain::ValueError("Fecha y hora de protocolo invalida: " + text);
}

} // namespace velmora::central_link
