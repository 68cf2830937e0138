/*
 * Takes in phone markings and stores each with what depends on it: the spent token, the event row,
 * the raw event and its projection, the outbox notice and the audit entry. The QR and online entry
 * points share `consume_event`, which answers a repeated event from its stored row and does the
 * rest in one unit of work. `run_single` and `run_batch` put an outer write transaction around
 * such calls and lend its session through `SharedTransactionScope`, so the work inside joins it.
 * The remaining methods read stored events without changing them.
 */
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/attendance_projection_writer.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/held_marking_search.h"
#include "velmora/persistence/repositories/marking_search_rebuild.h"
#include "velmora/persistence/repositories/outbox_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/repositories/station_challenge_repository.h"
#include "velmora/persistence/wide_page_cache.h"

namespace velmora::persistence {

namespace {

// Built once and kept for the life of the program. The column list has to stay in step with
// `read_immutable_attendance_event`, and the trailing space lets callers append their WHERE clause
// directly.
const std::string& select_event_sql()
{
    static const std::string sql =
        "SELECT " + std::string(kImmutableAttendanceEventColumns) + " FROM attendance_events ";
    return sql;
}

// Uses the caller's session, so during an intake it also sees rows written earlier in the same
// transaction.
std::optional<ImmutableAttendanceEvent> event_row(Session& session, const std::string& event_id)
{
    auto row = session.query(select_event_sql() + "WHERE event_id = ?", event_id);
    if (!row.step()) {
        return std::nullopt;
    }
    return read_immutable_attendance_event(row);
}

// A raw event is tied to its marking by the pair of device id and event id. SQL equality does not
// match NULL, so a raw event stored without one of them is not found this way.
std::optional<std::int64_t>
raw_event_id_for(Session& session, const std::string& device_id, const std::string& event_id)
{
    auto row =
        session.query("SELECT id FROM raw_events WHERE source_device_id = ? AND external_ref = ?", device_id, event_id);
    if (!row.step()) {
        return std::nullopt;
    }
    return row.column_int64(0);
}

// An empty outcome, with no id and no dates, means that nothing was projected.
struct ProjectionOutcome
{
    std::optional<std::int64_t> raw_event_id;
    // Sorted and free of duplicates once `project_marking` returns.
    std::vector<domain::LocalDate> dates;
};

// Makes sure the marking has a raw event, then recomputes the work dates it touches. Everything
// runs on the caller's session, so it is undone together with the marking.
ProjectionOutcome project_marking(Session& session,
                                  const ProjectAffectedDates& project_affected_dates,
                                  const PhoneMarking& marking,
                                  const std::optional<MarkingProjection>& projection)
{
    // An empty `std::function` tests false, so a repository built without a projector stores
    // markings and skips this step.
    if (!projection || !project_affected_dates) {
        return {};
    }
    ProjectionOutcome outcome;
    outcome.raw_event_id = raw_event_id_for(session, marking.device_id, marking.event_id);
    // An existing raw event for the same device and event is reused rather than inserted twice;
    // the projection below runs in both cases.
    if (!outcome.raw_event_id) {
        NewRawEvent raw;
        raw.employee_id = marking.employee_id;
        raw.event_time = projection->event_time;
        raw.event_type = projection->event_type;
        raw.method = projection->method;
        // Empty text is left unset, as are an empty device id and event id below, so that "no
        // value" has a single form in the raw event.
        if (projection->observation && !projection->observation->empty()) {
            raw.observation = projection->observation;
        }
        if (!marking.device_id.empty()) {
            raw.source_device_id = marking.device_id;
        }
        if (!marking.event_id.empty()) {
            raw.external_ref = marking.event_id;
        }
        outcome.raw_event_id = insert_raw_event(session, raw).id;
    }
    // Must follow the insert, so that the projector can find the new raw event through the same
    // session. The dates come from its results, not from the calendar day of `event_time`.
    for (const auto& result : project_affected_dates(session, marking.employee_id, {projection->event_time})) {
        outcome.dates.push_back(result.work_date);
    }
    std::sort(outcome.dates.begin(), outcome.dates.end());
    // `std::unique` drops only neighbouring duplicates, hence the sort: 5 May, 4 May, 5 May
    // becomes 4 May, 5 May.
    outcome.dates.erase(std::unique(outcome.dates.begin(), outcome.dates.end()), outcome.dates.end());
    return outcome;
}

// Every marking of a batch is a savepoint, which journals each page it first changes so that it can be undone
// alone. Past 64 KiB SQLite moves that journal to a temporary file, a write call per page from then on: a batch
// keeps it in memory, where it never outgrows what one marking changes. Only the connection's temporary storage is
// switched, and back afterwards; it holds no temporary tables.
class SavepointJournalInMemory
{
public:
    explicit SavepointJournalInMemory(Session& session)
        : m_session(session)
    {
        m_session.execute("PRAGMA temp_store = MEMORY");
    }
    // A destructor is noexcept by default, so an exception escaping here would end the program; a
    // failed switch back is swallowed instead.
    ~SavepointJournalInMemory()
    {
        try {
            m_session.execute("PRAGMA temp_store = DEFAULT");
        } catch (...) {
            // The connection only keeps its temporary storage in memory.
        }
    }
    // A copy would switch the storage back when it died, while the first guard was still in use.
    SavepointJournalInMemory(const SavepointJournalInMemory&) = delete;
    SavepointJournalInMemory& operator=(const SavepointJournalInMemory&) = delete;

private:
    // Not owned: the session must outlive the guard.
    Session& m_session;
};

} // namespace

// The callable keeps a reference to `writer`, so the writer must outlive it and every repository
// that stores it.
ProjectAffectedDates project_affected_dates_of(const AttendanceProjectionWriter& writer)
{
    return [&writer](Session& session, std::int64_t employee_id, const std::vector<domain::LocalDateTime>& times) {
        return writer.project_affected_dates(session, employee_id, times);
    };
}

// The default unit of work factory is built from the member because the parameter has been moved
// from by then. Members are initialised in declaration order, so `m_session_factory` has to be
// declared before `m_unit_of_work_factory`.
PhoneMarkingIntakeRepository::PhoneMarkingIntakeRepository(SessionFactory session_factory,
                                                           UnitOfWorkFactory unit_of_work_factory,
                                                           ProjectAffectedDates project_affected_dates)
    : m_session_factory(std::move(session_factory))
    , m_unit_of_work_factory(unit_of_work_factory ? std::move(unit_of_work_factory)
                                                  : make_unit_of_work_factory(m_session_factory))
    , m_project_affected_dates(std::move(project_affected_dates))
{}

std::vector<ImmutableAttendanceEvent> PhoneMarkingIntakeRepository::list_employee_events(std::int64_t employee_id,
                                                                                         int limit) const
{
    std::vector<ImmutableAttendanceEvent> events;
    // Answers without opening a session. The check also keeps a negative limit from SQLite, which
    // would take it as "no limit" and return every event of the employee.
    if (limit < 1) {
        return events;
    }
    auto session = m_session_factory.open();
    // Newest by time of occurrence, not of receipt; `id` decides between events with the same
    // time.
    auto row = session.query(
        select_event_sql() + "WHERE employee_id = ? ORDER BY occurred_at DESC, id DESC LIMIT ?", employee_id, limit);
    while (row.step()) {
        events.push_back(read_immutable_attendance_event(row));
    }
    return events;
}

std::optional<StationConfirmation>
PhoneMarkingIntakeRepository::get_latest_station_confirmation(const std::string& station_id) const
{
    auto session = m_session_factory.open();
    // The inner join on the challenge leaves out online markings, which are stored with a NULL
    // `challenge_id`. Ordering by `a.id` picks the marking stored last, even if an offline one
    // with an earlier `occurred_at` arrived after others.
    auto row = session.query("SELECT a.id, a.event_id, a.event_type, a.employee_id, e.full_name, e.employee_id, "
                             "a.received_at, a.source FROM attendance_events a "
                             "JOIN device_challenges c ON c.challenge_id = a.challenge_id "
                             "JOIN employees e ON e.id = a.employee_id "
                             "WHERE c.station_id = ? ORDER BY a.id DESC LIMIT 1",
                             station_id);
    if (!row.step()) {
        return std::nullopt;
    }
    StationConfirmation confirmation;
    // The indexes follow the SELECT list. Two of its columns are called `employee_id`: index 3 is
    // the numeric row reference on the event, index 5 the text code of the employee.
    confirmation.sequence = row.column_int64(0);
    confirmation.event_id = row.column_text(1);
    confirmation.event_type = row.column_text(2);
    confirmation.employee_id = row.column_int64(3);
    confirmation.employee_name = domain::trim(row.column_text(4));
    confirmation.employee_code = domain::trim(row.column_text(5));
    confirmation.received_at = domain::format_iso(row.column_date_time(6));
    confirmation.source = row.column_text(7);
    return confirmation;
}

std::optional<AcceptedAttendanceEvent>
PhoneMarkingIntakeRepository::get_attendance_event(const std::string& event_id) const
{
    // Almost every marking asked about is a new one: a single read says so, without a transaction to open and end.
    {
        // The inner block closes this session before the read transaction below is opened.
        auto session = m_session_factory.open();
        if (!session.query("SELECT 1 FROM attendance_events WHERE event_id = ?", event_id).step()) {
            return std::nullopt;
        }
    }
    // One read transaction gives the event and its raw event id from the same state of the
    // database. The event is tested again because the first check ran outside it.
    return m_session_factory.read([&](Session& session) -> std::optional<AcceptedAttendanceEvent> {
        auto event = event_row(session, event_id);
        if (!event) {
            return std::nullopt;
        }
        auto raw_event_id = raw_event_id_for(session, event->device_id, event->event_id);
        return AcceptedAttendanceEvent{std::move(*event), raw_event_id};
    });
}

AcceptedAttendanceEvent
PhoneMarkingIntakeRepository::consume_qr_event(const PhoneMarking& marking,
                                               const domain::LocalDateTime& received_at,
                                               const std::string& anomaly_status,
                                               const std::optional<MarkingProjection>& projection)
{
    // The empty last argument means that a QR marking has no `before_commit` step.
    return consume_event(IntakeKind::QR, marking, received_at, anomaly_status, projection, {});
}

AcceptedAttendanceEvent
PhoneMarkingIntakeRepository::consume_online_event(const PhoneMarking& marking,
                                                   const domain::LocalDateTime& received_at,
                                                   const std::string& anomaly_status,
                                                   const std::optional<MarkingProjection>& projection,
                                                   const std::function<void()>& before_commit)
{
    return consume_event(IntakeKind::ONLINE, marking, received_at, anomaly_status, projection, before_commit);
}

// The order of the checks matters. The stored event is looked up first, because a resent marking
// carries a token that is already spent and would otherwise be refused instead of getting its
// first answer. A new marking then has its token checked and, for QR, its challenge spent before
// any of its rows are inserted.
AcceptedAttendanceEvent PhoneMarkingIntakeRepository::consume_event(IntakeKind kind,
                                                                    const PhoneMarking& given,
                                                                    const domain::LocalDateTime& received_at,
                                                                    const std::string& anomaly_status,
                                                                    const std::optional<MarkingProjection>& projection,
                                                                    const std::function<void()>& before_commit)
{
    const bool qr = kind == IntakeKind::QR;
    const PhoneMarking& fields = given;
    // Only a QR answer spends a challenge or was read offline.
    const std::optional<std::string> challenge_id = qr ? std::optional(fields.challenge_id) : std::nullopt;
    const bool is_offline = qr && fields.is_offline;
    const std::string_view source = qr ? kMobileQrSource : kMobileOnlineSource;
    try {
        return run_in_unit_of_work(m_unit_of_work_factory, [&](UnitOfWork& unit) {
            Session& session = unit.session();
            if (auto existing = event_row(session, fields.event_id)) {
                // A repeat must agree on token, device, employee and type. If "e1" was stored as
                // one event type and arrives again as another, it is a conflict. Other fields,
                // such as `occurred_at` and the metadata, are not compared, and the answer carries
                // the stored values.
                if (existing->token_id != fields.token_id || existing->device_id != fields.device_id ||
                    existing->employee_id != fields.employee_id || existing->event_type != fields.event_type) {
                    throw domain::ValueError(kEventIdConflictMessage);
                }
                auto raw_event_id = raw_event_id_for(session, existing->device_id, existing->event_id);
                // Runs for a repeat as well, so the caller's last step happens whether or not the
                // marking was new.
                if (before_commit) {
                    before_commit();
                }
                return AcceptedAttendanceEvent{std::move(*existing), raw_event_id};
            }
            // Reached only for an unknown event id, so a hit means that the token was spent by a
            // different event.
            if (session.query("SELECT 1 FROM used_qr_tokens WHERE token_id = ?", fields.token_id).step()) {
                throw domain::ValueError(qr ? kQrTokenUsedMessage : kOnlineTokenUsedMessage);
            }
            if (qr) {
                // Shares the session with the inserts below, so spending the challenge and storing
                // the marking belong to the same unit of work.
                use_challenge(session, *challenge_id, received_at);
            }
            session.execute(
                "INSERT INTO used_qr_tokens (token_id, device_id, employee_id, used_at) VALUES (?, ?, ?, ?)",
                fields.token_id,
                fields.device_id,
                fields.employee_id,
                received_at);
            session.execute("INSERT INTO attendance_events (event_id, employee_id, event_type, occurred_at, "
                            "received_at, source, device_id, branch_id, token_id, challenge_id, is_offline, "
                            "anomaly_status, metadata_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            fields.event_id,
                            fields.employee_id,
                            fields.event_type,
                            fields.occurred_at,
                            received_at,
                            source,
                            fields.device_id,
                            fields.branch_id,
                            fields.token_id,
                            challenge_id,
                            is_offline,
                            anomaly_status,
                            fields.metadata_json);
            // Has to be read straight after the insert: the projection, the outbox and the audit
            // entry may insert rows on this connection, and each would replace the value.
            const std::int64_t row_id = session.last_insert_rowid();

            const ProjectionOutcome projected = project_marking(session, m_project_affected_dates, fields, projection);

            // The receipt time serves as the due time, so the notice can be sent from the moment
            // the marking is committed.
            const std::string idempotency_key =
                enqueue_attendance_event(session, fields.event_id, source, is_offline, received_at);

            domain::Json details = domain::Json::object();
            details["employee_id"] = fields.employee_id;
            details["event_type"] = fields.event_type;
            details["device_id"] = fields.device_id;
            if (qr) {
                details["challenge_id"] = *challenge_id;
            }
            details["outbox_idempotency_key"] = idempotency_key;
            // Written as JSON null when nothing was projected, so the key is present in every
            // entry.
            details["projected_raw_event_id"] =
                projected.raw_event_id ? domain::Json(*projected.raw_event_id) : domain::Json();
            domain::Json dates = domain::Json::array();
            for (const auto& date : projected.dates) {
                dates.push_back(domain::format_date(date));
            }
            details["projection_dates"] = std::move(dates);
            // The entry is not read back: nothing of it goes into the answer.
            add_encoded_audit_entry(session,
                                    std::nullopt,
                                    kAcceptedEventAuditAction,
                                    "attendance_events",
                                    fields.event_id,
                                    audit_details_text(details));

            // The row as inserted: every column is bound above and the table computes none.
            ImmutableAttendanceEvent event;
            event.id = row_id;
            event.event_id = fields.event_id;
            event.employee_id = fields.employee_id;
            event.event_type = fields.event_type;
            event.occurred_at = fields.occurred_at;
            event.received_at = received_at;
            event.source = std::string(source);
            event.device_id = fields.device_id;
            event.branch_id = fields.branch_id;
            event.token_id = fields.token_id;
            event.challenge_id = challenge_id;
            event.is_offline = is_offline;
            event.anomaly_status = anomaly_status;
            event.metadata_json = fields.metadata_json;
            AcceptedAttendanceEvent accepted{std::move(event), projected.raw_event_id};
            // The last step before the answer is returned, with all rows of the marking already
            // written. An exception thrown here leaves the body before it can return normally.
            if (before_commit) {
                before_commit();
            }
            return accepted;
        });
    } catch (const persistence::DatabaseIntegrityError&) {
        // Turns a constraint violation from any step of the unit into the duplicate message of the
        // intake kind, including one the lookups above did not foresee. Other exceptions pass
        // through unchanged.
        throw domain::ValueError(qr ? kQrIntakeDuplicateMessage : kOnlineIntakeDuplicateMessage);
    }
}

namespace {

// `body` in one write transaction of `session`, committed when it returns and rolled back when it throws.
template <typename Body>
void in_write_transaction(Session& session, Body&& body)
{
    // Set before the transaction begins, which is when SQLite reads it.
    const SavepointJournalInMemory journal(session);
    // IMMEDIATE takes the write lock at once, so a body that reads first cannot fail later when it
    // has to turn a read lock into a write lock.
    session.begin(TransactionMode::IMMEDIATE);
    try {
        body();
        // Inside the try block, so a commit that fails is rolled back too.
        session.commit();
    } catch (...) {
        try {
            session.rollback();
        } catch (...) {
            // SQLite ended the transaction itself (disk full, I/O error).
        }
        // Rethrows the exception that ended the body or the commit, not one raised by the
        // rollback.
        throw;
    }
}

} // namespace

// Runs the body in a write transaction of its own, or directly if the opened session is already
// inside one. Beginning another there would fail, since SQLite does not nest transactions.
void PhoneMarkingIntakeRepository::run_single(const std::function<void()>& body)
{
    Session session = m_session_factory.open();
    if (session.connection().in_transaction()) {
        // This thread already lends a write transaction of this database: the marking joins it.
        body();
        return;
    }
    // The marking's unit of work is a savepoint here, journalling each page it changes (more than SQLite keeps in
    // memory before it spills to a temporary file).
    whatever_the_marking_search(m_session_factory, [&] {
        // The sharing scope ends with this lambda, so the session is no longer lent when the
        // commit runs.
        in_write_transaction(session, [&] {
            const SharedTransactionScope shared(m_session_factory, session);
            body();
        });
    });
}

// Puts all markings of the batch under one commit. An exception that escapes the body skips the
// index fill and rolls back the whole batch, so failures meant to cost a single marking have to be
// caught around `run_batch_item`.
void PhoneMarkingIntakeRepository::run_batch(const std::function<void()>& body)
{
    Session session = m_session_factory.open();
    whatever_the_marking_search(m_session_factory, [&] {
        in_write_transaction(session, [&] {
            // A batch dirties more pages than the connection's default cache holds.
            const WidePageCache cache(session);
            // Indexing the batch's markings as they come would write out the search index at each savepoint.
            HeldMarkingSearch search(session);
            {
                // The inner block ends the lending before the held index entries are written.
                const SharedTransactionScope shared(m_session_factory, session);
                body();
            }
            // Still inside the transaction, so the search index is committed together with the
            // markings it describes.
            search.fill();
        });
    });
}

void PhoneMarkingIntakeRepository::run_batch_item(const std::function<void()>& item)
{
    // Within a batch this gives the item a savepoint in the lent transaction, so it can be undone
    // alone. The session argument goes unused because the item reaches the same transaction
    // through the factory.
    m_session_factory.write([&](Session&) { item(); });
}

// Run `delete_attendance_event_outbox` first, as it finds its notices through `attendance_events`.
// Raw events and challenges are not removed here. Clearing the tokens as well lets the spent-token
// check accept them again.
void delete_phone_markings(Session& session)
{
    session.execute("DELETE FROM attendance_events");
    session.execute("DELETE FROM used_qr_tokens");
}

} // namespace velmora::persistence
