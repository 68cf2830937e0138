#include "velmora/bootstrap/login_name_key.h"

#include <exception>
#include <memory>
#include <string>

#include "velmora/diagnostics/logging.h"
#include "velmora/domain/crypto.h"
#include "velmora/infrastructure/windows_dpapi_key_store.h"

namespace velmora::bootstrap {
namespace {

constexpr const char* kLogger = "velmora.login";
constexpr std::size_t kKeyBytes = 32;

domain::Bytes load_or_make(infrastructure::WindowsDpapiKeyStore& store)
{
    if (store.is_configured()) {
        try {
            domain::Bytes key = store.unseal();
            if (key.size() == kKeyBytes) {
                return key;
            }
        } catch (const infrastructure::DpapiKeyStoreError&) {
            // Replaced below: the rows under the old key are then names nobody counts any more.
        }
    }
    store.seal(domain::random_bytes(kKeyBytes));
    // Read back: of two processes sealing at once, both go on with the key that stayed.
    return store.unseal();
}

} // namespace

persistence::NameKeySource sealed_login_name_key(const std::filesystem::path& file,
                                                 infrastructure::UserScopeProtector& protector)
{
    auto store = std::make_shared<infrastructure::WindowsDpapiKeyStore>(file, kLoginNameKeyPurpose, protector);
    return [store] {
        try {
            return load_or_make(*store);
        } catch (const std::exception& error) {
            // A sign-in under a name that is no account must still answer as any failed one.
            diagnostics::log_warning(kLogger, std::string("login name key not sealed: ") + error.what());
            return domain::random_bytes(kKeyBytes);
        }
    };
}

} // namespace velmora::bootstrap
