#pragma once

#include <cstdint>
#include <optional>

#include <QColor>
#include <QString>

#include "velmora/application/services/markings/marking_list_service.h"
#include "velmora/ui/common/records_table_model.h"

namespace velmora::ui {

/// The grey of a voided marking's text.
inline const QColor kVoidedMarkingColour{0x7f, 0x8b, 0xa3};

/// The buttons of a markings row.
enum class EventAction
{
    RequestVoid,
};

using EventsModel = RecordsTableModel<application::MarkingListRow>;

/// What a markings row needs besides the row itself.
struct EventRowContext
{
    /// Shows the void button of markings that are not voided.
    bool can_edit = false;
    std::optional<std::int64_t> user_id;
    QString user_full_name;
};

/// The headers of the markings table, in column order.
QStringList event_table_headers();

/// The eight cells of one marking: ID, employee, time, type, method, observation, registered by, action.
RecordRow event_table_row(const application::MarkingListRow& row, const EventRowContext& context);

/// Whether every word of the filter occurs in the row's employee, type, method, observation, time and registering
/// user; a blank filter keeps every row.
bool event_passes_filter(const application::MarkingListRow& row, const QString& filter);

} // namespace velmora::ui
