/*
 * Seals a small secret into a JSON envelope on disk and opens it again, leaving the protection
 * itself to the UserScopeProtector it is given. The constructor derives entropy from the purpose
 * once, and seal and unseal hand those same bytes to the protector, so a file has to be opened
 * under the purpose it was sealed with. unseal checks the envelope's metadata before it decodes
 * the ciphertext, and a standard exception at any of these steps reaches the caller as one error
 * type.
 */
#include "velmora/infrastructure/windows_dpapi_key_store.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>

#include "velmora/domain/crypto.h"
#include "velmora/domain/json.h"
#include "velmora/infrastructure/user_scope_protector.h"
#include "velmora/support/atomic_file.h"

namespace velmora::infrastructure {
namespace {

// Shared by every store of the program; changing it makes every sealed file unreadable.
constexpr std::string_view kEntropyLabel = "velmora-dpapi-store-1";
// Stops the build when an edit changes the label's length; a change that keeps 21 characters still
// compiles.
static_assert(kEntropyLabel.size() == 21);

domain::Bytes strict_base64_decode(const std::string& text)
{
    // Stray characters, line breaks included, are refused by the decoder; missing padding is refused here.
    if (text.size() % 4 != 0) {
        throw domain::ValueError("Texto Base64 invalido");
    }
    return domain::base64_decode(text);
}

// The integer test comes before the conversion, so 1.0, true and "1" are refused instead of being
// converted to 1.
bool has_version_one(const domain::Json& envelope)
{
    const auto it = envelope.find("version");
    if (it == envelope.end()) {
        return false;
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>() == 1;
    }
    return false;
}

bool has_text(const domain::Json& envelope, const char* member, const std::string& expected)
{
    const auto it = envelope.find(member);
    return it != envelope.end() && it->is_string() && it->get<std::string>() == expected;
}

// Purpose "a" hashes the text "velmora-dpapi-store-1:a", so each purpose gets its own entropy.
domain::Bytes purpose_entropy(const std::string& purpose)
{
    std::string text(kEntropyLabel);
    text.push_back(':');
    text.append(purpose);
    return domain::sha256(text);
}

} // namespace

std::filesystem::path expand_user_path(const std::filesystem::path& path)
{
    const std::string text = path.string();
    // "~/keys/a" appends "keys/a" to the home folder. The slash has to go too, because joining an
    // absolute right side would discard the home folder. "~other/x" is not expanded, and without a
    // usable HOME the tilde stays a literal name under the current folder.
    if (text == "~" || text.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] != '\0') {
            return std::filesystem::absolute(std::filesystem::path(home) / text.substr(text.size() > 1 ? 2 : 1));
        }
    }
    return std::filesystem::absolute(path);
}

// m_entropy is computed from m_purpose after the move, so m_purpose must stay declared before
// m_entropy in the class.
WindowsDpapiKeyStore::WindowsDpapiKeyStore(const std::filesystem::path& path,
                                           std::string purpose,
                                           UserScopeProtector& protector)
    : m_path(expand_user_path(path))
    , m_purpose(std::move(purpose))
    , m_entropy(purpose_entropy(m_purpose))
    , m_protector(protector)
{}

void WindowsDpapiKeyStore::seal(const domain::Bytes& plaintext)
{
    const domain::Bytes blob = m_protector.protect(plaintext, m_entropy);
    domain::Json envelope = domain::Json::object();
    envelope["version"] = 1;
    envelope["provider"] = kProvider;
    envelope["purpose"] = m_purpose;
    envelope["ciphertext"] = domain::base64_encode(blob);
    support::write_file_atomically(m_path, domain::dump_compact_ascii(envelope), 0600);
}

domain::Bytes WindowsDpapiKeyStore::unseal() const
{
    try {
        std::ifstream in(m_path, std::ios::binary);
        if (!in) {
            throw domain::OsError("No se pudo leer el archivo " + m_path.string());
        }
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad()) {
            throw domain::OsError("No se pudo leer el archivo " + m_path.string());
        }
        const domain::Json envelope = domain::parse_json(text.str());
        if (!envelope.is_object() || !has_version_one(envelope) || !has_text(envelope, "provider", kProvider) ||
            !has_text(envelope, "purpose", m_purpose)) {
            throw domain::ValueError(kMetadataMessage);
        }
        const auto ciphertext = envelope.find("ciphertext");
        if (ciphertext == envelope.end() || !ciphertext->is_string()) {
            throw domain::ValueError(kMetadataMessage);
        }
        return m_protector.unprotect(strict_base64_decode(ciphertext->get<std::string>()), m_entropy);
    } catch (const std::exception&) {
        std::throw_with_nested(DpapiKeyStoreError(kOpenFailedMessage));
    }
}

bool WindowsDpapiKeyStore::is_configured() const
{
    std::error_code ignored;
    // The error_code overload makes a failed lookup answer false instead of throwing. True says
    // nothing about whether unseal will succeed.
    return std::filesystem::is_regular_file(m_path, ignored);
}

} // namespace velmora::infrastructure
