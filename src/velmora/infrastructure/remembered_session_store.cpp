/*
 * Keeps one login session as compact JSON, sealed by the key store member under a fixed purpose.
 * Saving normalises the user name, checks both fields and only then seals. Loading unseals, parses
 * and applies the field rules again, so a payload that breaks them ends like one that cannot be
 * opened: the file is removed and no session is returned.
 */
#include "velmora/infrastructure/remembered_session_store.h"

#include <system_error>

#include "velmora/domain/bytes.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::infrastructure {
namespace {

constexpr const char* kIncomplete = "La sesión recordada está incompleta";
constexpr const char* kBadFormat = "Formato de sesión recordada inválido";

// Counts code points, not bytes: 23 accented letters are too short although they take 46 bytes in
// UTF-8.
bool long_enough(std::string_view token)
{
    return domain::code_point_length(token) >= RememberedSessionStore::kMinTokenLength;
}

RememberedSession read_payload(const domain::Bytes& plaintext)
{
    const domain::Json payload = domain::parse_json(domain::to_string(plaintext));
    if (!payload.is_object()) {
        throw domain::ValueError(kBadFormat);
    }
    const auto version = payload.find("version");
    const auto username = payload.find("username");
    const auto token = payload.find("session_token");
    // Each member is compared with end() before its type is read, and its type is checked before
    // get, so an absent or mistyped member reaches the ValueError instead of a failing access.
    if (version == payload.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1 ||
        username == payload.end() || !username->is_string() || domain::trim(username->get<std::string>()).empty() ||
        token == payload.end() || !token->is_string() || !long_enough(token->get<std::string>())) {
        throw domain::ValueError(kBadFormat);
    }
    return RememberedSession{1, username->get<std::string>(), token->get<std::string>()};
}

} // namespace

domain::Json RememberedSession::to_json() const
{
    return domain::Json{{"version", version}, {"username", username}, {"session_token", session_token}};
}

RememberedSessionStore::RememberedSessionStore(const std::filesystem::path& path, UserScopeProtector& protector)
    : m_store(path, kPurpose, protector)
{}

void RememberedSessionStore::save(std::string_view username, std::string_view session_token)
{
    // The name is stored in this form, so " Ana " is saved as "ana"; a name of spaces only becomes
    // empty here and is refused below.
    const std::string name = domain::to_lower(domain::trim(username));
    if (name.empty() || !long_enough(session_token)) {
        throw domain::ValueError(kIncomplete);
    }
    const RememberedSession payload{1, name, std::string(session_token)};
    m_store.seal(domain::to_bytes(domain::dump_compact_ascii(payload.to_json())));
}

std::optional<RememberedSession> RememberedSessionStore::load()
{
    std::error_code error;
    // With the error_code overload, a lookup that fails reads as no file instead of throwing.
    if (!std::filesystem::exists(path(), error)) {
        return std::nullopt;
    }
    try {
        return read_payload(m_store.unseal());
    } catch (const std::exception&) {
        // An unreadable file would otherwise be offered again at every start.
        std::filesystem::remove(path(), error);
        return std::nullopt;
    }
}

void RememberedSessionStore::clear()
{
    std::error_code error;
    std::filesystem::remove(path(), error);
    if (error && error != std::errc::no_such_file_or_directory) {
        throw domain::OsError("No se pudo borrar la sesion recordada: " + error.message());
    }
}

} // namespace velmora::infrastructure
