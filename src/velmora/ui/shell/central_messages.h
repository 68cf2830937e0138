#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QString>

namespace velmora::ui {

/// A message of the central service as stored with the control state.
struct CentralMessageRow
{
    std::string message_id;
    std::string severity;
    std::string title;
    std::string body;
    bool requires_ack = false;
    bool acknowledged = false;
};

/// The stored central messages. The container adapts the control state service. UI thread.
class CentralMessageSource
{
public:
    virtual ~CentralMessageSource() = default;

    /// Active messages not yet expired, newest first.
    virtual std::vector<CentralMessageRow> list_messages() = 0;
    /// Audited with the actor; throws domain::ValueError "El mensaje central no existe" for an unknown id.
    virtual void acknowledge_message(const std::string& message_id, std::optional<std::int64_t> actor_user_id) = 0;
};

inline constexpr std::size_t kCentralMessagesPerShowing = 3;

/// The unacknowledged messages to show now: critical first, then warnings, then information, then any other
/// severity, keeping the listed order within a rank; at most three.
std::vector<CentralMessageRow> central_messages_to_show(const std::vector<CentralMessageRow>& listed);

/// What one message's box shows. Every text is shown as plain text: it comes from the central service.
struct CentralMessageBoxContent
{
    /// "Mensaje central · {SEVERITY}".
    QString title;
    /// The message's title, "Aviso" when empty.
    QString text;
    /// The message's body.
    QString informative;
    QMessageBox::Icon icon = QMessageBox::Information;
};

CentralMessageBoxContent central_message_box_content(const CentralMessageRow& message);

} // namespace velmora::ui
