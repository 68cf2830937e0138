/*
 * Turns the kiosk worker's command line into a filled struct or a Spanish refusal. The parser
 * walks the arguments once, holds the texts in optionals and looks for missing ones only after the
 * walk, so an unknown option or a bad value is reported before a missing one. Refusals are thrown
 * as KioskUsageError; the reading function catches that type alone and turns it into text on the
 * given stream and an empty result.
 */
#include "velmora/bootstrap/kiosk_worker_entry.h"

#include <charconv>
#include <optional>
#include <ostream>
#include <string_view>

namespace velmora::bootstrap {
namespace {

// Takes a whole decimal integer: "+2" gives 2, while "", "+", "2x" and " 2" are refused, as is a
// number too large for int. from_chars accepts no leading plus, so it is removed first, and the
// end pointer must reach the end of the text or trailing characters would pass unnoticed.
int parse_camera_index(const std::string& text)
{
    int value = 0;
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        throw KioskUsageError("--camera-index requiere un número entero: '" + text + "'");
    }
    return value;
}

} // namespace

std::string kiosk_worker_usage()
{
    return "uso: velmora --qr-kiosk-worker --station-id ID --branch-id ID --company-name NOMBRE "
           "--notify-path RUTA [--camera-index N] [--display-only]";
}

KioskWorkerArguments parse_kiosk_worker_arguments(const std::vector<std::string>& arguments)
{
    KioskWorkerArguments result;
    std::optional<std::string> station_id;
    std::optional<std::string> branch_id;
    std::optional<std::string> company_name;
    std::optional<std::string> notify_path;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument;
        std::optional<std::string> inline_value;
        // Splits at the first '=' only, so "--company-name=A=B" gives the value "A=B";
        // "--company-name=" gives an empty value that still counts as given.
        if (const auto equals = argument.find('='); argument.starts_with("--") && equals != std::string::npos) {
            name = argument.substr(0, equals);
            inline_value = argument.substr(equals + 1);
        }
        if (name == "--display-only") {
            if (inline_value) {
                throw KioskUsageError("--display-only no admite un valor");
            }
            result.display_only = true;
            continue;
        }
        // Still null after the chain below only for --camera-index, whose value is converted
        // instead of kept as text.
        std::optional<std::string>* target = nullptr;
        if (name == "--station-id") {
            target = &station_id;
        } else if (name == "--branch-id") {
            target = &branch_id;
        } else if (name == "--company-name") {
            target = &company_name;
        } else if (name == "--notify-path") {
            target = &notify_path;
        } else if (name != "--camera-index") {
            throw KioskUsageError("argumento no reconocido: " + argument);
        }
        std::string value;
        if (inline_value) {
            value = *inline_value;
        } else {
            // An option's value never starts with "--": that is the next option, so the value is missing.
            if (i + 1 >= arguments.size() || arguments[i + 1].starts_with("--")) {
                throw KioskUsageError(name + " requiere un valor");
            }
            // Steps over the value too, so the loop does not read it as an option.
            value = arguments[++i];
        }
        if (target != nullptr) {
            *target = value;
        } else {
            // Converted at once, so a bad index is refused even when a later one is good.
            result.camera_index = parse_camera_index(value);
        }
    }

    const std::pair<const char*, std::optional<std::string>*> required[] = {
        {"--station-id", &station_id},
        {"--branch-id", &branch_id},
        {"--company-name", &company_name},
        {"--notify-path", &notify_path},
    };
    std::string missing;
    // Gathers the missing names before throwing, so one message can name several: "--station-id,
    // --notify-path".
    for (const auto& [name, value] : required) {
        if (!*value) {
            missing += missing.empty() ? name : std::string(", ") + name;
        }
    }
    if (!missing.empty()) {
        throw KioskUsageError("faltan los argumentos obligatorios: " + missing);
    }
    result.station_id = *station_id;
    result.branch_id = *branch_id;
    result.company_name = *company_name;
    result.notify_path = *notify_path;
    return result;
}

std::optional<KioskWorkerArguments> read_kiosk_worker_arguments(const std::vector<std::string>& arguments,
                                                                std::ostream& err)
{
    try {
        return parse_kiosk_worker_arguments(arguments);
    } catch (const KioskUsageError& error) {
        err << kiosk_worker_usage() << '\n' << kKioskUsageErrorPrefix << error.what() << '\n' << std::flush;
        return std::nullopt;
    }
}

} // namespace velmora::bootstrap
