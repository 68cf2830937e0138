#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velmora::central_link {
class HttpControlStateTransport;
} // namespace velmora::central_link

namespace velmora::bootstrap {

class AppContainer;

inline constexpr const char* kVendorKeyNotPublicMessage = "El archivo configurado no contiene una clave publica valida";
inline constexpr const char* kVendorKeyMissingMessage =
    "La compilacion instalada no contiene la clave publica del emisor";

/// Where the installed program keeps its read-only data files: "_internal" beside the program file.
std::filesystem::path packaged_resources_root();

/// The maker's public key PEM: in a development run the file named by ATTENDANCE_VENDOR_PUBLIC_KEY_PATH ("~"
/// expanded), none when unset; in a packaged run always "velmora/keys/vendor-public.pem" under `resources_root`,
/// whatever the variable says. A file that cannot be read throws domain::OsError(kVendorKeyMissingMessage); one
/// without an Ed25519 public key, or holding a private key, domain::ValueError(kVendorKeyNotPublicMessage).
std::optional<std::string> load_vendor_public_key(bool packaged_run, const std::filesystem::path& resources_root);

/// Names a PEM file of an authority the central link's client trusts besides the system's; read only by builds made
/// with the CMake option VELMORA_TEST_TRUSTED_CA (test and development builds, never a packaged one).
inline constexpr const char* kTestCaFileVariable = "VELMORA_TEST_CA_FILE";

/// The extra authority of kTestCaFileVariable, empty when unset or compiled out. A named file that cannot be read
/// throws domain::OsError.
std::string test_trusted_ca_pem();

/// The central link's shared HTTP client (15 s to read and write, 5 s to connect; closed with the container) and
/// the control state service with the maker's key of `load_vendor_public_key` (loaded once; the update path reads
/// it back from the control state service). Needs the repositories, the account service and the central link
/// record store of `wire_services`.
void wire_central_link(AppContainer& container);

/// A control-state transport to the endpoint of the stored central link record, over the shared client; none
/// while no record is stored. The record's and the network policy's refusals pass through.
std::unique_ptr<central_link::HttpControlStateTransport> control_state_transport(AppContainer& container);

} // namespace velmora::bootstrap
