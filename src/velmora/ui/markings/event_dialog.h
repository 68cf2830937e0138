#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "velmora/application/services/markings/marking_list_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/domain/date_time.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::application {
class ApplicationSessionState;
class EventService;
} // namespace velmora::application

namespace velmora::support {
class Clock;
}

namespace velmora::ui {

class FocusComboBox;
class FocusDateEdit;
class FocusTimeEdit;
class ServiceJobs;
class UiPrompts;

/// What the marking dialog hands back, and what a refused attempt is reopened with.
struct EventPayload
{
    std::int64_t employee_id = 0;
    /// Local, to the second.
    domain::LocalDateTime event_time;
    /// "CHECK_IN", "CHECK_OUT", "BREAK_START" or "BREAK_END".
    std::string event_type;
    /// Trimmed; none when nothing is left.
    std::optional<std::string> observation;
    /// Only ever true for "CHECK_OUT".
    bool emergency_checkout = false;

    bool operator==(const EventPayload&) const = default;
};

/// Hands the dialog the type that continues the employee's markings, or nothing when it could not be worked out.
using EventTypeAnswer = std::function<void(std::optional<std::string> type)>;
/// Asks for the type that continues the employee's markings at that moment. It may answer at once or later (from a
/// job, on the UI thread); the dialog keeps only the answer to its latest question. It may throw.
using EventTypeResolver =
    std::function<void(std::int64_t employee_id, const domain::LocalDateTime& at, EventTypeAnswer answer)>;

/// The resolver the markings page hands its dialogs: the service is asked in a job of `jobs`, never on the UI thread.
/// `excluded` is the marking being corrected, left out of the sequence. `jobs` and `events` must outlive the dialog.
EventTypeResolver service_event_type_resolver(ServiceJobs& jobs,
                                              application::EventService& events,
                                              std::optional<std::int64_t> excluded = std::nullopt);

/// Where the marking dialog remembers the moment of the last accepted dialog, for the rest of the process.
inline constexpr const char* kEventDialogMemoryKey = "events_manual";

/// The modal form of one marking: a new manual marking, or a correction request for `marking`. It stores nothing;
/// its caller reads the payload and files it.
class EventDialog : public QDialog
{
    Q_OBJECT

public:
    /// Throws std::invalid_argument "EventDialog requiere el estado de sesión de la aplicación" without a session
    /// state. `clock` gives "now" (the application clock when null).
    EventDialog(std::vector<application::EmployeeRecord> employees,
                std::optional<application::MarkingDetail> marking,
                std::optional<EventPayload> draft,
                EventTypeResolver resolver,
                application::ApplicationSessionState* session_state,
                UiPrompts& prompts,
                const support::Clock* clock = nullptr,
                QWidget* parent = nullptr);

    EventPayload get_payload() const;
    bool correction_mode() const
    {
        return m_marking.has_value();
    }
    std::optional<std::string> suggested_type() const
    {
        return m_suggested;
    }

    FocusComboBox* employee_combo() const
    {
        return m_employee;
    }
    FocusDateEdit* date_edit() const
    {
        return m_date;
    }
    FocusTimeEdit* time_edit() const
    {
        return m_time;
    }
    FocusComboBox* type_combo() const
    {
        return m_type;
    }
    QLabel* suggestion_label() const
    {
        return m_suggestion;
    }
    QPushButton* use_suggestion_button() const
    {
        return m_use_suggestion;
    }
    QCheckBox* emergency_box() const
    {
        return m_emergency;
    }
    QLineEdit* observation_edit() const
    {
        return m_observation;
    }
    QPushButton* save_button() const
    {
        return m_save;
    }

private:
    void build_form();
    void set_initial_values(const std::optional<EventPayload>& draft);
    void set_moment(const domain::LocalDateTime& value);
    void select_employee(std::int64_t employee_id);
    void select_type(const QString& type);
    void refresh_type_controls();
    void update_suggestion();
    void show_suggestion(const std::optional<std::string>& type);
    void use_suggestion();
    void validate_and_accept();
    domain::LocalDateTime composed_time() const;
    domain::LocalDateTime now() const;

    std::vector<application::EmployeeRecord> m_employees;
    std::optional<application::MarkingDetail> m_marking;
    EventTypeResolver m_resolver;
    application::ApplicationSessionState* m_session_state;
    UiPrompts& m_prompts;
    const support::Clock* m_clock;
    std::optional<std::string> m_suggested;
    /// Counts the questions asked of the resolver; an answer to an older one is dropped.
    std::uint64_t m_suggestion_question = 0;

    FocusComboBox* m_employee = nullptr;
    FocusDateEdit* m_date = nullptr;
    FocusTimeEdit* m_time = nullptr;
    FocusComboBox* m_type = nullptr;
    QLabel* m_suggestion = nullptr;
    QPushButton* m_use_suggestion = nullptr;
    QCheckBox* m_emergency = nullptr;
    QLineEdit* m_observation = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace velmora::ui
