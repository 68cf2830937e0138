/*
 * Checks that the live database and its companion files are recognised under any path that leads
 * to them, and that the check itself does no harm to them. The fixture takes POSIX record locks on
 * the files, which belong to the process and vanish when it closes any descriptor of the file.
 * After the path cases have run, a child process probes the locks, so a check that opened and
 * closed one of the files would be caught.
 */
#include "velmora/application/live_database_file.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "error_text.h"
#include "temp_dir.h"
#include "velmora/domain/errors.h"
#include "velmora/support/posix_file.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// The empty suffix stands for the database file itself, so one loop covers it and its two
// companions.
constexpr const char* kCompanions[] = {"", "-wal", "-shm"};

/// A live database's files with a lock of this process on each, as SQLite holds them.
class LiveDatabaseFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(m_data);
        fs::create_directories(m_other);
        for (const char* suffix : kCompanions) {
            const fs::path file = m_live.string() + suffix;
            // The temporary stream writes and closes the file before the lock is taken; closing it
            // afterwards would drop the lock.
            std::ofstream(file) << "datos";
            // Kept in the member list so the descriptor stays open for the whole test. Write
            // access is needed because a write lock requires a descriptor open for writing.
            m_locked.emplace_back(::open(file.c_str(), O_RDWR | O_CLOEXEC));
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            ASSERT_EQ(::fcntl(m_locked.back().get(), F_SETLK, &lock), 0);
        }
    }

    /// Whether this process still holds every lock, as another process sees them: closing any descriptor of a file
    /// would have dropped its lock.
    bool locks_held() const
    {
        // The question has to come from another process, since F_GETLK does not report locks held
        // by the caller. A child does not inherit record locks, so it sees the parent's as
        // conflicting. It leaves through _exit, without running the test program's exit handlers.
        const pid_t child = ::fork();
        if (child == 0) {
            for (const char* suffix : kCompanions) {
                const std::string file = m_live.string() + suffix;
                const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
                struct flock probe = {};
                probe.l_type = F_WRLCK;
                probe.l_whence = SEEK_SET;
                // F_UNLCK means nothing would block the child's lock, so the parent has lost its
                // own.
                if (fd < 0 || ::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        int status = 0;
        // A failed fork, a failed wait or a child ended by a signal also counts as locks not held.
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Declared first because the paths below are built from it. Destruction runs in reverse, so
    // the descriptors are closed before the folder object goes.
    TempDir m_temp;
    fs::path m_data = m_temp.path() / "datos";
    fs::path m_other = m_temp.path() / "elegidos";
    fs::path m_live = m_data / "attendance.db";
    std::vector<support::FileDescriptor> m_locked;
};

TEST_F(LiveDatabaseFileTest, TheDatabaseAndItsCompanionsAreKnownUnderAnyNameWithoutOpeningThem)
{
    const std::string live = m_live.string();
    fs::create_directory_symlink(m_data, m_temp.path() / "enlace");
    // A hard link has no target to follow; it can only be matched by the identity of the file.
    fs::create_hard_link(live + "-wal", m_other / "copia.db");
    fs::create_symlink(live + "-shm", m_other / "foto.png");
    // The relative target is resolved from the folder that holds the link, not from the working
    // directory.
    fs::create_symlink("../datos/attendance.db", m_other / "relativo.xlsx");
    // Leads to a journal that is not there: a write through it would create the file.
    fs::create_symlink(live + "-journal", m_other / "informe.csv");
    // These two look similar but are not the live files: the same file name in another folder, and
    // the live name with an ending that is no companion's.
    std::ofstream(m_other / "attendance.db") << "otra base";
    std::ofstream(live + ".csv") << "exportado";
    const struct
    {
        fs::path file;
        bool live;
    } cases[] = {
        {m_live, true},
        {live + "-wal", true},
        {live + "-shm", true},
        {live + "-journal", true},
        {m_data / ".." / "datos" / "attendance.db", true},
        {m_temp.path() / "enlace" / "attendance.db-shm", true},
        {m_other / "copia.db", true},
        {m_other / "foto.png", true},
        {m_other / "relativo.xlsx", true},
        {m_other / "informe.csv", true},
        {m_other / "attendance.db", false},
        {live + ".csv", false},
        {live + "-wal.csv", false},
        {m_data / "user_profiles.json", false},
        {m_data, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        EXPECT_EQ(application::is_live_database_file(c.file, m_live), c.live);
        // The refusing variant must agree with the plain answer in each case: the fixed message
        // for a live file, and no error for the rest.
        EXPECT_EQ(message_of<domain::ValueError>([&] { application::refuse_live_database_file(c.file, m_live); }),
                  c.live ? application::kLiveDatabaseFileMessage : "");
    }
    EXPECT_TRUE(application::is_live_database_file(m_other / "foto.png", m_temp.path() / "enlace" / "attendance.db"))
        << "the live database named through a link";
    EXPECT_FALSE(application::is_live_database_file(m_live, {})) << "no live database known";
    // The journal was checked by name and through a link while missing, and must not have been
    // created by that.
    EXPECT_FALSE(fs::exists(live + "-journal"));
    EXPECT_TRUE(locks_held()) << "the check opened one of the files";
}

} // namespace
} // namespace velmora::test
