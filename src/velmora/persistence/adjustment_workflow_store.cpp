/*
 * Takes a change request for a marking from PENDING to APPROVED or REJECTED, with one unit of work
 * per call. The rows of raw_events are only read here: an approval inserts a row into adjustments
 * that holds the old and new values as JSON. Calls that write store the request's new state first,
 * then run the projection writer on the same session, then add the audit entry, so the projection
 * can already see the new state. Both review calls start from the same check that the request is
 * still pending, which keeps a request from being decided twice.
 */
#include "velmora/persistence/adjustment_workflow_store.h"

#include <algorithm>
#include <utility>

#include "velmora/domain/attendance_adjustment_json.h"
#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/audit_log_repository.h"

namespace velmora::persistence {

namespace {

constexpr const char* kKindVoid = "VOID";
constexpr const char* kKindCorrection = "CORRECTION";

// Index of the first column after the request's own ones; list_pending reads its joined columns
// from here, so they stay aligned when the column list grows.
const int kRequestColumnCount = column_count_of(kAttendanceAdjustmentRequestColumns);

std::optional<RawEvent> read_raw_event_by_id(Session& session, std::int64_t event_id)
{
    auto row = session.query("SELECT " + std::string(kRawEventColumns) + " FROM raw_events WHERE id = ?", event_id);
    if (!row.step()) {
        return std::nullopt;
    }
    return read_raw_event(row);
}

std::optional<AttendanceAdjustmentRequest> read_request_by_id(Session& session, std::int64_t request_id)
{
    auto row = session.query("SELECT " + std::string(kAttendanceAdjustmentRequestColumns) +
                                 " FROM attendance_adjustment_requests WHERE id = ?",
                             request_id);
    if (!row.step()) {
        return std::nullopt;
    }
    return read_attendance_adjustment_request(row);
}

/// The request to review: it must exist and still be pending. SQLite has no row locks; the IMMEDIATE transaction of
/// the unit of work already makes this the only writer.
AttendanceAdjustmentRequest read_pending_request_for_review(Session& session, std::int64_t request_id)
{
    auto request = read_request_by_id(session, request_id);
    if (!request) {
        throw domain::ValueError("Solicitud de corrección no encontrada");
    }
    if (request->status != domain::AdjustmentStatus::PENDING) {
        throw domain::ValueError("La solicitud ya fue revisada");
    }
    // Dereferencing the local optional gives an lvalue, which would be copied on return without
    // the move.
    return std::move(*request);
}

// Keeps one entry per projected row in the order given; no rows produce an empty array, not null.
domain::Json projection_dates_of(const std::vector<AttendanceResult>& rows)
{
    domain::Json dates = domain::Json::array();
    for (const auto& row : rows) {
        dates.push_back(domain::format_date(row.work_date));
    }
    return dates;
}

// Lets a blank note and an absent one end up as the same SQL NULL.
std::optional<std::string> null_if_empty(std::string text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

} // namespace

// White space is not copied when met, only remembered, and one blank is written once a further
// character follows. Trailing white space therefore vanishes, as in "  a \t b " becoming "a b".
// Bytes that do not decode are copied unchanged. The loop advances by the decoded length, so
// decode_code_point must report at least one byte for invalid input too.
std::string normalize_free_text(const std::string& text)
{
    std::string result;
    bool pending_blank = false;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto code_point = domain::decode_code_point(text, offset);
        if (code_point.valid && domain::is_white_space(code_point.value)) {
            // At the start of the text the result is still empty, so leading white space leaves no
            // blank pending.
            pending_blank = !result.empty();
        } else {
            if (pending_blank) {
                result += ' ';
                pending_blank = false;
            }
            result.append(text, offset, code_point.length);
        }
        offset += code_point.length;
    }
    return result;
}

// A null clock selects support::active_clock(), fetched once at construction.
AdjustmentWorkflowStore::AdjustmentWorkflowStore(UnitOfWorkFactory unit_of_work_factory,
                                                 const AttendanceProjectionWriter& projection,
                                                 std::shared_ptr<const support::Clock> clock)
    : m_unit_of_work_factory(std::move(unit_of_work_factory))
    , m_projection(projection)
    , m_clock(clock ? std::move(clock) : support::active_clock())
{}

AdjustmentRequestView AdjustmentWorkflowStore::request_event_change(const EventChangeRequest& change) const
{
    // " void " becomes "VOID", and this normalized form is what the row and the audit entry store.
    const std::string kind = domain::to_upper_ascii(domain::trim(change.request_kind));
    if (kind != kKindVoid && kind != kKindCorrection) {
        throw domain::ValueError("Tipo de solicitud de corrección inválido");
    }
    const std::string reason = normalize_free_text(change.reason);
    // Counts code points after blanks are collapsed: "razón" passes with 5 although it takes 6
    // bytes in UTF-8, while "a     b" shrinks to 3 and is refused.
    if (domain::code_point_length(reason) < 5) {
        throw domain::ValueError("Explique el motivo de la corrección");
    }
    const bool correction = kind == kKindCorrection;

    return run_in_unit_of_work(m_unit_of_work_factory, [&](UnitOfWork& unit) {
        Session& session = unit.session();
        const auto event = read_raw_event_by_id(session, change.event_id);
        if (!event) {
            throw domain::ValueError("Marcación no encontrada");
        }
        // Allows one open request per marking; approved or rejected ones do not block a new one.
        // The check shares the transaction with the insert below, so no other writer can add a
        // request between the two.
        auto pending = session.query("SELECT 1 FROM attendance_adjustment_requests "
                                     "WHERE target_raw_event_id = ? AND status = ? LIMIT 1",
                                     event->id,
                                     domain::to_text(domain::AdjustmentStatus::PENDING));
        if (pending.step()) {
            throw domain::ValueError("Esta marcación ya tiene una corrección pendiente");
        }

        // For a void these four stay empty even when the caller filled them in, and are stored as
        // NULL. In a correction, an empty time, type or observation means "keep the marking's own
        // value", which approve fills in later.
        std::optional<domain::LocalDateTime> proposed_time;
        std::optional<std::string> proposed_type;
        std::optional<std::string> proposed_observation;
        std::optional<bool> proposed_emergency;
        if (correction) {
            proposed_time = change.event_time;
            if (change.event_type) {
                proposed_type = std::string(domain::to_text(*change.event_type));
            }
            proposed_observation = change.observation;
            proposed_emergency = change.emergency_checkout;
        }
        // The work date comes from the marking's recorded time, not the proposed one: a marking of
        // 3 May to be moved to 4 May is filed under 3 May.
        auto row = session.query(
            "INSERT INTO attendance_adjustment_requests (employee_id, work_date, target_raw_event_id, request_kind, "
            "proposed_event_time, proposed_event_type, proposed_observation, proposed_emergency_checkout, reason, "
            "status, requested_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING " +
                std::string(kAttendanceAdjustmentRequestColumns),
            event->employee_id,
            event->event_time.date,
            event->id,
            kind,
            proposed_time,
            proposed_type,
            proposed_observation,
            proposed_emergency,
            reason,
            domain::to_text(domain::AdjustmentStatus::PENDING),
            change.requested_by);
        // RETURNING hands back the inserted row, including the id assigned by the database, so no
        // second SELECT is needed.
        row.step();
        AttendanceAdjustmentRequest request = read_attendance_adjustment_request(row);
        // Runs the statement to its end; a write statement left half stepped would still be active
        // when the unit of work commits.
        while (row.step()) {
        }

        // The day now shows IN_REVIEW.
        m_projection.project_affected_dates(session, event->employee_id, {event->event_time});

        domain::Json details = domain::Json::object();
        details["target_raw_event_id"] = event->id;
        details["request_kind"] = kind;
        details["reason"] = reason;
        add_audit_entry(session,
                        AuditEntryInput{change.requested_by,
                                        "ATTENDANCE_ADJUSTMENT_REQUESTED",
                                        "attendance_adjustment_requests",
                                        std::to_string(request.id),
                                        std::move(details)});

        // employee_name keeps its default here, as this call never reads the employees table;
        // list_pending fills it.
        AdjustmentRequestView view;
        view.request = std::move(request);
        view.original_event_time = event->event_time;
        view.original_event_type = std::string(domain::to_text(event->event_type));
        return view;
    });
}

AdjustmentApproval AdjustmentWorkflowStore::approve(std::int64_t request_id,
                                                    std::optional<std::int64_t> approved_by,
                                                    const std::optional<std::string>& review_note) const
{
    return run_in_unit_of_work(m_unit_of_work_factory, [&](UnitOfWork& unit) {
        Session& session = unit.session();
        const AttendanceAdjustmentRequest request = read_pending_request_for_review(session, request_id);
        // The marking is loaded again because the adjustment records its values and they fill the
        // gaps in the proposal. Without it there is nothing to adjust, so approval stops here,
        // whereas reject carries on.
        const auto event = read_raw_event_by_id(session, request.target_raw_event_id);
        if (!event) {
            throw domain::ValueError("La marcación original ya no existe");
        }
        // Read once, so approved_at on the adjustment and reviewed_at on the request hold the same
        // instant.
        const domain::LocalDateTime now = m_clock->local_now();

        const bool void_event = domain::to_upper_ascii(request.request_kind) == kKindVoid;
        const domain::EventType new_type = request.proposed_event_type
                                               ? domain::event_type_from_text(*request.proposed_event_type)
                                               : event->event_type;
        // Taken from the raw marking and not from earlier adjustments, so a second correction of
        // the same marking again records the original values as old.
        const domain::Json old_value =
            domain::event_adjustment_old_value(event->event_time, event->event_type, event->observation);
        // Absent proposals fall back to the marking: a request that only moves 08:50 to 08:05
        // keeps the recorded type and observation. The emergency flag has no such fallback and is
        // passed on even when empty.
        const domain::Json new_value = domain::event_adjustment_new_value(
            request.proposed_event_time.value_or(event->event_time),
            new_type,
            request.proposed_observation ? request.proposed_observation : event->observation,
            request.proposed_emergency_checkout,
            void_event);
        const domain::AdjustmentType type =
            void_event ? domain::AdjustmentType::EVENT_VOID : domain::AdjustmentType::EVENT_CORRECTION;

        // The row joins both halves of the workflow: created_by and created_at come from the
        // request, approved_by and approved_at from this review. It is inserted as APPLIED
        // directly, with no pending stage of its own.
        session.execute("INSERT INTO adjustments (request_id, employee_id, work_date, adjustment_type, "
                        "target_raw_event_id, field_name, old_value, new_value, reason, status, created_by, "
                        "created_at, approved_by, approved_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        request.id,
                        event->employee_id,
                        request.work_date,
                        domain::to_text(type),
                        event->id,
                        "event",
                        domain::dump_spaced(old_value),
                        domain::dump_spaced(new_value),
                        request.reason,
                        domain::to_text(domain::AdjustmentStatus::APPLIED),
                        request.requested_by,
                        request.created_at,
                        approved_by,
                        now);
        // Has to be read before any other insert on this session, since the audit entry added
        // below could replace the value.
        const std::int64_t adjustment_id = session.last_insert_rowid();

        // The note is optional here and only trimmed, so inner line breaks survive; a note of
        // nothing but blanks is stored as NULL.
        session.execute("UPDATE attendance_adjustment_requests SET status = ?, reviewed_by = ?, reviewed_at = ?, "
                        "review_note = ? WHERE id = ?",
                        domain::to_text(domain::AdjustmentStatus::APPROVED),
                        approved_by,
                        now,
                        null_if_empty(review_note ? domain::trim(*review_note) : std::string()),
                        request.id);

        // A correction can move a marking across midnight. From 3 May 23:50 to 4 May 00:10, the
        // first day loses the marking and the second gains it, so both times are passed. Two times
        // on the same day are passed as they are.
        std::vector<domain::LocalDateTime> times{event->event_time};
        if (request.proposed_event_time) {
            times.push_back(*request.proposed_event_time);
        }
        // Runs after the adjustment insert and the status update, because the projection works on
        // the same session and must find both in place.
        const auto rows = m_projection.project_affected_dates(session, event->employee_id, times);

        domain::Json details = domain::Json::object();
        details["request_id"] = request.id;
        details["target_raw_event_id"] = event->id;
        details["request_kind"] = request.request_kind;
        // Records which days the approval projected, as reported by the projection writer and not
        // as guessed from the two times.
        details["projection_dates"] = projection_dates_of(rows);
        add_audit_entry(session,
                        AuditEntryInput{approved_by,
                                        "ATTENDANCE_ADJUSTMENT_APPLIED",
                                        "adjustments",
                                        std::to_string(adjustment_id),
                                        std::move(details)});
        return AdjustmentApproval{request.id, adjustment_id, "APPLIED", event->id, true};
    });
}

AdjustmentRejection AdjustmentWorkflowStore::reject(std::int64_t request_id,
                                                    std::optional<std::int64_t> rejected_by,
                                                    const std::string& review_note) const
{
    // Unlike in approve, the note is mandatory and has its white space collapsed. It is checked
    // before the unit of work starts, so a note that is too short costs no transaction.
    const std::string note = normalize_free_text(review_note);
    if (domain::code_point_length(note) < 3) {
        throw domain::ValueError("Indique por qué se rechaza la corrección");
    }
    return run_in_unit_of_work(m_unit_of_work_factory, [&](UnitOfWork& unit) {
        Session& session = unit.session();
        const AttendanceAdjustmentRequest request = read_pending_request_for_review(session, request_id);
        // May come back empty: a request whose marking is gone can still be rejected, and then
        // only the projection is skipped.
        const auto event = read_raw_event_by_id(session, request.target_raw_event_id);

        session.execute("UPDATE attendance_adjustment_requests SET status = ?, reviewed_by = ?, reviewed_at = ?, "
                        "review_note = ? WHERE id = ?",
                        domain::to_text(domain::AdjustmentStatus::REJECTED),
                        rejected_by,
                        m_clock->local_now(),
                        note,
                        request.id);
        // Filing the request had put this day in review, so it is projected again now that the
        // request is no longer pending. The proposed time is left out, because a rejected proposal
        // never moved the marking.
        if (event) {
            m_projection.project_affected_dates(session, event->employee_id, {event->event_time});
        }

        domain::Json details = domain::Json::object();
        details["review_note"] = note;
        add_audit_entry(session,
                        AuditEntryInput{rejected_by,
                                        "ATTENDANCE_ADJUSTMENT_REJECTED",
                                        "attendance_adjustment_requests",
                                        std::to_string(request.id),
                                        std::move(details)});
        return AdjustmentRejection{request.id, "REJECTED"};
    });
}

std::vector<AdjustmentRequestView> AdjustmentWorkflowStore::list_pending(int limit) const
{
    return run_in_unit_of_work(m_unit_of_work_factory, [&](UnitOfWork& unit) {
        // The "q" prefix keeps shared column names such as id unambiguous across the joined
        // tables. Ordering by id after created_at gives requests of the same instant a stable
        // order. The clamp turns 0 or -5 into 1, which matters because SQLite reads a negative
        // LIMIT as no limit at all.
        auto row = unit.session().query("SELECT " + qualify_columns(kAttendanceAdjustmentRequestColumns, "q") +
                                            ", e.full_name, r.event_time, r.event_type "
                                            "FROM attendance_adjustment_requests q "
                                            "JOIN employees e ON e.id = q.employee_id "
                                            "JOIN raw_events r ON r.id = q.target_raw_event_id "
                                            "WHERE q.status = ? ORDER BY q.created_at, q.id LIMIT ?",
                                        domain::to_text(domain::AdjustmentStatus::PENDING),
                                        std::clamp(limit, 1, 500));
        std::vector<AdjustmentRequestView> views;
        while (row.step()) {
            AdjustmentRequestView view;
            view.request = read_attendance_adjustment_request(row);
            // With a request list of 15 columns, indexes 0 to 14 belong to the request, and name,
            // time and type sit at 15, 16 and 17. The order must match the SELECT above.
            view.employee_name = row.column_text(kRequestColumnCount);
            view.original_event_time = row.column_optional_date_time(kRequestColumnCount + 1);
            view.original_event_type = row.column_optional_text(kRequestColumnCount + 2).value_or(std::string());
            views.push_back(std::move(view));
        }
        return views;
    });
}

} // namespace velmora::persistence
