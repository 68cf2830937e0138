#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>

#include "log_capture.h"
#include "temp_dir.h"
#include "ui_recording_prompts.h"
#include "velmora/application/services/central/central_recovery_protocol.h"
#include "velmora/bootstrap/desktop_client_entry.h"
#include "velmora/domain/errors.h"
#include "velmora/support/blocking_call_probe.h"
#include "velmora/ui/session/client_run.h"

namespace velmora::test {

inline constexpr const char* kNoChannelText =
    "Este computador no tiene un canal activo con la Central. Conecte internet e intente nuevamente.";

/// The central link's recovery as the windows see it, scripted: enrolment succeeds unless `channel_missing`, the
/// recovery steps give their scripted answers, and every call is recorded. Each call tells the GUI-thread guard it
/// reaches the network, as the real one does, so a window calling it outside a job fails a guarded test.
class FakeCentralRecovery final : public application::CentralRecoveryService
{
public:
    struct Enrolment
    {
        std::string username;
        std::string full_name;
        std::string recovery_email;
        std::string password;
    };

    bool channel_missing = false;
    std::vector<Enrolment> enrolments;
    std::function<void()> on_enrol;
    /// Runs inside every recovery step and lookup before it answers (on the caller's thread): a test holds it there.
    std::function<void()> on_call;
    std::vector<std::string> diagnostics_codes;
    /// Answers of the recovery steps; none refuses with the no-channel text.
    std::optional<application::RecoveryStart> start_answer;
    std::optional<application::RecoveredAccount> complete_answer;
    std::optional<application::RecoveredAccount> support_answer;
    std::map<std::string, application::RecoveryIdentity> identities;

    /// The recovery calls with their arguments, in order.
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    void enroll_windows_user_recovery(const std::string& username,
                                      const std::string& full_name,
                                      const std::string& recovery_email,
                                      const std::string& password) override
    {
        support::note_blocking_call(support::BlockingCall::NETWORK);
        if (on_enrol) {
            on_enrol();
        }
        if (channel_missing) {
            throw domain::ValueError(kNoChannelText);
        }
        enrolments.push_back({username, full_name, recovery_email, password});
    }
    application::RecoveryStart start_windows_user_recovery(const std::optional<std::string>& username,
                                                           const std::optional<std::string>& recovery_email,
                                                           bool recover_username,
                                                           bool reset_password) override
    {
        record("start user=" + username.value_or("<none>") + " email=" + recovery_email.value_or("<none>") +
               " recover_username=" + (recover_username ? "1" : "0") + " reset_password=" + (reset_password ? "1" : "0"));
        return answer(start_answer);
    }
    application::RecoveredAccount complete_windows_user_recovery(const std::string& recovery_session,
                                                                 const std::string& recovery_session_token,
                                                                 const std::string& new_password) override
    {
        record("complete session=" + recovery_session + " token=" + recovery_session_token +
               " password=" + new_password);
        return answer(complete_answer);
    }
    void update_windows_user_password(const std::string&, const std::string&) override
    {
        support::note_blocking_call(support::BlockingCall::NETWORK);
        throw domain::ValueError(kNoChannelText);
    }
    application::RecoveredAccount
    recover_windows_password_with_support(const application::SupportGrant& signed_grant,
                                          const std::string& new_password,
                                          const std::optional<std::string>& new_recovery_email) override
    {
        record("support grant=" + application::support_grant_document(signed_grant).dump() +
               " password=" + new_password + " email=" + new_recovery_email.value_or("<none>"));
        return answer(support_answer);
    }
    void clear_remembered_login() override {}
    std::optional<application::RecoveryIdentity> windows_recovery_identity(const std::string& username) const override
    {
        // The real one reads the settings table.
        support::note_blocking_call(support::BlockingCall::DATABASE);
        if (on_call) {
            on_call();
        }
        const auto found = identities.find(username);
        if (found == identities.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    bool share_technical_diagnostic(const std::string&, const std::string& code, const std::string&) override
    {
        std::lock_guard lock(m_mutex);
        diagnostics_codes.push_back(code);
        return false;
    }

private:
    void record(std::string call)
    {
        support::note_blocking_call(support::BlockingCall::NETWORK);
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        if (on_call) {
            on_call();
        }
    }

    template <typename Answer>
    static Answer answer(const std::optional<Answer>& scripted)
    {
        if (!scripted) {
            throw domain::ValueError(kNoChannelText);
        }
        return *scripted;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

/// One installation in a temporary folder, run through the real client with the real container; the start-up
/// dialogs are answered by scripted steps and the boxes by recording prompts.
class StartupFixture : public testing::Test
{
protected:
    /// Answers one modal run of a dialog: fills it and tells whether it was accepted.
    using DialogStep = std::function<bool(QDialog&)>;

    StartupFixture()
    {
        m_options.db_url = "sqlite:///" + (m_home.path() / "data" / "attendance.db").string();
        m_options.base_dir = m_home.path();
        m_options.data_dir = m_home.path() / "data";
        m_options.logs_dir = m_home.path() / "logs";
        m_options.account_recovery = &m_central;
        std::filesystem::create_directories(m_options.data_dir);
        std::filesystem::create_directories(m_options.logs_dir);
    }

    /// Queues the answer to the next dialog shown.
    void then(DialogStep step)
    {
        m_steps.push_back(std::move(step));
    }

    /// Runs the client once; `event_loop` runs in place of the event loop (the default quits at once).
    int run_client(std::function<int()> event_loop = {})
    {
        m_backend = std::make_unique<bootstrap::ContainerClientBackend>(m_options);
        ui::ClientRunHooks hooks;
        hooks.prompts = &m_prompts;
        hooks.run_dialog = [this](QDialog& dialog) {
            m_shown.push_back(dialog.windowTitle());
            if (m_steps.empty()) {
                ADD_FAILURE() << "no answer queued for " << dialog.windowTitle().toStdString();
                return false;
            }
            DialogStep step = std::move(m_steps.front());
            m_steps.pop_front();
            return step(dialog);
        };
        hooks.run_event_loop = event_loop ? std::move(event_loop) : [] {
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            return QApplication::exec();
        };
        const int code = ui::run_client(*qApp, *m_backend, hooks);
        // A run whose event loop did not turn leaves the quit of its closed window posted; it would end the next
        // test's modal loops.
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return code;
    }

    /// Types into the dialog's line edit of that object name.
    static void type_into(QDialog& dialog, const char* object_name, const QString& text)
    {
        auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(object_name));
        ASSERT_NE(edit, nullptr) << object_name;
        edit->setText(text);
    }

    RootLoggerGuard m_root_logger;
    TempDir m_home;
    FakeCentralRecovery m_central;
    RecordingUiPrompts m_prompts;
    bootstrap::DesktopBackendOptions m_options;
    std::unique_ptr<bootstrap::ContainerClientBackend> m_backend;
    std::deque<DialogStep> m_steps;
    /// The titles of the dialogs run, in order.
    QStringList m_shown;
};

} // namespace velmora::test
