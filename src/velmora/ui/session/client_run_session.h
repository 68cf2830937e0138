#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QIcon>

#include "velmora/application/services/accounts/login_service.h"
#include "velmora/ui/foundation/task_runner.h"

class QApplication;

namespace velmora::application {
class AppClock;
class SettingsService;
} // namespace velmora::application

namespace velmora::ui {

class ClientBackend;
class UiActivityProbe;
struct ClientRunHooks;

/// What the session is opened with from the settings table: the interface zoom and the company's name and code.
struct SessionOpening
{
    std::string zoom_percent = "100";
    std::string company_name = "Empresa";
    std::string company_code;
};

/// Reads it (a job's work: it waits on the database).
SessionOpening read_session_opening(application::SettingsService& settings);

/// Where the start-up leaves the client once a user is signed in.
struct SignedInStart
{
    QApplication& application;
    ClientBackend& backend;
    UiActivityProbe& probe;
    const ClientRunHooks& hooks;
    std::shared_ptr<application::AppClock> clock;
    application::SignedInUser user;
    QIcon icon;
    /// The stored settings the session opens with, read by the start in a job.
    SessionOpening opening;
};

/// "Active jobs:" and one line per job, as appended to the runtime snapshot of the heartbeat; empty without jobs.
std::string describe_active_jobs(const std::vector<TaskSnapshot>& jobs);

/// The section the heartbeat names: the class name of the current page without its namespace, or "sin_seccion".
std::string heartbeat_section(const QWidget* current_page);

/// The signed-in part of the run: initial zoom, session state, main window, diagnostics bridge and watchdog,
/// heartbeat, quit handler, the event loop, and the shutdown in its fixed order whatever happens. Returns the event
/// loop's exit code; an error escaping the event loop propagates after the shutdown.
int run_signed_in_session(SignedInStart start);

} // namespace velmora::ui
