#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "velmora/domain/permission_catalogue.h"
#include "velmora/ui/foundation/dialog_runner.h"
#include "velmora/ui/settings/appearance_dialog.h"
#include "velmora/ui/settings/settings_centre_backups.h"
#include "velmora/ui/settings/settings_centre_host.h"

namespace velmora::ui {

class ServiceJobs;
class UiPrompts;

struct SettingsCentreOptions
{
    /// The window's boxes; the real ones when null.
    UiPrompts* prompts = nullptr;
    /// Runs the settings centre, the development clock and their child dialogs; `exec_dialog` when empty.
    DialogRunner run_dialog;
    /// The scheduled-backup check, run after the development clock moved.
    std::function<void()> run_scheduled_backup_check;
    /// The QR station's settings group and its return; the window's QR station page when empty (none without one).
    std::function<QWidget*()> take_station_settings_widget;
    std::function<void(QWidget*)> restore_station_settings_widget;
    /// Ends the kiosk worker before a restore and calls back once none runs; the window's QR station page when empty.
    std::function<void(std::function<void()>)> stop_kiosk_worker;
    /// The folder chooser of the backup page; the platform's when empty.
    std::function<std::optional<QString>(QWidget*, const QString&)> choose_directory;
    /// The permission catalogue, read in the opening job; the account service's when empty.
    std::function<std::vector<domain::PermissionDefinition>()> permission_definitions;
};

class SettingsCentreBridge;

/// Points the window's gear button and development clock at the settings centre that `attach` builds once the window
/// exists (the window needs its actions first).
class SettingsCentreHook
{
public:
    SettingsCentreHook();
    /// The gear button's and the development clock's actions; they do nothing until a bridge is attached.
    std::function<void()> settings_centre_opener() const;
    std::function<void()> dev_clock_opener() const;
    /// Builds the bridge, a child of the host's window.
    SettingsCentreBridge& attach(std::unique_ptr<SettingsCentreHost> host, SettingsCentreOptions options) const;

private:
    std::shared_ptr<QPointer<SettingsCentreBridge>> m_bridge;
};

/// The window's side of the settings centre and the development clock: it reads the opening values, wires every
/// loader and action of the centre to the services (each in a job of the window's task scope, the result applied on
/// the UI thread) and stores the final payload, each part only under its permission. A child of the host's window.
class SettingsCentreBridge : public QObject
{
    Q_OBJECT

public:
    explicit SettingsCentreBridge(std::unique_ptr<SettingsCentreHost> host, SettingsCentreOptions options = {});
    ~SettingsCentreBridge() override;

    /// Reads the opening values in a job, then runs the settings centre and stores its payload after OK.
    void open_appearance_dialog();
    /// Builds the settings centre over the read values, runs it and acts on its result.
    void run_appearance_dialog(const AppearanceDialogInit& init);
    void open_dev_clock_dialog();
    void on_development_clock_changed();

    /// The callbacks the settings centre gets, each one of the operations below.
    AppearanceDialogCallbacks dialog_callbacks();
    /// The salary page's values; the failure's text on a refusal.
    void load_salary_settings(Reply<application::SalarySettings> done, FailureReply failed);
    /// Every employee, active ones first, for the salary editor; an empty list when they cannot be read.
    void load_salary_employees(Reply<std::vector<SalaryEmployee>> done);
    /// Every user profile with its rights and recovery state; an empty list when they cannot be read.
    void load_user_profiles(Reply<std::vector<ProfileRow>> done);
    void save_program_settings(const AppearancePayload& payload, DoneReply done, FailureReply failed);
    /// The backup page's actions, through `SettingsCentreBackups`.
    void run_manual_backup(const BackupPagePayload& payload, Reply<QString> done, FailureReply failed);
    void restore_backup(Reply<std::optional<QString>> done, FailureReply failed);
    void create_profile(const ProfileFormPayload& payload, DoneReply done, FailureReply failed);
    void update_profile(const ProfileFormPayload& payload, DoneReply done, FailureReply failed);
    void set_profile_password(std::int64_t user_id,
                              const QString& password,
                              const QString& recovery_email,
                              DoneReply done,
                              FailureReply failed);
    void delete_profile(std::int64_t user_id, DoneReply done, FailureReply failed);

    /// The open settings centre, or null.
    AppearanceDialog* dialog() const
    {
        return m_dialog;
    }

private:
    struct QueuedSave
    {
        AppearancePayload payload;
        DoneReply done;
        FailureReply failed;
    };
    void start_save(const AppearancePayload& payload, DoneReply done, FailureReply failed);

    std::unique_ptr<SettingsCentreHost> m_host;
    SettingsCentreOptions m_options;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;
    std::unique_ptr<ServiceJobs> m_jobs;
    std::unique_ptr<SettingsCentreBackups> m_backups;
    AppearanceDialog* m_dialog = nullptr;
    /// Saves asked for while one runs, stored in order once it has finished.
    std::deque<QueuedSave> m_queued_saves;
};

} // namespace velmora::ui
