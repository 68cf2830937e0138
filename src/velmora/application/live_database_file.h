#pragma once

#include <filesystem>

namespace velmora::application {

/// The refusal of a file the user chose, to read or to write, that is the live database or one of its companions.
inline constexpr const char* kLiveDatabaseFileMessage =
    "El archivo seleccionado es la base de datos activa: elija otro archivo.";

/// Whether `file` is the live database or one of its companions ("-wal", "-shm", "-journal"): by its path, by the
/// file its links lead to (even one that does not exist yet, which a write would create) or, for a file that exists,
/// under any other name (a hard link). Told by stat(), lstat() and readlink() alone, which open nothing: a descriptor
/// of our own on such a file would drop, when closed, every lock SQLite holds on it in this process, and a file
/// written there would replace the live data. False for every file when `live_database` is empty.
bool is_live_database_file(const std::filesystem::path& file, const std::filesystem::path& live_database);

/// Throws domain::ValueError(kLiveDatabaseFileMessage) when `file` is one of them, before anything reads or writes it.
void refuse_live_database_file(const std::filesystem::path& file, const std::filesystem::path& live_database);

} // namespace velmora::application
