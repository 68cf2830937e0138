#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <QString>

#include "velmora/ui/shell/periodic_central_work_boxes.h"
#include "velmora/ui/shell/update_offer_source.h"

class QWidget;

namespace velmora::application {
class SettingsService;
} // namespace velmora::application

namespace velmora::ui {

inline constexpr const char* kIgnoredUpdateIdsSetting = "windows_ignored_update_ids_json";
inline constexpr int kUpdateNoticeNotesLimit = 5000;

/// The ids of a stored list; unreadable JSON or anything but a list reads as none.
std::set<std::string> parse_ignored_update_ids(const std::string& stored);
/// The ids as a sorted JSON list.
std::string format_ignored_update_ids(const std::set<std::string>& ids);

/// The notice of one offer.
UpdateNoticeContent update_notice_content(const QString& version, const domain::Json& payload);

/// The one-time notice of a new update offer: at most one box per showing, each offer once per window, and never an
/// offer the user chose to hide (remembered in the settings). UI thread only.
class UpdateOfferNotice
{
public:
    /// Everything must outlive the notice. An empty program version means the running program's.
    UpdateOfferNotice(UpdateOfferSource& source,
                      application::SettingsService& settings,
                      CentralWorkBoxes& boxes,
                      QString program_version = {});

    /// Shows the first offer not yet notified nor hidden, if any; "Instalar actualización" runs `install`. Returns
    /// the id of the offer shown. Errors of the settings and the source propagate.
    std::optional<std::string>
    show(QWidget* parent, std::optional<std::int64_t> actor_user_id, const std::function<void()>& install);

    const std::set<std::string>& notified() const
    {
        return m_notified;
    }

private:
    UpdateOfferSource& m_source;
    application::SettingsService& m_settings;
    CentralWorkBoxes& m_boxes;
    QString m_program_version;
    std::set<std::string> m_notified;
};

} // namespace velmora::ui
