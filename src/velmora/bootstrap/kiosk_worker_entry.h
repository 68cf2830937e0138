#pragma once

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::bootstrap {

inline constexpr int kUsageErrorExitCode = 2;

/// The arguments of the kiosk station worker.
struct KioskWorkerArguments
{
    std::string station_id;
    std::string branch_id;
    std::string company_name;
    std::string notify_path;
    int camera_index = 0;
    bool display_only = false;

    bool operator==(const KioskWorkerArguments&) const = default;
};

/// A missing, unknown or malformed argument; what() is the Spanish reason.
class KioskUsageError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

/// Parses "--option value" and "--option=value" forms; the last of a repeated option wins. Throws KioskUsageError.
KioskWorkerArguments parse_kiosk_worker_arguments(const std::vector<std::string>& arguments);

/// The usage line of the worker's arguments.
std::string kiosk_worker_usage();

/// What the worker writes before the reason of a refused command line; the kiosk tab looks for it in the output.
inline constexpr const char* kKioskUsageErrorPrefix = "velmora --qr-kiosk-worker: error: ";

/// Parses the arguments; when they are refused, writes the usage line and the reason on `err` and gives none (the
/// worker then ends with kUsageErrorExitCode).
std::optional<KioskWorkerArguments> read_kiosk_worker_arguments(const std::vector<std::string>& arguments,
                                                                std::ostream& err);

} // namespace velmora::bootstrap
