#include <string_view>

#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0008_control_state_cache: adds tables central_control_messages and available_updates.";

} // namespace

// The tables arrive with the declared schema; the version is only recorded.
Migration migration_0008_control_state_cache()
{
    return make_migration("0008_control_state_cache",
                          "Guarda en cache los mensajes centrales y las actualizaciones disponibles",
                          kSignature,
                          nullptr);
}

} // namespace velmora::persistence
