#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "velmora/domain/json.h"

namespace velmora::application {

class OperationContext;

/// An update offer of the stored control state, as the central service signed it.
struct UpdateOfferRow
{
    std::string update_id;
    std::string version;
    std::string channel;
    /// The signed document; its `payload` is the manifest.
    domain::Json signed_manifest;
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
