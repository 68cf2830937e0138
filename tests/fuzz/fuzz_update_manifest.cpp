/*
 * Runs one JSON input through three depths of update checking: the full manifest verification with
 * a key, the payload checks alone, and the path, version and id rules on the payload's own texts.
 * A ValueError is an ordinary refusal and the next depth still runs; only input that does not
 * parse ends the round early. A trap marks a broken property, either a path that changes when
 * normalised twice or versions that compare inconsistently.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_keys.h"
#include "velmora/central_link/update_manifest.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"

// A signed update manifest from the central service. The signature stops almost every mutation, so the checks behind
// it also get the payload directly, and the path and version rules get its texts. Versions must order consistently.
namespace {

using velmora::domain::Json;
using velmora::domain::ValueError;

int sign_of(int order)
{
    // Reduces an order to -1, 0 or 1 (7 gives 1, -3 gives -1), so two comparisons can be matched
    // by direction whatever their size.
    return (order > 0) - (order < 0);
}

void check_texts(const Json& payload)
{
    if (!payload.is_object()) {
        return;
    }
    const auto files = payload.find("files");
    if (files != payload.end() && files->is_object()) {
        for (const auto& [path, digest] : files->items()) {
            // The try sits inside the loop so that one refused path does not keep the remaining
            // ones from being checked.
            try {
                const std::string normalised = velmora::central_link::check_package_path(path);
                if (velmora::central_link::check_package_path(normalised) != normalised) {
                    __builtin_trap();
                }
            } catch (const ValueError&) {
            }
        }
    }
    const auto version = payload.find("version");
    const auto minimum = payload.find("minimum_version");
    if (version != payload.end() && version->is_string() && minimum != payload.end() && minimum->is_string()) {
        const std::string a = version->get<std::string>();
        const std::string b = minimum->get<std::string>();
        // Swapping the arguments must flip the sign, and a version must equal itself. No try
        // surrounds these calls, so an exception from comparing odd version texts ends the run.
        if (sign_of(velmora::central_link::compare_update_versions(a, b)) !=
                -sign_of(velmora::central_link::compare_update_versions(b, a)) ||
            velmora::central_link::compare_update_versions(a, a) != 0) {
            __builtin_trap();
        }
    }
    try {
        (void)velmora::central_link::check_update_id(payload);
    } catch (const ValueError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Json value;
    try {
        value = velmora::domain::parse_json(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const ValueError&) {
        return 0;
    }
    try {
        (void)velmora::central_link::verify_update_manifest(
            value, velmora::fuzz::kSigningPublicKeyPem, "inst-1", "0.2.57");
    } catch (const ValueError&) {
    }
    // Input without a payload member yields a null Json, which the payload checks must cope with
    // too.
    const Json payload = value.is_object() && value.contains("payload") ? value["payload"] : Json();
    try {
        velmora::central_link::check_update_manifest_payload(payload, "inst-1", "0.2.57");
    } catch (const ValueError&) {
    }
    check_texts(payload);
    return 0;
}
