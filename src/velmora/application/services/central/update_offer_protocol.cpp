/*
 * Reads a signed manifest document into an UpdateManifest: first the payload is located, then its
 * texts are copied out trimmed and its platform is compared with this build's key. Signatures are
 * not checked here.
 */
#include "velmora/application/services/central/update_offer_protocol.h"

#include <cctype>
#include <string>
#include <string_view>

#include "velmora/application/services/central/update_offers.h"

namespace velmora::application {

namespace {

// Missing, null and non-text members all give the same empty text; a caller that must tell them
// apart has to look at the payload itself.
std::string member_text(const domain::Json& payload, const char* key)
{
    const auto found = payload.find(key);
    if (found == payload.end() || !found->is_string()) {
        return {};
    }
    return trimmed_offer_text(found->get_ref<const std::string&>());
}

} // namespace

bool offer_platform_qualifies(const domain::Json& payload)
{
    if (!payload.is_object()) {
        return false;
    }
    // A number or a list has to be refused here: member_text would read it as empty, and an empty
    // platform qualifies below.
    if (const auto found = payload.find("platform");
        found != payload.end() && !found->is_null() && !found->is_string()) {
        return false;
    }
    std::string platform = member_text(payload, "platform");
    for (char& c : platform) {
        // std::toupper is undefined for negative values, which non-ASCII bytes have where char is
        // signed.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return platform.empty() || platform == update_platform_key();
}

const domain::Json* offer_payload(const domain::Json& signed_manifest)
{
    if (!signed_manifest.is_object()) {
        return nullptr;
    }
    const auto found = signed_manifest.find("payload");
    if (found == signed_manifest.end() || !found->is_object()) {
        return nullptr;
    }
    // Points into the caller's document, so it is valid only while that document lives unchanged.
    return &*found;
}

std::optional<UpdateManifest> read_update_manifest(const domain::Json& signed_manifest)
{
    const domain::Json* payload = offer_payload(signed_manifest);
    if (payload == nullptr) {
        return std::nullopt;
    }
    UpdateManifest manifest;
    manifest.version = member_text(*payload, "version");
    manifest.channel = member_text(*payload, "channel");
    manifest.release_notes = member_text(*payload, "release_notes");
    manifest.package_url = member_text(*payload, "package_url");
    manifest.package_sha256 = member_text(*payload, "package_sha256");
    // A manifest for another platform is still returned, with this flag false; leaving it out is
    // the job of whoever chooses an offer.
    manifest.for_this_platform = offer_platform_qualifies(*payload);
    return manifest;
}

} // namespace velmora::application
