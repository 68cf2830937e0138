#pragma once

namespace velmora::ui {

// The task-scope names of the backup jobs the settings centre starts; the window's backup jobs (ui/shell) show their
// progress and outcome by these names.
inline constexpr const char* kManualBackupJob = "manual-backup";
inline constexpr const char* kBackupRestoreJob = "backup-restore";

} // namespace velmora::ui
