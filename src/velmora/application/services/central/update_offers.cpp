/*
 * Decides which stored update offer suits the running program and prepares its texts for display.
 * Versions are cut into three digit strings and compared number by number; an offer qualifies when
 * its manifest fits this platform and its version is newer than the program's. The functions keep
 * no state.
 */
#include "velmora/application/services/central/update_offers.h"

#include <array>
#include <cctype>

namespace velmora::application {

namespace {

// Digit strings without leading zeros, so any length compares exactly (no integer overflow).
using VersionTriple = std::array<std::string, 3>;

// Zeros are skipped only while no other digit has been kept: "007" gives "7", "100" stays "100"
// and "rc0" gives "0".
std::string digits_of(std::string_view piece)
{
    std::string digits;
    for (const char c : piece) {
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) {
            digits.push_back(c);
        }
    }
    return digits.empty() ? std::string("0") : digits;
}

VersionTriple version_triple(std::string_view version)
{
    VersionTriple triple{"0", "0", "0"};
    for (std::size_t index = 0; index < triple.size(); ++index) {
        const std::size_t dot = version.find('.');
        triple[index] = digits_of(version.substr(0, dot));
        // Without this stop, npos + 1 would wrap to 0, remove nothing and read the same piece
        // again: "2" would become 2.2.2 instead of 2.0.0.
        if (dot == std::string_view::npos) {
            break;
        }
        version.remove_prefix(dot + 1);
    }
    return triple;
}

// Relies on digits_of having dropped leading zeros: the longer string is then the larger number,
// so "10" beats "9", and strings of equal length sort as their numbers do.
int compare_numbers(const std::string& left, const std::string& right)
{
    if (left.size() != right.size()) {
        return left.size() < right.size() ? -1 : 1;
    }
    return left.compare(right);
}

} // namespace

std::string trimmed_offer_text(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string update_platform_key()
{
#ifdef _WIN32
    return "WINDOWS";
#else
    return "LINUX";
#endif
}

bool is_newer_version(std::string_view candidate, std::string_view current)
{
    const VersionTriple left = version_triple(candidate);
    const VersionTriple right = version_triple(current);
    // The first number that differs decides: 2.0.0 against 1.9.9 is settled by 2 over 1. Equal
    // triples fall through to false, so the running version does not count as an update.
    for (std::size_t index = 0; index < left.size(); ++index) {
        const int order = compare_numbers(left[index], right[index]);
        if (order != 0) {
            return order > 0;
        }
    }
    return false;
}

std::string update_offer_version(const UpdateOfferRow& row)
{
    // A manifest whose version is empty falls back to the row as well, not only a row without a
    // manifest.
    const std::string version = row.manifest ? row.manifest->version : std::string();
    return version.empty() ? trimmed_offer_text(row.version) : version;
}

UpdateOfferDetails update_offer_details(const UpdateOfferRow& row)
{
    UpdateOfferDetails details;
    details.version = update_offer_version(row);
    if (!row.manifest) {
        return details;
    }
    details.manifest_version = row.manifest->version;
    details.channel = row.manifest->channel;
    details.release_notes = row.manifest->release_notes;
    details.package_url = row.manifest->package_url;
    details.package_sha256 = row.manifest->package_sha256;
    return details;
}

bool offer_is_for_this_build(const UpdateOfferRow& row, std::string_view program_version)
{
    // The version compared may be the row's when the manifest leaves its own empty.
    return row.manifest && row.manifest->for_this_platform &&
           is_newer_version(update_offer_version(row), program_version);
}

std::optional<UpdateOfferRow> choose_update_offer(const std::vector<UpdateOfferRow>& rows,
                                                  std::string_view program_version)
{
    // The order of the rows decides, not the highest version: for program 1.2, rows 1.3 and then
    // 1.5 give 1.3.
    for (const UpdateOfferRow& row : rows) {
        if (offer_is_for_this_build(row, program_version)) {
            return row;
        }
    }
    return std::nullopt;
}

} // namespace velmora::application
