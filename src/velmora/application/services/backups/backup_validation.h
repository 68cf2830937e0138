#pragma once

#include <filesystem>

#include "velmora/persistence/database_backup.h"

namespace velmora::application {

inline constexpr const char* kBackupIncompleteMessage = "La copia esta incompleta; faltan: ";
inline constexpr const char* kBackupIntegrityMessage = "La base de datos de la copia no supera integrity_check";
inline constexpr const char* kBackupNotSqliteMessage = "La copia no contiene una base SQLite valida";
inline constexpr const char* kBackupSchemaMessage = "La copia no contiene el esquema requerido: ";
inline constexpr const char* kBackupNewerProgramMessage =
    "La copia fue creada por una version mas reciente del programa y no se puede restaurar; migraciones desconocidas: ";
inline constexpr const char* kBackupForeignSchemaMessage =
    "La copia no se puede restaurar: su esquema no es el que crea el programa. Objetos distintos: ";
inline constexpr const char* kBackupSidecarsCorruptMessage = "Los archivos auxiliares de la copia estan corruptos";
inline constexpr const char* kBackupProfilesInvalidMessage = "El archivo de perfiles de la copia es invalido";
inline constexpr const char* kBackupSettingsInvalidMessage = "El archivo de configuracion de la copia es invalido";

/// Checks that a plain copy can be restored, in this order: both sidecars exist, the database opens read-only and
/// passes the integrity check, it holds the required tables, it records no migration this program does not know,
/// and the sidecars hold a profiles object with a list `users` and a settings object with an object `settings`.
/// Reads only. Throws domain::ValueError with the first message that applies. `check` QUICK only for a copy this
/// program has just written from the live database (see persistence::PageCheck); a copy from outside gets FULL.
void validate_plain_backup(const std::filesystem::path& database_copy,
                           persistence::PageCheck check = persistence::PageCheck::FULL,
                           persistence::CopyPlace place = persistence::CopyPlace::OUTSIDE);

/// The first check of validate_plain_backup alone: both sidecars of `database_copy` exist.
void require_backup_sidecars(const std::filesystem::path& database_copy);

/// The other checks of validate_plain_backup, on `database` (a page-for-page copy of the backup in this program's
/// scratch folder, or the backup itself) with the sidecars of `backup`.
void validate_backup_contents(const std::filesystem::path& database,
                              const std::filesystem::path& backup,
                              persistence::PageCheck check,
                              persistence::CopyPlace place);

/// Refuses (domain::ValueError kBackupForeignSchemaMessage and the objects) a staged copy whose schema, brought to
/// the current version, is not exactly the one the program creates: a trigger, view, index or table of its own
/// would otherwise reach the live database with the copy's pages. `expected`: persistence::program_schema.
void require_program_schema(const std::filesystem::path& staged_copy, const persistence::ProgramSchema& expected);

} // namespace velmora::application
