#include <string_view>

#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0019_control_state_receipt: adds table control_state_receipt, the issue time, revision and payload digest of "
    "the last stored control state.";

} // namespace

// The table arrives with the declared schema; the version is only recorded.
Migration migration_0019_control_state_receipt()
{
    return make_migration("0019_control_state_receipt",
                          "Recuerda el ultimo estado central guardado para no repetirlo ni aceptar uno anterior",
                          kSignature,
                          nullptr);
}

} // namespace velmora::persistence
