#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::persistence {

class Connection;

/// A broken migration registry, or an applied version whose checksum changed since it was recorded.
class MigrationIntegrityError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// One numbered schema version. The checksum fingerprints the version's signature text (a short English summary
/// of what it changes), not the code of `apply`: once released, a signature never changes, or every database that
/// recorded the version refuses to start.
struct Migration
{
    /// Four digits, an underscore and a name; text order is version order.
    std::string revision;
    /// Spanish description stored with the record.
    std::string description;
    /// Lower-case hexadecimal SHA-256 of the UTF-8 signature text.
    std::string checksum;
    /// The schema change, run on the runner's connection inside its transaction. Every step checks before it adds.
    std::function<void(Connection&)> apply;
};

/// Builds a record whose checksum is the SHA-256 of `signature`.
Migration make_migration(std::string revision,
                         std::string description,
                         std::string_view signature,
                         std::function<void(Connection&)> apply);

} // namespace velmora::persistence
