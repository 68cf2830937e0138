#include <string_view>

#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature = "0007_device_activation_codes: adds table device_activation_codes.";

} // namespace

// The tables arrive with the declared schema; the version is only recorded.
Migration migration_0007_device_activation_codes()
{
    return make_migration(
        "0007_device_activation_codes", "Agrega codigos de activacion de dispositivos moviles", kSignature, nullptr);
}

} // namespace velmora::persistence
