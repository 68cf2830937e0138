#pragma once

#include <string>
#include <string_view>

#include "velmora/domain/setting_catalogue.h"

namespace velmora::central_link {

inline constexpr const char* kAutomaticReportSharingSetting =
    domain::kSettings.automatic_report_sharing_enabled.key.data();

/// The settings the central link reads and writes; the container adapts the settings service.
class LinkSettings
{
public:
    virtual ~LinkSettings() = default;
    virtual std::string get_str(std::string_view key, std::string_view fallback) const = 0;
    virtual bool get_bool(std::string_view key, bool fallback) const = 0;
    /// Written with no acting user.
    virtual void set_str(std::string_view key, std::string_view value) = 0;
};

} // namespace velmora::central_link
