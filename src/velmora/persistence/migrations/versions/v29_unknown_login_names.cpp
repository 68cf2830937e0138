#include <cstdint>
#include <string>
#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/versions/versions.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0029_unknown_login_names: with PRAGMA secure_delete on, deletes the rows of login_attempts whose username is "
    "no lower-case username of users (every row when users does not exist).";

std::string_view secure_delete_value(std::int64_t mode)
{
    return mode == 1 ? "ON" : mode == 2 ? "FAST" : "OFF";
}

void apply(Connection& connection)
{
    if (!table_exists(connection, "login_attempts")) {
        return;
    }
    // Earlier versions kept every name typed at the sign-in as it was, and a password typed in the name field with
    // it. Deleted content is overwritten with zeros, so neither the file nor the copies of its pages keep the text.
    std::int64_t previous = 0;
    {
        auto mode = connection.query("PRAGMA secure_delete");
        previous = mode.step() ? mode.column_int64(0) : 0;
    }
    connection.execute("PRAGMA secure_delete = ON");
    if (table_exists(connection, "users")) {
        connection.execute("DELETE FROM login_attempts WHERE username NOT IN (SELECT lower(username) FROM users)");
    } else {
        connection.execute("DELETE FROM login_attempts");
    }
    connection.execute("PRAGMA secure_delete = " + std::string(secure_delete_value(previous)));
}

} // namespace

Migration migration_0029_unknown_login_names()
{
    return make_migration("0029_unknown_login_names",
                          "Borra los intentos de ingreso guardados con nombres que no son cuentas",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
