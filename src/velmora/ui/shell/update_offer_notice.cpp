#include "velmora/ui/shell/update_offer_notice.h"

#include "velmora/application/services/settings/settings_service.h"
#include "velmora/config/app_settings.h"
#include "velmora/ui/shell/update_offer_panel.h"
#include "velmora/ui/shell/version_compare.h"

namespace velmora::ui {

std::set<std::string> parse_ignored_update_ids(const std::string& stored)
{
    std::set<std::string> ids;
    const domain::Json parsed = domain::Json::parse(stored, nullptr, false);
    if (!parsed.is_array()) {
        return ids;
    }
    for (const domain::Json& item : parsed) {
        if (item.is_string()) {
            const QString id = QString::fromStdString(item.get<std::string>()).trimmed();
            if (!id.isEmpty()) {
                ids.insert(id.toStdString());
            }
        }
    }
    return ids;
}

std::string format_ignored_update_ids(const std::set<std::string>& ids)
{
    domain::Json list = domain::Json::array();
    for (const std::string& id : ids) {
        list.push_back(id);
    }
    return domain::dump_spaced(list);
}

UpdateNoticeContent update_notice_content(const QString& version, const domain::Json& payload)
{
    UpdateNoticeContent content;
    content.title = QStringLiteral("Actualización disponible");
    content.text = QStringLiteral("Horalis %1 está listo").arg(version);
    const bool testing = payload_text(payload, "channel").toLower() == QLatin1String("testing");
    content.informative = QStringLiteral("La Central publicó esta versión para este cliente%1\n\n"
                                         "La actualización solo se descarga si el administrador la acepta.")
                              .arg(testing ? QStringLiteral(" de prueba.") : QStringLiteral("."));
    const QString notes = payload_text(payload, "release_notes");
    if (!notes.isEmpty()) {
        content.detailed = QStringLiteral("Notas de versión:\n\n") + notes.left(kUpdateNoticeNotesLimit);
    }
    return content;
}

UpdateOfferNotice::UpdateOfferNotice(UpdateOfferSource& source,
                                     application::SettingsService& settings,
                                     CentralWorkBoxes& boxes,
                                     QString program_version)
    : m_source(source)
    , m_settings(settings)
    , m_boxes(boxes)
    , m_program_version(program_version.isEmpty() ? QString::fromLatin1(config::APP_VERSION) : program_version)
{}

std::optional<std::string> UpdateOfferNotice::show(QWidget* parent,
                                                   std::optional<std::int64_t> actor_user_id,
                                                   const std::function<void()>& install)
{
    const std::vector<UpdateOfferRow> rows = m_source.list_update_offers();
    std::set<std::string> ignored = parse_ignored_update_ids(m_settings.get_str(kIgnoredUpdateIdsSetting, "[]"));
    for (const UpdateOfferRow& row : rows) {
        const std::string id = QString::fromStdString(row.update_id).trimmed().toStdString();
        const domain::Json* payload = offer_payload(row.signed_manifest);
        if (id.empty() || payload == nullptr || m_notified.count(id) > 0 || ignored.count(id) > 0) {
            continue;
        }
        const QString version = update_offer_version(row, *payload);
        if (!offer_platform_qualifies(*payload) || !is_newer_version(version, m_program_version)) {
            continue;
        }
        m_notified.insert(id);
        switch (m_boxes.show_update_notice(parent, update_notice_content(version, *payload))) {
        case UpdateNoticeChoice::Install:
            if (install) {
                install();
            }
            break;
        case UpdateNoticeChoice::NeverShowVersion:
            ignored.insert(id);
            (void)m_settings.set_str(kIgnoredUpdateIdsSetting, format_ignored_update_ids(ignored), actor_user_id);
            break;
        case UpdateNoticeChoice::RemindLater:
            break;
        }
        return id;
    }
    return std::nullopt;
}

} // namespace velmora::ui
