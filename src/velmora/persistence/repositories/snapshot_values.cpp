/*
 * Turns loosely typed JSON members into typed values and settles which folder a snapshot lives in.
 * The readers keep no state and differ in how they report unusable input: text falls back to the
 * caller's default, integers and date-times come back as none, and a flag takes the caller's value
 * only when the member is absent. The caller decides whether none is fatal, and
 * throw_snapshot_corruption turns that decision into an error naming the file.
 */
#include "velmora/persistence/repositories/snapshot_values.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <sys/stat.h>

#include "velmora/config/app_settings.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/atomic_json_store.h"

namespace velmora::persistence {

std::filesystem::path resolve_snapshot_folder(const std::filesystem::path& storage_dir)
{
    std::filesystem::path folder = storage_dir.empty() ? config::settings().data_dir : storage_dir;
    // Made absolute here, so a later change of the working directory does not move the snapshot.
    folder = std::filesystem::absolute(folder).lexically_normal();
    if (!std::filesystem::exists(folder)) {
        std::filesystem::create_directories(folder);
        // The folder holds password hashes: owner only.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    }
    return folder;
}

void throw_snapshot_corruption(const std::filesystem::path& file, std::string_view tail)
{
    throw JsonStoreCorruptionError("El almacenamiento local " + file.filename().string() + " " + std::string(tail));
}

std::string snapshot_text(const domain::Json& entry, std::string_view key, std::string_view fallback)
{
    const auto found = entry.find(std::string(key));
    if (found == entry.end() || found->is_null()) {
        return std::string(fallback);
    }
    // The number 12 becomes the text "12"; an empty JSON string is caught by the fallback test
    // that follows.
    std::string text = found->is_string() ? found->get<std::string>() : domain::dump_compact_utf8(*found);
    return text.empty() ? std::string(fallback) : text;
}

std::optional<std::int64_t> snapshot_integer(const domain::Json& value)
{
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    if (value.is_number_integer()) {
        // An unsigned value above the signed maximum would turn negative in the conversion below.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double real = value.get<double>();
        // Casting a real outside the int64 range is undefined, so the limit sits just under 2^63.
        // Within it, 7.9 gives 7 and -7.9 gives -7.
        if (!std::isfinite(real) || std::fabs(real) >= 9.2e18) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(real);
    }
    if (value.is_string()) {
        std::string text = domain::trim(value.get<std::string>());
        // std::from_chars accepts a leading minus but no plus.
        if (!text.empty() && text.front() == '+') {
            text.erase(0, 1);
        }
        std::int64_t number = 0;
        const auto* end = text.data() + text.size();
        const auto [rest, error] = std::from_chars(text.data(), end, number);
        // The whole text must be consumed: "12a" stops at the "a" and gives none.
        if (text.empty() || error != std::errc() || rest != end) {
            return std::nullopt;
        }
        return number;
    }
    return std::nullopt;
}

std::optional<domain::LocalDateTime> snapshot_date_time(const domain::Json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    return domain::parse_date_time(value.get<std::string>());
}

bool snapshot_bool(const domain::Json& entry, std::string_view key, bool missing)
{
    const auto found = entry.find(std::string(key));
    if (found == entry.end()) {
        return missing;
    }
    return domain::json_flag(*found);
}

} // namespace velmora::persistence
