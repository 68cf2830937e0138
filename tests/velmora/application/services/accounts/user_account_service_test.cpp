/*
 * Checks how accounts are created, changed and retired, and who may do it. Input is normalised
 * before it is validated or stored, and permissions are a role's defaults with explicit choices
 * laid over them. Managing other accounts needs one permission of the actor, and no change may
 * leave the installation without an active profile that holds every permission. Changes that
 * affect access also end the sessions of the user concerned, and a deleted account keeps its row
 * so that audit entries still have something to refer to.
 */
#include "velmora/application/services/accounts/user_account_service.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../account_services_fixture.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/permission_storage.h"

namespace velmora::application {
namespace {

using domain::Json;

// Accounts, permissions and the last full profile, through the service facade.
class UserAccountServiceTest : public test::AccountServicesTest
{
};

TEST_F(UserAccountServiceTest, CreatesAccountsWithNormalisedFieldsAndPermissions)
{
    EXPECT_TRUE(m_auth->needs_initial_setup());
    const UserAccount ana = admin();
    EXPECT_FALSE(m_auth->needs_initial_setup());
    EXPECT_EQ(ana.username, "ana.perez");
    EXPECT_EQ(ana.full_name, "Ana Pérez");
    EXPECT_EQ(ana.role, "SUPERVISOR");
    EXPECT_EQ(ana.gender, "NO_DEFINIDO");
    EXPECT_TRUE(is_full_permission_profile(ana.permissions));
    EXPECT_EQ(ana.permissions.size(), kPermissionCount);
    EXPECT_EQ(ana.permissions.entries().front().first, "access_salary_settings") << "catalogue order";
    // The initial administrator can be created only while there are no users, as this path asks
    // for no actor.
    EXPECT_EQ(error_of([&] { m_auth->create_initial_admin("otro", "Otro", kPassword); }),
              "La instalación ya tiene usuarios configurados");
    const auto created = audit("USER_CREATED");
    ASSERT_EQ(created.size(), 1U);
    EXPECT_EQ(created[0].actor, std::nullopt);
    EXPECT_EQ(created[0].entity_id, std::to_string(ana.id));
    EXPECT_EQ(created[0].details["username"], "ana.perez");
    EXPECT_EQ(created[0].details["permissions"], domain::permissions_to_json(ana.permissions));

    // The role and gender are trimmed and put in capitals. With no permission set given, the role
    // alone decides.
    const UserAccount luis =
        m_auth->create_user("Luis", "Luis Gómez", kPassword, "femenino", " supervisor ", std::nullopt, ana.id);
    EXPECT_EQ(luis.role, "SUPERVISOR");
    EXPECT_EQ(luis.gender, "FEMENINO");
    // Unknown values are not refused: the role "jefe" becomes OPERADOR and the gender "x" becomes
    // NO_DEFINIDO, so a mistyped role ends with few rights and not many.
    const UserAccount eva =
        m_auth->create_user("eva",
                            "Eva",
                            kPassword,
                            "x",
                            "jefe",
                            PermissionSet{{"view_audit", true}, {"unknown_key", true}, {"edit_markings", false}},
                            ana.id);
    EXPECT_EQ(eva.role, "OPERADOR");
    EXPECT_EQ(eva.gender, "NO_DEFINIDO");
    // The expected set has only the two known keys changed, so equality also proves that
    // "unknown_key" was dropped.
    PermissionSet expected = default_permissions("OPERADOR");
    expected.set("view_audit", true);
    expected.set("edit_markings", false);
    EXPECT_EQ(eva.permissions, expected);
    // The stored column keeps its exact bytes: every key, in catalogue order, as a compact object.
    EXPECT_EQ(m_users.get_by_id(eva.id)->permissions_json,
              R"({"access_salary_settings":false,"access_profiles_settings":false,"register_markings":true,)"
              R"("edit_markings":false,"void_markings_without_reason":false,"register_employees":false,)"
              R"("edit_employees":false,"view_results_export":true,"view_dashboard_costs":false,)"
              R"("negotiate_overtime_alerts":false,"manage_business_data_reset":false,"manage_schedules":false,)"
              R"("manage_employee_leaves":false,"manage_backup_settings":false,"execute_backups":false,)"
              R"("restore_backups":false,"manage_global_configuration":false,"view_audit":true,)"
              R"("manage_attendance_devices":false})");
    EXPECT_TRUE(m_auth->user_has_permission(eva.id, "view_audit"));
    EXPECT_FALSE(m_auth->user_has_permission(eva.id, "restore_backups"));
    // An empty or unknown key is answered with false, as if the permission were not granted.
    EXPECT_FALSE(m_auth->user_has_permission(eva.id, ""));
    EXPECT_FALSE(m_auth->user_has_permission(eva.id, "not_a_key"));

    struct Case
    {
        const char* name;
        const char* username;
        const char* full_name;
        const char* password;
        const char* message;
    };
    // Each row breaks one rule and keeps the other fields acceptable, so the message shows which
    // check refused it. "NUEVO-2026a" is long enough at 11 characters and fails only because it
    // contains the user name, compared without regard to case.
    const Case refusals[] = {
        {"blank user name", "  ", "X", kPassword, "El nombre de usuario es obligatorio"},
        {"blank full name", "nuevo", " ", kPassword, "El nombre completo es obligatorio"},
        {"short password", "nuevo", "X", "Ab1!", "La contraseña debe tener al menos 8 caracteres"},
        {"password holds the name", "nuevo", "X", "NUEVO-2026a", "La contraseña no debe contener el nombre de usuario"},
        {"same name in capitals", "ANA.PEREZ", "X", kPassword, "El nombre de usuario ya existe"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of([&] { m_auth->create_user(c.username, c.full_name, c.password, "", "", {}, ana.id); }),
                  c.message);
    }
    m_auth->delete_user(eva.id, ana.id);
    // The deleted account's row still holds the name "eva", and the comparison ignores case, so
    // "EVA" is taken.
    EXPECT_EQ(error_of([&] { m_auth->create_user("EVA", "Eva", kPassword, "", "", {}, ana.id); }),
              "El nombre de usuario ya existe")
        << "a retired name stays taken";

    // Writes broken JSON straight into the column, which the service itself would not do. Reading
    // it must fall back to the defaults of the stored role and not throw.
    m_factory.write([&](persistence::Session& s) {
        s.execute("UPDATE users SET permissions_json = 'no es json' WHERE id = ?", luis.id);
    });
    EXPECT_EQ(m_auth->get_user_permissions(luis.id), default_permissions("SUPERVISOR"));
    // An id with no account gets the operator defaults, not an error.
    EXPECT_EQ(m_auth->get_user_permissions(9999), default_permissions("OPERADOR"));
    EXPECT_EQ(m_auth->get_user_display_name(ana.id), "Ana Pérez");
    EXPECT_EQ(m_auth->get_user_display_name(std::nullopt), std::nullopt);
    EXPECT_EQ(m_auth->permission_definitions().size(), kPermissionCount);
}

// Runs each of six operations as each of four actors, 24 combinations, and expects the same
// refusal every time. The retired supervisor shows that a role counts for nothing once the account
// is inactive.
TEST_F(UserAccountServiceTest, AccountManagementNeedsTheProfilesPermissionOfTheActor)
{
    const UserAccount ana = admin();
    const UserAccount op = m_auth->create_user("operador", "Operador", kPassword, "", "OPERADOR", {}, ana.id);
    const UserAccount retired = m_auth->create_user("retirado", "Retirado", kPassword, "", "SUPERVISOR", {}, ana.id);
    m_auth->delete_user(retired.id, ana.id);
    const std::string denied = "El usuario no tiene permiso requerido: access_profiles_settings";

    // The fields are user name, full name, gender, role, active flag and permissions. The change
    // would promote the operator, so if it slipped through, the comparison of user lists below
    // would show it.
    UserChanges changes{"operador", "Operador", std::nullopt, "SUPERVISOR", true, std::nullopt};
    const std::pair<const char*, std::function<void(std::optional<std::int64_t>)>> operations[] = {
        {"create_user",
         [&](auto actor) {
             m_auth->create_user("nuevo", "Nuevo", kPassword, "", "", {}, actor);
         }},
        {"update_user",
         [&](auto actor) {
             m_auth->update_user(op.id, changes, actor);
         }},
        {"deactivate_user",
         [&](auto actor) {
             m_auth->accounts().deactivate_user(op.id, actor);
         }},
        {"delete_user",
         [&](auto actor) {
             m_auth->delete_user(op.id, actor);
         }},
        {"set_user_password on another user",
         [&](auto actor) {
             // The target is ana, who is none of the actors, because changing one's own password
             // needs no permission.
             m_auth->set_user_password(ana.id, "Otra-Clave 2", actor);
         }},
        {"issue_password_reset_token",
         [&](auto actor) {
             m_auth->password_resets().issue_password_reset_token(ana.id, actor);
         }},
    };
    const std::pair<const char*, std::optional<std::int64_t>> actors[] = {
        {"operator", op.id}, {"no actor", std::nullopt}, {"retired supervisor", retired.id}, {"unknown id", 777}};
    // Taken before the loop so that a refusal that came after a partial write would still be
    // noticed.
    const auto users_before = m_users.list_users(true);
    for (const auto& [operation, call] : operations) {
        for (const auto& [actor_name, actor] : actors) {
            SCOPED_TRACE(std::string(operation) + " by " + actor_name);
            try {
                call(actor);
                ADD_FAILURE() << "allowed";
            } catch (const domain::PermissionError& error) {
                EXPECT_EQ(error.what(), denied);
            }
        }
    }
    EXPECT_EQ(m_users.list_users(true), users_before) << "nothing changed";
    EXPECT_EQ(error_of([&] { m_auth->require_permission(std::nullopt, "view_audit"); }),
              "El usuario no tiene permiso requerido: view_audit");

    // Anyone may change their own password.
    m_auth->set_user_password(op.id, "Propia-Clave 3", op.id);
    EXPECT_TRUE(m_auth->verify_user_password(op.id, "Propia-Clave 3"));
    const auto updated = audit("USER_PASSWORD_UPDATED");
    // One entry in total means that the refused attempts above wrote none, and its details name
    // the user but carry no password.
    ASSERT_EQ(updated.size(), 1U);
    EXPECT_EQ(updated[0].details, (Json{{"username", "operador"}}));
}

// First ana is the only full profile and cannot lose that status in any of four ways. Then bob is
// added, edited, restored and finally left as the last one, so the same rule applies to him.
TEST_F(UserAccountServiceTest, KeepsOneActiveFullProfileAndRevokesSessionsOfChangedUsers)
{
    const UserAccount ana = admin();
    const std::string last = "Debe existir al menos un perfil activo con todos los permisos";
    // One permission short of the supervisor defaults is enough to stop counting as a full
    // profile.
    PermissionSet fewer = default_permissions("SUPERVISOR");
    fewer.set("view_audit", false);
    const std::pair<const char*, std::function<void()>> attempts[] = {
        {"remove a permission",
         [&] {
             m_auth->update_user(ana.id, {"ana.perez", "Ana", std::nullopt, "SUPERVISOR", true, fewer}, ana.id);
         }},
        {"become operator",
         [&] {
             m_auth->update_user(ana.id, {"ana.perez", "Ana", std::nullopt, "OPERADOR", true, std::nullopt}, ana.id);
         }},
        {"deactivate",
         [&] {
             m_auth->accounts().deactivate_user(ana.id, ana.id);
         }},
        {"retire",
         [&] {
             m_auth->delete_user(ana.id, ana.id);
         }},
    };
    for (const auto& [name, attempt] : attempts) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error_of(attempt), last);
    }
    const UserAccount bob = m_auth->create_user("bob", "Bob", kPassword, "", "SUPERVISOR", {}, ana.id);
    // This session must be open before the edit, so that its revocation can be observed.
    const auto session = m_auth->login("bob", kPassword);

    // Allowed because ana still holds the full profile. The edit takes away a permission and the
    // active flag together, yet only one revocation is recorded, with the reason USER_DEACTIVATED.
    const UserAccount edited =
        m_auth->update_user(bob.id, {" BOB2 ", "Roberto", std::string(" "), "SUPERVISOR", false, fewer}, ana.id);
    EXPECT_EQ(edited.username, "bob2");
    EXPECT_FALSE(edited.is_active);
    EXPECT_EQ(edited.gender, "NO_DEFINIDO") << "a blank gender keeps the stored one";
    EXPECT_EQ(revoke_reasons(bob.id), (std::vector<std::optional<std::string>>{"USER_DEACTIVATED"}));
    EXPECT_EQ(error_of([&] { m_auth->validate_session(*session.session_token); }), "La sesion no es valida o expiro");
    EXPECT_EQ(audit("USER_UPDATED").back().details["is_active"], false);
    // An inactive account gets the same message as a wrong password, even with the right one.
    EXPECT_EQ(error_of([&] { m_auth->login("bob2", kPassword); }), kInvalid);

    // Passing no permissions with the supervisor role gives bob the full profile again. Otherwise
    // the retirement of ana two steps later would be refused.
    m_auth->update_user(bob.id, {"bob", "Bob", std::nullopt, "SUPERVISOR", true, std::nullopt}, ana.id);
    m_auth->login("bob", kPassword);
    const UserAccount kept = m_auth->delete_user(ana.id, bob.id);
    EXPECT_FALSE(kept.is_active);
    EXPECT_TRUE(m_users.get_by_id(ana.id).has_value()) << "the row stays for the audit trail";
    const auto retired = audit("USER_ACCESS_RETIRED");
    ASSERT_EQ(retired.size(), 1U);
    EXPECT_EQ(retired[0].details,
              (Json{{"username", "ana.perez"}, {"role", "SUPERVISOR"}, {"retained_for_audit", true}}));
    // With ana retired, bob is now the only active full profile.
    EXPECT_EQ(error_of([&] { m_auth->accounts().deactivate_user(bob.id, bob.id); }), last);

    // Users lose their sessions after changing their own password too; the login above supplied
    // the one revoked here.
    m_auth->set_user_password(bob.id, "Nueva-Clave 9", bob.id);
    EXPECT_EQ(revoke_reasons(bob.id).back(), "PASSWORD_CHANGED");
    // The actor has the permission, so the call gets as far as looking up the user and reports
    // that the id does not exist.
    EXPECT_EQ(error_of([&] {
                  m_auth->update_user(4242, {"x", "X", {}, "", true, {}}, bob.id);
              }),
              "El usuario no existe");
}

} // namespace
} // namespace velmora::application
