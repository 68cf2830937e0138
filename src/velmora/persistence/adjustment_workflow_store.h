#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/attendance_projection_writer.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/unit_of_work.h"

namespace velmora::persistence {

/// A request to void or correct one marking. The proposed values are kept only for a correction.
struct EventChangeRequest
{
    std::int64_t event_id = 0;
    std::string request_kind; // "VOID" or "CORRECTION", any case and blanks
    std::string reason;
    std::optional<std::int64_t> requested_by;
    std::optional<domain::LocalDateTime> event_time;
    std::optional<domain::EventType> event_type;
    std::optional<std::string> observation;
    std::optional<bool> emergency_checkout;
};

using AdjustmentApproval = domain::AdjustmentApproval;
using AdjustmentRejection = domain::AdjustmentRejection;
using AdjustmentRequestView = domain::AdjustmentRequestView;

/// Trimmed, with every run of white space inside collapsed into one blank.
std::string normalize_free_text(const std::string& text);

/// The append-only correction workflow of raw markings: file a request, then approve it (which writes an applied
/// adjustment the overlay lays over the marking) or reject it. Each step re-projects the affected days and writes its
/// audit row in one unit of work. Every refusal is a domain::ValueError with a Spanish message, and nothing of the
/// failed call remains.
class AdjustmentWorkflowStore
{
public:
    /// The projection writer is shared and must outlive this store.
    AdjustmentWorkflowStore(UnitOfWorkFactory unit_of_work_factory,
                            const AttendanceProjectionWriter& projection,
                            std::shared_ptr<const support::Clock> clock);

    AdjustmentRequestView request_event_change(const EventChangeRequest& change) const;
    AdjustmentApproval approve(std::int64_t request_id,
                               std::optional<std::int64_t> approved_by,
                               const std::optional<std::string>& review_note = std::nullopt) const;
    AdjustmentRejection
    reject(std::int64_t request_id, std::optional<std::int64_t> rejected_by, const std::string& review_note) const;
    /// Pending requests whose employee and marking still exist, oldest first; the limit is clamped to 1..500.
    std::vector<AdjustmentRequestView> list_pending(int limit = 200) const;

private:
    UnitOfWorkFactory m_unit_of_work_factory;
    const AttendanceProjectionWriter& m_projection;
    std::shared_ptr<const support::Clock> m_clock;
};

} // namespace velmora::persistence
