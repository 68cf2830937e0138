#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"

namespace velmora::persistence {

// Shared by the repositories that mirror a table into a JSON snapshot beside the database.

/// The folder that holds a snapshot: `storage_dir` or, when empty, the configured data folder; made absolute and
/// created (0700) when missing.
std::filesystem::path resolve_snapshot_folder(const std::filesystem::path& storage_dir);

/// "El almacenamiento local <file name> <tail>" as a JsonStoreCorruptionError.
[[noreturn]] void throw_snapshot_corruption(const std::filesystem::path& file, std::string_view tail);

/// A member read as text: missing, null or empty gives `fallback`; a value that is not text gives its compact JSON.
std::string snapshot_text(const domain::Json& entry, std::string_view key, std::string_view fallback = {});
/// An integer from a JSON integer, a finite real (truncated), a boolean (0/1) or the text of an integer (blanks
/// around it allowed); none for anything else.
std::optional<std::int64_t> snapshot_integer(const domain::Json& value);
/// A date-time from ISO text; none for null, blank or unreadable values.
std::optional<domain::LocalDateTime> snapshot_date_time(const domain::Json& value);
/// A boolean member: missing gives `missing`; numbers are true unless zero; texts "0", "false", "no" and blank are
/// false (any case), other texts true; null is false.
bool snapshot_bool(const domain::Json& entry, std::string_view key, bool missing);

} // namespace velmora::persistence
