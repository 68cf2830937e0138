#pragma once

#include <string_view>

struct sqlite3;

namespace velmora::persistence::detail {

/// The name of the aggregate SQL function register_entries_digest adds.
inline constexpr std::string_view kEntriesDigestFunction = "velmora_entries_digest";

/// Adds to `db` the aggregate "velmora_entries_digest(v1, ..., vn)": a 16-byte digest of the multiset of its rows,
/// whatever their order. Each row's values (NULL, integers, reals, text, blobs by type and bytes; a real with an
/// integer's value counts as that integer, as IS compares them) are hashed with SipHash-2-4 under two keys drawn at
/// random for the process, and the hashes are summed modulo 2^64 per key. Equal multisets give equal digests; a
/// different one gives the same digest with a chance of about 2^-128, and no file can be made to, as the keys are
/// never known outside this process. Throws the database error of a failed registration.
void register_entries_digest(sqlite3* db);

} // namespace velmora::persistence::detail
