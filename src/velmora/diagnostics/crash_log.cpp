/*
 * Keeps the crash log small and writes to it when the process dies. The signal side shares a
 * descriptor, an entered flag and the saved dispositions: enabling fills them, the handler writes
 * one record and passes the signal on, and disabling restores the dispositions. The descriptor
 * belongs to the caller, who must keep it open while the handler is enabled. Separate functions
 * trim the log and count the records that a clean exit may drop.
 */
#include "velmora/diagnostics/crash_log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <regex>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/diagnostics/diagnostic_time.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/stack_trace.h"
#include "velmora/domain/text.h"
#include "velmora/support/atomic_file.h"

namespace velmora::diagnostics {

namespace {

// A signal's position here is also its slot in g_previous_actions.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAlternateStackBytes = 64 * 1024;

std::atomic<int> g_crash_fd{-1};
std::atomic<bool> g_handler_enabled{false};
// Set by the first fatal signal, so a second fault, in another thread or inside the handler,
// writes no record of its own.
std::atomic<int> g_fatal_entered{0};
struct sigaction g_previous_actions[std::size(kFatalSignals)]{};

const char* signal_label(int signal_number)
{
    switch (signal_number) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Formats by hand because printf-style functions are not async-signal-safe. Digits go from the
// highest down at full width: with 8-byte pointers the first shift is 60, and address 0x10 is
// written as 0x0000000000000010.
void put_address(int fd, const void* address)
{
    char text[2 + 2 * sizeof(std::uintptr_t) + 1];
    auto value = reinterpret_cast<std::uintptr_t>(address);
    text[0] = '0';
    text[1] = 'x';
    for (std::size_t i = 0; i < 2 * sizeof value; ++i) {
        text[2 + i] = "0123456789abcdef"[(value >> (4 * (2 * sizeof value - 1 - i))) & 0xF];
    }
    text[sizeof text - 1] = '\0';
    write_signal_safe(fd, text);
}

std::size_t signal_index(int signal_number)
{
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        if (kFatalSignals[i] == signal_number) {
            return i;
        }
    }
    return 0;
}

// Puts the earlier disposition back before raising, or the signal would come straight back to this
// handler. An ignored signal is switched to the default action, so the process ends instead of
// carrying on after a fatal fault.
void restore_and_reraise(int signal_number)
{
    struct sigaction previous = g_previous_actions[signal_index(signal_number)];
    if (previous.sa_handler == SIG_IGN || previous.sa_handler == nullptr) {
        previous = {};
        previous.sa_handler = SIG_DFL;
        sigemptyset(&previous.sa_mask);
    }
    ::sigaction(signal_number, &previous, nullptr);
    // Blocked while this handler runs: delivered with the restored disposition as soon as we return.
    ::raise(signal_number);
}

void on_fatal_signal(int signal_number, siginfo_t* info, void*)
{
    const int saved_errno = errno;
    if (g_fatal_entered.exchange(1) == 0) {
        const int fd = g_crash_fd.load();
        if (fd >= 0) {
            // Starts the record on a line of its own even if the log ended in the middle of one.
            write_signal_safe(fd, "\n");
            // Passing data() works only because the marker views a whole string literal, which
            // ends in a null character.
            write_signal_safe(fd, kFatalRecordMarker.data());
            write_signal_safe(fd, signal_label(signal_number));
            write_signal_safe(fd, " (signal ");
            write_number_signal_safe(fd, signal_number);
            write_signal_safe(fd, ")");
            // For these two signals si_addr is the address of the failed memory access.
            if ((signal_number == SIGSEGV || signal_number == SIGBUS) && info != nullptr) {
                write_signal_safe(fd, " at address ");
                put_address(fd, info->si_addr);
            }
            write_signal_safe(fd, "\n");
            write_all_thread_stacks_signal_safe(fd);
            ::fsync(fd);
        }
    }
    restore_and_reraise(signal_number);
    errno = saved_errno;
}

struct AlternateStack
{
    std::unique_ptr<char[]> memory;

    ~AlternateStack()
    {
        // memory is set only when this thread's stack was registered here. The body runs before
        // the member is freed, so the kernel stops using the block first.
        if (memory) {
            stack_t disable{};
            disable.ss_flags = SS_DISABLE;
            ::sigaltstack(&disable, nullptr);
        }
    }
};

} // namespace

// A descriptor opened on the log before this call keeps pointing at the replaced file, so trim
// first and open for appending afterwards. The cut is by bytes and may fall inside a line.
bool trim_crash_log(const std::filesystem::path& path, std::uintmax_t keep_bytes)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        throw std::system_error(errno, std::generic_category(), "stat " + path.string());
    }
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    if (size <= keep_bytes) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    }
    std::string tail(static_cast<std::size_t>(keep_bytes), '\0');
    std::size_t filled = 0;
    // A file of 1,500,000 bytes with 1,000,000 to keep is read from offset 500,000.
    const auto start = static_cast<off_t>(size - keep_bytes);
    while (filled < tail.size()) {
        const ssize_t got = ::pread(fd, tail.data() + filled, tail.size() - filled, start + static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // An early end of file means that the log shrank after stat. It sets no errno, so EIO
            // is reported and the file stays as it was.
            const int saved = got < 0 ? errno : EIO;
            ::close(fd);
            throw std::system_error(saved, std::generic_category(), "read " + path.string());
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    support::write_file_atomically(path, tail, info.st_mode & 07777);
    return true;
}

// Two records with code 0x8001010D give 2, as letter case is ignored; one more with 0xc0000005
// gives 0, because a single other code keeps the whole text.
int recoverable_fault_discard_count(std::string_view appended)
{
    static const std::regex code_pattern("windows fatal exception: code (0x[0-9a-f]+)", std::regex::icase);
    const std::string text(appended);
    int count = 0;
    bool only_recoverable = true;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), code_pattern); it != std::sregex_iterator(); ++it) {
        ++count;
        if (domain::to_lower_ascii((*it)[1].str()) != kRecoverableFaultCode) {
            only_recoverable = false;
        }
    }
    if (count == 0 || !only_recoverable) {
        return 0;
    }
    if (text.find(kFatalRecordMarker) != std::string::npos || text.find("\n===") != std::string::npos) {
        return 0;
    }
    return count;
}

// Alternate stacks belong to one thread, so each thread that needs one must call this itself.
// Without it, a stack overflow leaves the handler no room to run. If registration fails, the block
// is freed and the thread goes on without one.
void ensure_alternate_signal_stack()
{
    thread_local AlternateStack stack;
    if (stack.memory) {
        return;
    }
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
        return; // someone else gave this thread one
    }
    auto memory = std::make_unique<char[]>(kAlternateStackBytes);
    stack_t wanted{};
    wanted.ss_sp = memory.get();
    wanted.ss_size = kAlternateStackBytes;
    if (::sigaltstack(&wanted, nullptr) == 0) {
        stack.memory = std::move(memory);
    }
}

bool enable_fatal_signal_handler(int fd)
{
    prepare_stack_capture();
    ensure_alternate_signal_stack();
    // Stored before any handler is installed, so the first signal already finds its descriptor.
    g_crash_fd.store(fd);
    g_fatal_entered.store(0);
    // A repeated call only changes the descriptor and allows a new record. Installing again would
    // save on_fatal_signal as its own previous action, and the re-raise would then never reach the
    // real one.
    if (g_handler_enabled.exchange(true)) {
        return true;
    }
    bool all_installed = true;
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        struct sigaction action
        {
        };
        action.sa_sigaction = &on_fatal_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        if (::sigaction(kFatalSignals[i], &action, &g_previous_actions[i]) != 0) {
            all_installed = false;
            g_previous_actions[i] = {};
            g_previous_actions[i].sa_handler = SIG_DFL;
        }
    }
    return all_installed;
}

void disable_fatal_signal_handler()
{
    // The exchange makes a second call, or one without an earlier enable, leave the dispositions
    // alone. They are restored before the descriptor is cleared, and the descriptor is not closed.
    if (g_handler_enabled.exchange(false)) {
        for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
            ::sigaction(kFatalSignals[i], &g_previous_actions[i], nullptr);
        }
    }
    g_crash_fd.store(-1);
}

// The cut comes before the escaping, so no escape sequence is split, though the escaped text may
// exceed 80 characters. recoverable_fault_discard_count looks for the opening newline and "===",
// so the two must change together.
std::string thread_dump_header(std::string_view reason)
{
    // The reason is the caller's text; escaped, it cannot break the header into lines of its own.
    return "\n=== " + utc_iso_now() + " " + escape_log_text(domain::cut_code_points(reason, 80)) + " ===\n";
}

} // namespace velmora::diagnostics
