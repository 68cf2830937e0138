/*
 * Chooses which stored central messages to show and prepares the box content for a single one. The
 * functions keep no state. Sorting, title and icon all read the severity through the same
 * normalising helper, so they agree on what a message's severity is.
 */
#include "velmora/ui/shell/central_messages.h"

#include <algorithm>

#include "velmora/domain/text.h"

namespace velmora::ui {

namespace {

// Trimming and upper-casing make " warning " count as WARNING, and a blank severity counts as
// INFO. An unknown word is kept and appears in the box title.
QString severity_of(const CentralMessageRow& message)
{
    const QString severity = QString::fromStdString(message.severity).trimmed().toUpper();
    return severity.isEmpty() ? QStringLiteral("INFO") : severity;
}

int severity_rank(const CentralMessageRow& message)
{
    const QString severity = severity_of(message);
    if (severity == QLatin1String("CRITICAL")) {
        return 0;
    }
    if (severity == QLatin1String("WARNING")) {
        return 1;
    }
    if (severity == QLatin1String("INFO")) {
        return 2;
    }
    return 3;
}

} // namespace

std::vector<CentralMessageRow> central_messages_to_show(const std::vector<CentralMessageRow>& listed)
{
    std::vector<CentralMessageRow> pending;
    std::copy_if(listed.begin(), listed.end(), std::back_inserter(pending), [](const CentralMessageRow& message) {
        return !message.acknowledged;
    });
    // The sort must be stable to keep the listed order within a rank: INFO a, CRITICAL b, INFO c
    // becomes b, a, c.
    std::stable_sort(pending.begin(), pending.end(), [](const CentralMessageRow& left, const CentralMessageRow& right) {
        return severity_rank(left) < severity_rank(right);
    });
    // Cut only after sorting, so a critical message listed last still gets a place.
    if (pending.size() > kCentralMessagesPerShowing) {
        pending.resize(kCentralMessagesPerShowing);
    }
    return pending;
}

CentralMessageBoxContent central_message_box_content(const CentralMessageRow& message)
{
    CentralMessageBoxContent content;
    const QString severity = severity_of(message);
    content.title = QStringLiteral("Mensaje central · %1").arg(severity);
    // Texts of the central service: a direction control inside them could show them reversed.
    content.text = QString::fromStdString(domain::strip_bidi_controls(message.title));
    // Tested after the stripping, so a title that becomes empty through it gets the substitute
    // too.
    if (content.text.isEmpty()) {
        content.text = QStringLiteral("Aviso");
    }
    content.informative = QString::fromStdString(domain::strip_bidi_controls(message.body));
    if (severity == QLatin1String("CRITICAL")) {
        content.icon = QMessageBox::Critical;
    } else if (severity == QLatin1String("WARNING")) {
        content.icon = QMessageBox::Warning;
    } else {
        content.icon = QMessageBox::Information;
    }
    return content;
}

} // namespace velmora::ui
