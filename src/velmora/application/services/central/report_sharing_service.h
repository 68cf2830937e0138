#pragma once

#include <filesystem>
#include <string>

#include "velmora/domain/date_time.h"
#include "velmora/domain/setting_catalogue.h"

namespace velmora::application {

/// The setting ("0" or "1", on by default) that lets the central service ask this PC for results workbooks on its
/// own; the central link facade reads the same key.
inline constexpr const char* kReportSharingConsentKey = domain::kSettings.automatic_report_sharing_enabled.key.data();

/// Shares a results workbook with the central service, which keeps it for two hours. The container implements it
/// over the central link.
class ReportSharingService
{
public:
    virtual ~ReportSharingService() = default;

    /// Uploads a workbook the caller wrote for the range; answers when the shared file expires (empty when the
    /// central service does not say). Throws domain::ValueError with the text to show (no central link, refusals) or
    /// a communication error.
    virtual std::string share_report_with_central(const std::filesystem::path& workbook,
                                                  const domain::LocalDate& from_date,
                                                  const domain::LocalDate& to_date) = 0;
};

} // namespace velmora::application
