#pragma once

#include <functional>
#include <optional>

#include <QVariant>
#include <QWidget>

#include "velmora/ui/settings/settings_centre_callbacks.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace velmora::ui {

/// The settings centre's "Copias de seguridad" page: the schedule, the folder, the last copy, a copy made now and a
/// restore. Open to everybody; it takes no part in the centre's change tracking.
class SettingsBackupsPage : public QWidget
{
    Q_OBJECT

public:
    /// Uses the two backup actions, the folder chooser and the prompts.
    SettingsBackupsPage(const BackupPageValues& values,
                        const AppearanceDialogCallbacks& callbacks,
                        UiPrompts& prompts,
                        QWidget* parent = nullptr);

    BackupPagePayload backup_settings_payload() const;

    // The actions, as their buttons run them.
    void backup_now();
    void restore_backup();
    void choose_backup_directory();

    static int backup_hours_to_minutes(const QVariant& hours);
    static double minutes_to_backup_hours(int minutes);

    QCheckBox* backup_enabled_box() const
    {
        return m_enabled;
    }
    QCheckBox* backup_multi_box() const
    {
        return m_multi;
    }
    QDoubleSpinBox* backup_frequency() const
    {
        return m_frequency;
    }
    QTimeEdit* backup_time() const
    {
        return m_time;
    }
    QLineEdit* backup_folder() const
    {
        return m_folder;
    }
    QLabel* backup_status() const
    {
        return m_status;
    }

private:
    void build();
    void load_backup_values(const BackupPageValues& values);
    void sync_backup_controls_state();
    void on_backup_multi_toggled(bool checked);

    std::function<void(const BackupPagePayload&, Reply<QString>, FailureReply)> m_backup_now;
    std::function<void(Reply<std::optional<QString>>, FailureReply)> m_restore;
    std::function<std::optional<QString>(QWidget*, const QString&)> m_choose_directory;
    UiPrompts& m_prompts;
    bool m_guard = false;
    int m_last_multi_interval = 60;

    QCheckBox* m_enabled = nullptr;
    QLabel* m_time_label = nullptr;
    QTimeEdit* m_time = nullptr;
    QCheckBox* m_multi = nullptr;
    QLabel* m_frequency_label = nullptr;
    QDoubleSpinBox* m_frequency = nullptr;
    QLineEdit* m_folder = nullptr;
    QCheckBox* m_overwrite = nullptr;
    QPushButton* m_browse_button = nullptr;
    QPushButton* m_backup_now_button = nullptr;
    QPushButton* m_restore_button = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace velmora::ui
