#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/application/services/central/update_offer_source.h"

namespace velmora::application {

/// The platform key of this build's update offers: "WINDOWS" on Windows, "LINUX" on Linux.
/// `text` without leading and trailing ASCII white space, as the offers' texts are compared.
std::string trimmed_offer_text(std::string_view text);

std::string update_platform_key();

/// True when the candidate's first three numbers are greater than the current one's. Each dot-separated piece reads
/// as the number formed by all its digits in order (0 without any), missing pieces read as 0 and pieces past the
/// third are ignored: "1.2.3.9" equals "1.2.3" and "3-beta4" reads as 34.
bool is_newer_version(std::string_view candidate, std::string_view current);

/// The version an offer announces: its manifest's, else the stored row's, trimmed.
std::string update_offer_version(const UpdateOfferRow& row);

/// True when the offer has a manifest for this build announcing a version newer than `program_version`.
bool offer_is_for_this_build(const UpdateOfferRow& row, std::string_view program_version);

/// What the update page and notice show of an offer.
struct UpdateOfferDetails
{
    /// `update_offer_version`'s: the manifest's, else the stored row's.
    std::string version{};
    /// The manifest's own, without the row's fallback: what a download is recorded under.
    std::string manifest_version{};
    std::string channel{};
    std::string release_notes{};
    std::string package_url{};
    std::string package_sha256{};
};

/// The manifest's texts (empty without a manifest) and the shown version.
UpdateOfferDetails update_offer_details(const UpdateOfferRow& row);

/// The first of `rows` (most recent first) that is for this build and newer than `program_version`.
std::optional<UpdateOfferRow> choose_update_offer(const std::vector<UpdateOfferRow>& rows,
                                                  std::string_view program_version);

} // namespace velmora::application
