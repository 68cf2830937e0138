#pragma once

#include <filesystem>

namespace velmora::application {

inline constexpr const char* kBackupIncompleteMessage = "La copia esta incompleta; faltan: ";
inline constexpr const char* kBackupIntegrityMessage = "La base de datos de la copia no supera integrity_check";
inline constexpr const char* kBackupNotSqliteMessage = "La copia no contiene una base SQLite valida";
inline constexpr const char* kBackupSchemaMessage = "La copia no contiene el esquema requerido: ";
inline constexpr const char* kBackupSidecarsCorruptMessage = "Los archivos auxiliares de la copia estan corruptos";
inline constexpr const char* kBackupProfilesInvalidMessage = "El archivo de perfiles de la copia es invalido";
inline constexpr const char* kBackupSettingsInvalidMessage = "El archivo de configuracion de la copia es invalido";

/// Checks that a plain copy can be restored, in this order: both sidecars exist, the database opens read-only and
/// passes the integrity check, it holds the required tables, and the sidecars hold a profiles object with a list
/// `users` and a settings object with an object `settings`. Reads only. Throws domain::ValueError with the first
/// message that applies.
void validate_plain_backup(const std::filesystem::path& database_copy);

} // namespace velmora::application
