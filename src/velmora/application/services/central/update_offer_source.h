#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::application {

class OperationContext;

/// What an offer's signed manifest announces, read once where the stored offer is read: each text trimmed, empty
/// when the manifest lacks it or holds something else than text.
struct UpdateManifest
{
    std::string version{};
    std::string channel{};
    std::string release_notes{};
    std::string package_url{};
    std::string package_sha256{};
    /// Its platform, trimmed and upper-cased, is this build's key, or it names none (missing, null or empty).
    bool for_this_platform = false;

    bool operator==(const UpdateManifest&) const = default;
};

/// An update offer of the stored control state, as the central service signed it.
struct UpdateOfferRow
{
    std::string update_id;
    std::string version;
    std::string channel;
    /// None when the signed document holds no map as its payload.
    std::optional<UpdateManifest> manifest;
};

/// What the update page and the update notice need of the central link: the stored offers and the installer
/// download. The container adapts the control state and download services.
class UpdateOfferSource
{
public:
    virtual ~UpdateOfferSource() = default;

    /// The stored offers, most recently received first. Reads the database: a job's call.
    virtual std::vector<UpdateOfferRow> list_update_offers() = 0;
    /// The verified installer's path. Runs on a task-runner worker; progress and cancellation go through the
    /// context. Throws the download's refusals and failures.
    virtual std::filesystem::path download(const std::string& package_url,
                                           const std::string& package_sha256,
                                           application::OperationContext& context) = 0;
};

} // namespace velmora::application
