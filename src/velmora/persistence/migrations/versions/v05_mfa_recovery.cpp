#include <string_view>

#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0005_mfa_recovery: adds tables user_mfa_credentials and password_reset_tokens.";

} // namespace

// The tables arrive with the declared schema; the version is only recorded.
Migration migration_0005_mfa_recovery()
{
    return make_migration("0005_mfa_recovery", "Agrega MFA cifrado y recuperacion de contrasena", kSignature, nullptr);
}

} // namespace velmora::persistence
