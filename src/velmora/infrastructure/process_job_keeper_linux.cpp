#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "velmora/domain/errors.h"
#include "velmora/infrastructure/process_job_keeper.h"
#include "velmora/support/posix_process.h"

namespace velmora::infrastructure::detail {
namespace {

namespace fs = std::filesystem;

constexpr int kKeeperSocket = 3;

/// What the owner sends with each pidfd.
struct AssignMessage
{
    std::int32_t pid;
    std::int32_t leads_group;
};

int pidfd_signal(int pidfd, int signal_number)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0));
}

std::string error_text(int error)
{
    return std::strerror(error);
}

// --- The keeper: a fork of a threaded process, so nothing but system calls from here on. ---

void close_descriptors_from(int first)
{
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) {
        return;
    }
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? std::min<rlim_t>(limit.rlim_cur, 65536)
                            : 65536;
    for (rlim_t fd = static_cast<rlim_t>(first); fd < last; ++fd) {
        ::close(static_cast<int>(fd));
    }
}

void reply(bool accepted)
{
    const char answer = accepted ? 1 : 0;
    while (::send(kKeeperSocket, &answer, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// Receives one pidfd; false at the end of the socket (the job closed, or its owner died).
bool receive(int& pidfd, AssignMessage& message)
{
    iovec data{&message, sizeof message};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got = 0;
    do {
        got = ::recvmsg(kKeeperSocket, &header, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return false;
    }
    pidfd = -1;
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part != nullptr; part = CMSG_NXTHDR(&header, part)) {
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_RIGHTS) {
            std::memcpy(&pidfd, CMSG_DATA(part), sizeof pidfd);
        }
    }
    if (got != static_cast<ssize_t>(sizeof message) && pidfd >= 0) {
        ::close(pidfd);
        pidfd = -1;
    }
    return true;
}

[[noreturn]] void run_keeper(int socket_fd, const char* kill_file, const char* folder)
{
    support::reset_child_signals();
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The keeper ends when the owner's end of its socket closes, not by the signals aimed at the owner's terminal.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
        ::sigaction(signal_number, &ignore, nullptr);
    }
    ::setpgid(0, 0);
    ::prctl(PR_SET_NAME, "velmora-job");
    // Only its own socket stays open: a keeper holding another job's socket would keep that job alive.
    if (socket_fd != kKeeperSocket) {
        ::dup2(socket_fd, kKeeperSocket);
    }
    close_descriptors_from(kKeeperSocket + 1);
    const int null_device = ::open("/dev/null", O_RDWR);
    for (int standard = 0; standard <= 2 && null_device >= 0; ++standard) {
        ::dup2(null_device, standard);
    }
    if (null_device > 2 && null_device != kKeeperSocket) {
        ::close(null_device);
    }

    int pidfds[kMaxAssignedProcesses];
    AssignMessage members[kMaxAssignedProcesses];
    int count = 0;
    int pidfd = -1;
    AssignMessage message{};
    while (receive(pidfd, message)) {
        if (pidfd < 0) {
            reply(false);
            continue;
        }
        if (count == kMaxAssignedProcesses) {
            // Ended processes make room.
            int kept = 0;
            for (int i = 0; i < count; ++i) {
                if (pidfd_signal(pidfds[i], 0) != 0 && errno == ESRCH) {
                    ::close(pidfds[i]);
                } else {
                    pidfds[kept] = pidfds[i];
                    members[kept] = members[i];
                    ++kept;
                }
            }
            count = kept;
        }
        if (count == kMaxAssignedProcesses) {
            ::close(pidfd);
            reply(false);
            continue;
        }
        pidfds[count] = pidfd;
        members[count] = message;
        ++count;
        reply(true);
    }

    if (kill_file != nullptr) {
        const int fd = ::open(kill_file, O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)!::write(fd, "1", 1);
            ::close(fd);
        }
    }
    for (int i = 0; i < count; ++i) {
        // While the leader lives its id names its own group and no other; it is asked again now, since a leader may
        // have left its group since it was assigned. A value of 1 or less would name every process kill may reach.
        const pid_t leader = members[i].pid;
        if (members[i].leads_group != 0 && leader > 1 && pidfd_signal(pidfds[i], 0) == 0 &&
            ::getpgid(leader) == leader) {
            ::kill(-leader, SIGKILL);
        }
        pidfd_signal(pidfds[i], SIGKILL);
        ::close(pidfds[i]);
    }
    if (folder != nullptr) {
        // Busy until the killed processes have left it; a few seconds at most.
        const timespec pause{0, 10'000'000};
        for (int attempt = 0; attempt < 300; ++attempt) {
            if (::rmdir(folder) == 0 || errno != EBUSY) {
                break;
            }
            ::nanosleep(&pause, nullptr);
        }
    }
    ::_exit(0);
}

// --- The owner's side. ---

/// This process's cgroup v2 folder, when the unified hierarchy is mounted.
std::optional<fs::path> own_cgroup_folder()
{
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    std::optional<std::string> relative;
    while (std::getline(groups, line)) {
        if (line.rfind("0::", 0) == 0) {
            relative = line.substr(3);
        }
    }
    if (!relative || relative->empty() || relative->front() != '/') {
        return std::nullopt;
    }
    std::ifstream mounts("/proc/self/mountinfo");
    while (std::getline(mounts, line)) {
        const auto separator = line.find(" - ");
        if (separator == std::string::npos || line.compare(separator + 3, 8, "cgroup2 ") != 0) {
            continue;
        }
        std::istringstream fields(line.substr(0, separator));
        std::string id, parent, device, root, mount_point;
        if (fields >> id >> parent >> device >> root >> mount_point && root == "/") {
            return fs::path(mount_point) / relative->substr(1);
        }
    }
    return std::nullopt;
}

/// A fresh cgroup beside this process, when this process may make one that offers cgroup.kill.
std::optional<fs::path> make_job_cgroup()
{
    static std::atomic<unsigned> s_counter{0};
    const auto own = own_cgroup_folder();
    if (!own) {
        return std::nullopt;
    }
    const fs::path folder =
        *own / ("velmora-job-" + std::to_string(::getpid()) + "-" + std::to_string(s_counter.fetch_add(1)));
    if (::mkdir(folder.c_str(), 0755) != 0) {
        return std::nullopt;
    }
    if (::access((folder / "cgroup.kill").c_str(), W_OK) != 0 ||
        ::access((folder / "cgroup.procs").c_str(), W_OK) != 0) {
        ::rmdir(folder.c_str());
        return std::nullopt;
    }
    return folder;
}

bool move_into_cgroup(const fs::path& folder, pid_t pid)
{
    const int fd = ::open((folder / "cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), pid).ptr;
    const auto length = static_cast<std::size_t>(end - digits.data());
    const bool moved = ::write(fd, digits.data(), length) == static_cast<ssize_t>(length);
    ::close(fd);
    return moved;
}

/// The parent of `pid` from /proc; none when the process is gone or its entry cannot be read.
std::optional<pid_t> parent_of(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (status && std::getline(status, line)) {
        if (line.rfind("PPid:", 0) == 0) {
            std::istringstream value(line.substr(5));
            long parent = 0;
            if (value >> parent && parent >= 0 && parent <= INT_MAX) {
                return static_cast<pid_t>(parent);
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

/// Whether `pid` is a child of this process, or a child of one of its children, and so on.
bool descends_from_this_process(pid_t pid)
{
    const pid_t self = ::getpid();
    pid_t current = pid;
    // A chain longer than this is no process tree this program started.
    for (int step = 0; step < 4096 && current > 1; ++step) {
        const auto parent = parent_of(current);
        if (!parent) {
            return false;
        }
        if (*parent == self) {
            return true;
        }
        current = *parent;
    }
    return false;
}

/// A job holds only processes of this process's own tree: ending another one (init, a sibling, the caller's own
/// parent) or the group it leads would reach far beyond the job.
void require_descendant(pid_t pid)
{
    if (pid <= 1 || pid == ::getpid() || !descends_from_this_process(pid)) {
        throw domain::OsError("El proceso con el identificador " + std::to_string(pid) +
                              " no desciende de este proceso");
    }
}

/// The process a pidfd names, read from the descriptor's fdinfo ("Pid:" line, -1 once the process was reaped).
pid_t pid_of_handle(NativeProcessHandle handle)
{
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(handle));
    std::string line;
    while (info && std::getline(info, line)) {
        if (line.rfind("Pid:", 0) == 0) {
            std::istringstream value(line.substr(4));
            long pid = 0;
            if (value >> pid && pid > 0 && pid <= INT_MAX) {
                return static_cast<pid_t>(pid);
            }
            throw domain::OsError("El proceso del handle ya terminó");
        }
    }
    throw domain::OsError("El handle no corresponde a un proceso");
}

} // namespace

int open_process_handle(std::int64_t pid)
{
    const std::string missing = "No existe un proceso con el identificador " + std::to_string(pid);
    if (pid <= 0 || pid > INT_MAX) {
        throw domain::OsError(missing);
    }
    if (pid == 1) {
        require_descendant(1);
    }
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U));
    if (fd < 0) {
        if (errno == ESRCH) {
            throw domain::OsError(missing);
        }
        throw domain::OsError("pidfd_open(" + std::to_string(pid) + "): " + error_text(errno));
    }
    // pidfd_open gives close-on-exec descriptors already.
    return fd;
}

AssignedProcesses::AssignedProcesses(JobContainment containment)
    : m_containment(containment)
{}

AssignedProcesses::~AssignedProcesses()
{
    end_all();
}

void AssignedProcesses::start_keeper()
{
    std::optional<fs::path> cgroup;
    if (m_containment == JobContainment::CGROUP_WHEN_WRITABLE) {
        cgroup = make_job_cgroup();
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        const int error = errno;
        if (cgroup) {
            ::rmdir(cgroup->c_str());
        }
        throw domain::OsError("No se pudo preparar el Job Object: " + error_text(error));
    }
    // Built before the fork: the keeper may not allocate.
    const std::string kill_file = cgroup ? (*cgroup / "cgroup.kill").string() : std::string();
    const std::string folder = cgroup ? cgroup->string() : std::string();
    const pid_t keeper = ::fork();
    if (keeper < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        if (cgroup) {
            ::rmdir(cgroup->c_str());
        }
        throw domain::OsError("No se pudo preparar el Job Object: " + error_text(error));
    }
    if (keeper == 0) {
        run_keeper(ends[1], cgroup ? kill_file.c_str() : nullptr, cgroup ? folder.c_str() : nullptr);
    }
    ::close(ends[1]);
    m_socket = ends[0];
    m_keeper = keeper;
    m_cgroup = std::move(cgroup);
    m_all_in_cgroup = m_cgroup.has_value();
}

void AssignedProcesses::assign(NativeProcessHandle handle)
{
    const pid_t pid = pid_of_handle(handle);
    require_descendant(pid);
    // The tree was read by id: the process the handle names must still be the one that id named then.
    if (pidfd_signal(handle, 0) != 0 && errno == ESRCH) {
        throw domain::OsError("El proceso del handle ya terminó");
    }
    std::lock_guard lock(m_mutex);
    if (m_keeper < 0) {
        start_keeper();
    }
    if (m_cgroup && !move_into_cgroup(*m_cgroup, pid)) {
        // Still held by its pidfd; only what it starts later escapes.
        m_all_in_cgroup = false;
    }
    // Only a group the process leads itself, never the one this process is in (a child may lead it after this
    // process joined it).
    const pid_t group = ::getpgid(pid);
    AssignMessage message{pid, group == pid && group != ::getpgrp() ? 1 : 0};
    iovec data{&message, sizeof message};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    cmsghdr* part = CMSG_FIRSTHDR(&header);
    part->cmsg_level = SOL_SOCKET;
    part->cmsg_type = SCM_RIGHTS;
    part->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(part), &handle, sizeof handle);
    ssize_t sent = 0;
    do {
        sent = ::sendmsg(m_socket, &header, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    char answer = 0;
    ssize_t got = 0;
    if (sent == static_cast<ssize_t>(sizeof message)) {
        do {
            got = ::recv(m_socket, &answer, 1, 0);
        } while (got < 0 && errno == EINTR);
    }
    if (got != 1) {
        throw domain::OsError("El Job Object dejó de responder");
    }
    if (answer != 1) {
        throw domain::OsError("El Job Object no admite más procesos");
    }
}

bool AssignedProcesses::has_cgroup() const
{
    std::lock_guard lock(m_mutex);
    return m_all_in_cgroup;
}

void AssignedProcesses::end_all() noexcept
{
    std::lock_guard lock(m_mutex);
    if (m_socket < 0) {
        return;
    }
    // Every copy of the socket sees its end, even one a forked child still holds.
    ::shutdown(m_socket, SHUT_RDWR);
    ::close(m_socket);
    m_socket = -1;
    int status = 0;
    while (::waitpid(m_keeper, &status, 0) < 0 && errno == EINTR) {
    }
    m_keeper = -1;
}

void AssignedProcesses::detach() noexcept
{
    std::lock_guard lock(m_mutex);
    // The socket stays open until this process ends; then the keeper ends the processes and leaves.
    m_socket = -1;
    m_keeper = -1;
}

} // namespace velmora::infrastructure::detail
