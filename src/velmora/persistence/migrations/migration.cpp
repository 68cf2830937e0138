/*
 * Hashes the signature text while building the record, so version modules pass readable text and
 * the checksum is computed in one place for all callers.
 */
#include "velmora/persistence/migrations/migration.h"

#include <utility>

#include "velmora/domain/crypto.h"

namespace velmora::persistence {

Migration make_migration(std::string revision,
                         std::string description,
                         std::string_view signature,
                         std::function<void(Connection&)> apply)
{
    return Migration{std::move(revision), std::move(description), domain::sha256_hex(signature), std::move(apply)};
}

} // namespace velmora::persistence
