// Files the user chooses over the real container: a photo, an export's target, a copy to restore. Whatever name
// leads to the live database or its log or shared memory, the program refuses it before it opens or writes anything
// there, so SQLite's locks in this process and the live data stay as they were.

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>

#include "../audit/records_workspace_fixture.h"
#include "process_probe.h"
#include "ui_recording_prompts.h"
#include "velmora/application/live_database_file.h"
#include "velmora/application/services/backups/backup_files.h"
#include "velmora/application/services/backups/backup_service.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/valuation/cycle_export.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/employees/employee_dialog.h"
#include "velmora/ui/employees/employees_tab.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCompanions[] = {"", "-wal", "-shm"};

/// Which file a name stands for, and how big it is.
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;

    bool operator==(const Identity&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Identity& identity)
{
    return out << identity.device << ":" << identity.inode << " (" << identity.size << " bytes)";
}

enum class Naming
{
    SAME_PATH,
    HARD_LINK,
    SYMBOLIC_LINK,
};

class LiveDatabaseChoiceTest : public RecordsWorkspaceFixture
{
protected:
    void TearDown() override
    {
        if (m_tab) {
            m_tab->shutdown();
            m_tab.reset();
        }
        RecordsWorkspaceFixture::TearDown();
    }

    fs::path database() const
    {
        return m_temp.path() / "attendance.db";
    }

    std::array<Identity, 3> live_files() const
    {
        std::array<Identity, 3> identities;
        for (std::size_t index = 0; index < identities.size(); ++index) {
            struct stat info = {};
            const std::string file = database().string() + kCompanions[index];
            if (::stat(file.c_str(), &info) == 0) {
                identities[index] = {info.st_dev, info.st_ino, info.st_size};
            }
        }
        return identities;
    }

    /// A name the user may pick for `file`: its own path, or a link to it in a folder of the user's; the sidecars a
    /// restore asks for are beside it.
    fs::path chosen_name(const fs::path& file, Naming naming)
    {
        fs::path name = file;
        if (naming != Naming::SAME_PATH) {
            fs::create_directories(m_temp.path() / "elegidos");
            name = m_temp.path() / "elegidos" / ("elegido-" + std::to_string(++m_names) + ".db");
            if (naming == Naming::HARD_LINK) {
                fs::create_hard_link(file, name);
            } else {
                fs::create_symlink(file, name);
            }
        }
        for (const fs::path& sidecar : {application::profiles_sidecar(name), application::settings_sidecar(name)}) {
            if (!fs::exists(sidecar)) {
                std::ofstream(sidecar) << "{}";
            }
        }
        return name;
    }

    /// The photo is chosen in the employee form the employees page opens; the refusal is the form's "Foto" box.
    std::optional<std::string> choose_as_photo(const fs::path& file)
    {
        if (!m_tab) {
            const application::Services s = services();
            ui::EmployeesTabOptions options;
            options.autoload = false;
            options.task_runner = m_runner.get();
            options.session_state = &s.session_state;
            options.prompts = &m_prompts;
            options.actor_user_id = user_id();
            options.run_employee_dialog = [this](ui::EmployeeDialog& dialog) {
                m_prompts.answer_text(QString::fromStdString(m_photo.string()));
                dialog.choose_photo_button()->click();
                EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.photo_loading(); }, kUiWaitMs));
                return static_cast<int>(QDialog::Rejected);
            };
            m_tab = std::make_unique<ui::EmployeesTab>(
                ui::EmployeesTabServices{s.employees, s.assignments, s.schedules, s.settings, s.employee_leaves},
                std::move(options));
        }
        m_photo = file;
        m_prompts.clear();
        m_tab->create_employee();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !m_tab->busy() && m_runner->active_tasks_snapshot().empty(); }, kUiWaitMs));
        const auto boxes = m_prompts.prompts_of(QStringLiteral("critical"));
        if (boxes.empty() || boxes.back().title != QStringLiteral("Foto")) {
            return std::nullopt;
        }
        return boxes.back().text.toStdString();
    }

    std::optional<std::string> refusal(const std::function<void()>& call)
    {
        try {
            blocking(call);
        } catch (const domain::ValueError& error) {
            return std::string(error.what());
        }
        return std::nullopt;
    }

    std::optional<std::string> export_markings(const fs::path& file, const char* format)
    {
        return refusal([&] { services().events.lists().export_events({}, file, format, user_id()); });
    }

    std::optional<std::string> export_results(const fs::path& file, const char* format)
    {
        application::ResultsExportRequest request;
        request.from_date = now().date;
        request.to_date = now().date;
        request.output_path = file;
        request.format = format;
        request.actor_user_id = user_id();
        return refusal([&] { services().reports.export_results(request); });
    }

    RecordingUiPrompts m_prompts;
    std::unique_ptr<ui::EmployeesTab> m_tab;
    fs::path m_photo;
    int m_names = 0;
};

TEST_F(LiveDatabaseChoiceTest, EveryChosenFileThatIsTheLiveDatabaseIsRefusedAndTheDatabaseStaysAsItWas)
{
    const std::string chosen_file_message = application::kLiveDatabaseFileMessage;
    const struct
    {
        const char* use;
        std::function<std::optional<std::string>(const fs::path&)> choose;
        std::string refusal;
    } uses[] = {
        {"photo", [&](const fs::path& file) { return choose_as_photo(file); }, chosen_file_message},
        {"markings CSV", [&](const fs::path& file) { return export_markings(file, "csv"); }, chosen_file_message},
        {"markings workbook", [&](const fs::path& file) { return export_markings(file, "xlsx"); }, chosen_file_message},
        {"results CSV", [&](const fs::path& file) { return export_results(file, "csv"); }, chosen_file_message},
        {"results workbook", [&](const fs::path& file) { return export_results(file, "xlsx"); }, chosen_file_message},
        {"restore",
         [&](const fs::path& file) {
             return refusal([&] { services().backups.restore_from_backup(file, user_id()); });
         },
         application::kBackupIsLiveDatabaseMessage},
    };
    const struct
    {
        const char* name;
        Naming naming;
    } namings[] = {
        {"same path", Naming::SAME_PATH}, {"hard link", Naming::HARD_LINK}, {"symbolic link", Naming::SYMBOLIC_LINK}};
    for (const auto& use : uses) {
        for (const auto& naming : namings) {
            for (const char* companion : kCompanions) {
                SCOPED_TRACE(std::string(use.use) + ", " + naming.name + ", attendance.db" + companion);
                const auto before = live_files();
                ASSERT_NE(before[1].size, -1) << "the live database has its log";
                const fs::path chosen = chosen_name(database().string() + companion, naming.naming);
                EXPECT_EQ(use.choose(chosen), use.refusal);
                EXPECT_EQ(live_files(), before);
            }
        }
    }
}

// The photo's case as it hurt: with this process's locks gone, another process closing the database last would take
// its log and shared memory away from under the running program.
TEST_F(LiveDatabaseChoiceTest, ChoosingTheDatabaseAsAPhotoKeepsTheLocksThatGuardItsLog)
{
    EXPECT_EQ(choose_as_photo(database()), std::string(application::kLiveDatabaseFileMessage));

    // Opens the database, reads and closes it again: without our locks it would be the last one and clean up.
    KillOnExit children;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(
            VELMORA_BACKUP_PROBE_HELPER, VELMORA_BACKUP_PROBE_HELPER, database().c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    children.add(child);
    int status = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 60000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(database().string() + "-wal")) << "another process took the live log away";
    EXPECT_TRUE(fs::exists(database().string() + "-shm")) << "another process took the shared memory away";
}

} // namespace
} // namespace velmora::test
