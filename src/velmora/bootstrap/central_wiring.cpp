/*
 * Sets up what the program needs to talk to the central service: a shared HTTP client, the control
 * state service with the vendor's public key, and, on request, a transport built from the saved
 * channel record. wire_central_link needs the repositories and auth_service in place first.
 * control_state_transport needs the client that it creates, and reports a link that is not
 * configured as null rather than as an error.
 */
#include "velmora/bootstrap/central_wiring.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/central_link/channel_secret_store.h"
#include "velmora/central_link/control_state_service.h"
#include "velmora/central_link/vendor_key.h"
#include "velmora/config/app_settings.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/infrastructure/http_client.h"

namespace velmora::bootstrap {
namespace {

// With HOME set to "/home/user", "~/keys/a.pem" becomes "/home/user/keys/a.pem". Forms such as
// "~other/a.pem" are returned unchanged, as is any path when HOME is unset.
std::filesystem::path expand_home(const std::string& path)
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && (path == "~" || path.starts_with("~/"))) {
        // The min matters for a bare "~": its size is 1, and substr(2) would throw
        // std::out_of_range.
        return std::filesystem::path(home) / path.substr(std::min<std::size_t>(path.size(), 2));
    }
    return path;
}

} // namespace

std::filesystem::path packaged_resources_root()
{
    std::error_code error;
    // On Linux this link names the running executable, so "/opt/app/program" gives
    // "/opt/app/_internal" whatever the working directory is. The error_code overload reports
    // failure without throwing, and the relative folder is used instead.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path("_internal") : program.parent_path() / "_internal";
}

// Answers nullopt only in an unpackaged run whose variable is unset or blank. Once a key file is
// expected, a missing or unsuitable one throws, so a bad path is not mistaken for having no key.
std::optional<std::string> load_vendor_public_key(bool packaged_run, const std::filesystem::path& resources_root)
{
    std::filesystem::path key_file;
    // An installed program trusts only the key it ships with.
    if (packaged_run) {
        key_file = resources_root / "velmora" / "keys" / "vendor-public.pem";
    } else {
        const char* configured = std::getenv(central_link::kVendorKeyPathVariable);
        const std::string path = configured != nullptr ? domain::trim(configured) : std::string();
        if (path.empty()) {
            return std::nullopt;
        }
        key_file = std::filesystem::absolute(expand_home(path));
    }
    std::ifstream in(key_file, std::ios::binary);
    if (!in) {
        throw domain::OsError(kVendorKeyMissingMessage);
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string pem = bytes.str();
    // Both conditions count: a file that holds a public key next to a private one is refused too.
    if (pem.find("-----BEGIN PUBLIC KEY-----") == std::string::npos || pem.find("PRIVATE KEY") != std::string::npos) {
        throw domain::ValueError(kVendorKeyNotPublicMessage);
    }
    try {
        // Parsed for real: a marker alone does not make an Ed25519 key.
        (void)central_link::read_vendor_public_key(key_file);
    } catch (const domain::ValueError&) {
        throw domain::ValueError(kVendorKeyNotPublicMessage);
    }
    // Returns the file's text; the key parsed above served only as a check.
    return pem;
}

// The variable is consulted only in builds that define VELMORA_TEST_TRUSTED_CA; other builds
// return an empty string whatever the environment says.
std::string test_trusted_ca_pem()
{
#if defined(VELMORA_TEST_TRUSTED_CA)
    const char* configured = std::getenv(kTestCaFileVariable);
    const std::string path = configured != nullptr ? domain::trim(configured) : std::string();
    if (path.empty()) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // A failed open leaves the stream in a failed state, which is tested here; the marker test
    // catches a readable file without a certificate, including an empty one.
    if (!in || bytes.str().find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        throw domain::OsError("No se pudo leer la autoridad de pruebas " + path);
    }
    return bytes.str();
#else
    return {};
#endif
}

void wire_central_link(AppContainer& container)
{
    auto& repos = container.internals().repositories;
    infrastructure::HttpClientOptions client_options;
    client_options.timeouts = {std::chrono::seconds(5), std::chrono::seconds(15), std::chrono::seconds(15)};
    client_options.extra_ca_pem = test_trusted_ca_pem();
    container.central_http_client = infrastructure::make_http_client(std::move(client_options));
    // Only the close step is set. The lambda holds its own shared_ptr, so the client exists at
    // least as long as this entry, and it closes after services added to the list later.
    container.lifecycle_services.push_back({"central_http_client", {}, {}, [client = container.central_http_client] {
                                                client->close();
                                            }});

    // The hashing callback below keeps this reference, so the auth service must outlive the
    // control state service. It does, because it was kept earlier and kept parts are released
    // newest first.
    auto& auth = *container.auth_service;
    // No clock given: validity windows of central documents follow real UTC, never the development time.
    container.control_state_service = &container.keep(std::make_unique<central_link::ControlStateService>(
        central_link::ControlStateStores{*repos.installation,
                                         *repos.control_state,
                                         *repos.update_offers,
                                         *repos.recovery_grants,
                                         *repos.audit_log,
                                         *repos.users,
                                         repos.security},
        [&auth](std::string_view password) { return auth.accounts().hash_password(password); },
        load_vendor_public_key(config::is_packaged_run(), packaged_resources_root())));
}

std::unique_ptr<central_link::HttpControlStateTransport> control_state_transport(AppContainer& container)
{
    if (container.channel_secret_store == nullptr) {
        return nullptr;
    }
    // Loaded on each call, so a transport made after a new record is saved uses the new endpoint
    // and token.
    const auto record = container.channel_secret_store->load();
    if (!record) {
        return nullptr;
    }
    return std::make_unique<central_link::HttpControlStateTransport>(
        record->endpoint, record->token, container.central_http_client, record->allow_private_http_testing);
}

} // namespace velmora::bootstrap
