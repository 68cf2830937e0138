/*
 * Captures call stacks of the current or another thread, turns them into names and writes them to
 * a descriptor, with separate paths for ordinary code and for a fatal-signal handler. Another
 * thread is captured by sending it a signal: its handler fills the single shared g_capture slot
 * while the requester polls for the result. prepare_stack_capture() has to succeed first,
 * otherwise only the calling thread can be captured. g_capture_busy admits one requester at a
 * time, and the signal-safe path gives up on other threads when it is taken. Thread names come
 * from a fixed lock-free table, with the kernel's own name as fallback.
 */
#include "velmora/diagnostics/stack_trace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "velmora/diagnostics/logging.h"

#ifdef VELMORA_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif

namespace velmora::diagnostics {

namespace {

constexpr int kNameBytes = 64;
constexpr int kRegistrySlots = 256;

// Fixed table readable from a signal handler: no allocation, no lock.
struct NameSlot
{
    // Zero marks a free slot, -1 one being filled, and a positive value the thread that owns the
    // name.
    std::atomic<int> tid{0};
    char name[kNameBytes] = {};
};
NameSlot g_names[kRegistrySlots];

// One capture of another thread at a time. The target claims the slot (tid -> -tid) before writing frames, so a
// late answer never writes into a capture that has moved on.
struct CaptureSlot
{
    std::atomic<int> target{0};
    // Set with release order after `frames` and `count` are written, so a requester that reads 1
    // with acquire order sees the complete stack.
    std::atomic<int> done{0};
    void* frames[kMaxStackFrames] = {};
    int count = 0;
};
CaptureSlot g_capture;
std::atomic<bool> g_capture_busy{false};
std::atomic<bool> g_capture_ready{false};
std::mutex g_prepare_mutex;

// A function and not a constant, because the C library works out SIGRTMIN at run time.
int capture_signal()
{
    return SIGRTMIN + 5;
}

int gettid_raw()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

void on_capture_signal(int)
{
    // The signal can land between a failed system call and the interrupted code's look at errno,
    // so the handler must leave errno as it found it.
    const int saved_errno = errno;
    const int self = gettid_raw();
    int expected = self;
    if (g_capture.target.compare_exchange_strong(expected, -self)) {
        g_capture.count = ::backtrace(g_capture.frames, kMaxStackFrames);
        g_capture.done.store(1, std::memory_order_release);
    }
    errno = saved_errno;
}

void sleep_millis(long millis)
{
    // The nanosecond field must stay below one second, so `millis` has to be under 1000. A signal
    // can cut the sleep short, which makes the waits built on it approximate.
    timespec pause{0, millis * 1'000'000L};
    ::nanosleep(&pause, nullptr);
}

// Signal-safe output helpers.
void put(int fd, const char* text, std::size_t length)
{
    // write() may accept only part of the text, so the loop goes on from where it stopped. An
    // error other than EINTR drops the rest, since a crash path has nowhere to report it.
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void put(int fd, const char* text)
{
    put(fd, text, std::strlen(text));
}

void put_number(int fd, long value)
{
    char digits[24];
    int at = sizeof digits;
    const bool negative = value < 0;
    unsigned long magnitude = negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
    // Digits are filled from the end of the buffer backwards: -45 stores '5', then '4', then the
    // sign, and the text starts at `at`. The do-while makes zero print as "0".
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 && at > 1);
    if (negative) {
        digits[--at] = '-';
    }
    put(fd, digits + at, sizeof digits - static_cast<std::size_t>(at));
}

// Name of a thread into `out` without allocating: the registry first, then /proc's comm.
void thread_name_into(int tid, char* out, std::size_t size)
{
    // The result stays empty when the thread has no table entry and its /proc file cannot be read,
    // for example because it has just ended.
    out[0] = '\0';
    for (auto& slot : g_names) {
        if (slot.tid.load(std::memory_order_acquire) == tid) {
            std::strncpy(out, slot.name, size - 1);
            out[size - 1] = '\0';
            return;
        }
    }
    // The path is assembled by hand because this also runs inside a signal handler: thread 4321
    // gives "/proc/self/task/4321/comm".
    char path[64] = "/proc/self/task/";
    char digits[24];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    int value = tid;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && at > 0);
    std::strcat(path, digits + at);
    std::strcat(path, "/comm");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    const ssize_t got = ::read(fd, out, size - 1);
    ::close(fd);
    if (got <= 0) {
        out[0] = '\0';
        return;
    }
    out[got] = '\0';
    if (char* newline = std::strchr(out, '\n')) {
        *newline = '\0';
    }
}

// Matches the record layout that getdents64 returns on 64-bit Linux, so the fields must keep their
// order and types. The name runs on past its declared single byte, up to d_reclen.
struct LinuxDirent
{
    unsigned long d_ino;
    long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Thread ids of the process without allocating; returns how many were stored.
int list_thread_ids(int* out, int capacity)
{
    // The directory is read with raw system calls because opendir() allocates, which could
    // deadlock if the signal interrupted malloc.
    const int fd = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    int stored = 0;
    alignas(8) char buffer[4096];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (long offset = 0; offset < got;) {
            auto* entry = reinterpret_cast<LinuxDirent*>(buffer + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] < '0' || name[0] > '9') {
                continue;
            }
            int tid = 0;
            for (const char* c = name; *c >= '0' && *c <= '9'; ++c) {
                tid = tid * 10 + (*c - '0');
            }
            // Once `out` is full, further ids are read but dropped, so a process with more threads
            // than `capacity` gets a partial list.
            if (stored < capacity) {
                out[stored++] = tid;
            }
        }
    }
    ::close(fd);
    order_thread_ids(out, stored, static_cast<int>(::getpid()));
    return stored;
}

} // namespace

void order_thread_ids(int* ids, int count, int main_id)
{
    // Ids wrap around, so a thread started later can hold a smaller id than the main thread.
    std::sort(ids, ids + count);
    // The main thread moves to the front while the others keep their ascending order: with main id
    // 950, {7, 950, 1000} becomes {950, 7, 1000}. If the id is not in the list, the sorted order
    // stands.
    int* main_entry = std::find(ids, ids + count, main_id);
    if (main_entry != ids + count) {
        std::rotate(ids, main_entry, main_entry + 1);
    }
}

namespace {

// Signal-safe capture of another thread, with a bounded wait.
bool capture_other(int tid, RawStack& out, long wait_millis)
{
    // The default action of a real-time signal ends the process, so nothing may be sent before the
    // handler is installed. The caller must also hold g_capture_busy, because the slot serves a
    // single request.
    if (!g_capture_ready.load()) {
        return false;
    }
    // The old result is cleared before the target is stored, since the target is what allows the
    // handler to write.
    g_capture.done.store(0);
    g_capture.count = 0;
    g_capture.target.store(tid);
    // tgkill fails when the thread has already ended. The slot is then closed again, as no answer
    // will come.
    if (::syscall(SYS_tgkill, ::getpid(), tid, capture_signal()) != 0) {
        g_capture.target.store(0);
        return false;
    }
    for (long waited = 0; waited < wait_millis; ++waited) {
        if (g_capture.done.load(std::memory_order_acquire) != 0) {
            break;
        }
        sleep_millis(1);
    }
    int expected = tid;
    // Taking the target back and the handler's claim are the same kind of atomic swap from `tid`,
    // so exactly one side wins. If this one fails, the handler has already changed the value to
    // -tid and owns the frames.
    if (g_capture.target.compare_exchange_strong(expected, 0)) {
        return false; // never answered; a late answer now finds no target
    }
    // Claimed: the thread is writing its frames; give it a moment more.
    for (long waited = 0; waited < 200 && g_capture.done.load(std::memory_order_acquire) == 0; ++waited) {
        sleep_millis(1);
    }
    if (g_capture.done.load(std::memory_order_acquire) == 0) {
        return false;
    }
    out.count = std::min(g_capture.count, kMaxStackFrames);
    std::memcpy(out.frames, g_capture.frames, sizeof(void*) * static_cast<std::size_t>(out.count));
    g_capture.target.store(0);
    return true;
}

void write_thread_header(int fd, bool current, int tid)
{
    char name[kNameBytes];
    thread_name_into(tid, name, sizeof name);
    // Any code may name a thread; a control character must not break the crash log's lines.
    for (char* c = name; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) {
            *c = '?';
        }
    }
    put(fd, current ? "\nCurrent thread " : "\nThread ");
    put_number(fd, tid);
    put(fd, " (");
    put(fd, name[0] != '\0' ? name : "unnamed");
    put(fd, ", most recent call first):\n");
}

void write_frames(int fd, const RawStack& stack)
{
    // backtrace_symbols_fd() writes straight to the descriptor, whereas backtrace_symbols() would
    // allocate its result.
    if (stack.count > 0) {
        ::backtrace_symbols_fd(const_cast<void* const*>(stack.frames), stack.count, fd);
    } else {
        put(fd, "  <no frames>\n");
    }
}

std::string demangle(const char* name)
{
    if (name == nullptr || *name == '\0') {
        return {};
    }
    int status = 0;
    // The demangler returns a malloc'ed buffer that has to be freed here. Plain C names fail to
    // demangle and are returned unchanged.
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && plain != nullptr) {
        std::string result = bare_function_name(plain);
        std::free(plain);
        return result;
    }
    std::free(plain);
    return name;
}

#ifdef VELMORA_HAVE_LIBBACKTRACE
backtrace_state* unwinder_state()
{
    // Created once on first use and kept for the life of the process, because building it is
    // costly and the library has no call to free it. The 1 asks for a state that several threads
    // may use together.
    static backtrace_state* state = backtrace_create_state(
        nullptr, 1, [](void*, const char*, int) {}, nullptr);
    return state;
}
#endif

} // namespace

void write_signal_safe(int fd, const char* text)
{
    put(fd, text);
}

void write_number_signal_safe(int fd, long value)
{
    put_number(fd, value);
}

void set_current_thread_name(std::string_view name)
{
    const int tid = gettid_raw();
    char kernel_name[16] = {};
    // Linux limits a thread name to 15 characters plus the terminator. The table keeps up to 63,
    // which is why lookups try it first.
    std::memcpy(kernel_name, name.data(), std::min<std::size_t>(name.size(), 15));
    ::pthread_setname_np(::pthread_self(), kernel_name);
    // Older entries of this thread go first, so a rename leaves no second slot with the outdated
    // name. If the table is full afterwards, only the shortened kernel name remains.
    for (auto& slot : g_names) {
        if (slot.tid.load() == tid) {
            slot.tid.store(0);
        }
    }
    for (auto& slot : g_names) {
        int expected = 0;
        // Reserve with a value no thread has, fill, then publish.
        if (slot.tid.compare_exchange_strong(expected, -1)) {
            std::memset(slot.name, 0, sizeof slot.name);
            std::memcpy(slot.name, name.data(), std::min<std::size_t>(name.size(), kNameBytes - 1));
            slot.tid.store(tid, std::memory_order_release);
            return;
        }
    }
}

void forget_current_thread_name()
{
    // The kernel reuses thread ids, so an entry left behind could give this name to an unrelated
    // later thread.
    const int tid = gettid_raw();
    for (auto& slot : g_names) {
        if (slot.tid.load() == tid) {
            slot.tid.store(0);
        }
    }
}

std::string current_thread_name()
{
    char name[kNameBytes];
    thread_name_into(gettid_raw(), name, sizeof name);
    return name;
}

int current_thread_id()
{
    return gettid_raw();
}

std::vector<ThreadInfo> live_threads()
{
    int ids[1024];
    const int count = list_thread_ids(ids, 1024);
    std::vector<ThreadInfo> threads;
    threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        char name[kNameBytes];
        // A thread may end after it was listed. It still gets an entry, with an empty name if the
        // lookup finds nothing.
        thread_name_into(ids[i], name, sizeof name);
        threads.push_back({ids[i], name});
    }
    return threads;
}

void prepare_stack_capture()
{
    std::lock_guard lock(g_prepare_mutex);
    if (g_capture_ready.load()) {
        return;
    }
    // The first backtrace() loads the unwinder library, which is not signal-safe; do it now.
    void* warm[2];
    ::backtrace(warm, 2);
    struct sigaction action
    {
    };
    action.sa_handler = &on_capture_signal;
    sigemptyset(&action.sa_mask);
    // Lets many blocking system calls in the captured thread resume after the handler instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    // The ready flag follows the installation, so no requester can send the signal while it still
    // has its default action.
    if (::sigaction(capture_signal(), &action, nullptr) == 0) {
        g_capture_ready.store(true);
    }
}

// Kept out of line: the caller's frame is the one this function returns to.
[[gnu::noinline]] RawStack capture_current_stack(int skip)
{
    RawStack stack;
    // The extra 16 entries leave room for the frames cut off at the top, so a deep stack can still
    // fill kMaxStackFrames.
    void* frames[kMaxStackFrames + 16];
    const int count = ::backtrace(frames, kMaxStackFrames + 16);
    // The caller's frame is found by its return address, not counted: an interposed backtrace (a sanitizer's
    // interceptor) puts frames of its own above this function's.
    const void* const caller = __builtin_extract_return_addr(__builtin_return_address(0));
    // Fallback for when the return address is not found: entry 0 is taken as this function, so
    // `skip` callers are dropped after it.
    int first = std::min(count, skip + 1);
    for (int i = 0; i < count; ++i) {
        if (frames[i] == caller) {
            // With skip 1 and the caller at index 1, the result starts at index 2, the caller's
            // own caller. One interposed frame moves both by one.
            first = std::min(count, i + skip);
            break;
        }
    }
    stack.count = std::min(count - first, kMaxStackFrames);
    std::copy(frames + first, frames + first + stack.count, stack.frames);
    return stack;
}

std::optional<RawStack> capture_thread_stack(int tid)
{
    if (tid == gettid_raw()) {
        return capture_current_stack(1);
    }
    bool expected = false;
    while (!g_capture_busy.compare_exchange_weak(expected, true)) {
        // A failed exchange overwrites `expected` with the value it saw, so it must be reset or
        // the next try would succeed against a taken flag.
        expected = false;
        sleep_millis(1);
    }
    RawStack stack;
    const bool captured = capture_other(tid, stack, 250);
    g_capture_busy.store(false);
    if (!captured) {
        return std::nullopt;
    }
    return stack;
}

std::vector<StackFrame> symbolize(const RawStack& stack)
{
    std::vector<StackFrame> frames;
    frames.reserve(static_cast<std::size_t>(stack.count));
    for (int i = 0; i < stack.count; ++i) {
        // Return addresses point after the call; look up the call itself.
        const auto pc = reinterpret_cast<std::uintptr_t>(stack.frames[i]) - 1;
        StackFrame frame;
#ifdef VELMORA_HAVE_LIBBACKTRACE
        if (auto* state = unwinder_state()) {
            backtrace_pcinfo(
                state,
                pc,
                [](void* data, std::uintptr_t, const char* file, int line, const char* function) {
                    auto* out = static_cast<StackFrame*>(data);
                    if (file != nullptr) {
                        out->file = std::filesystem::path(file).filename().string();
                        out->line = line;
                    }
                    if (function != nullptr) {
                        out->function = demangle(function);
                    }
                    return 1; // the innermost inlined frame is enough
                },
                [](void*, const char*, int) {},
                &frame);
        }
#endif
        // dladdr() fills only what is still absent. It knows the loaded module and its dynamic
        // symbols but no source lines, so `file` becomes the name of the executable or library.
        if (frame.file.empty() || frame.function.empty()) {
            Dl_info info{};
            if (::dladdr(reinterpret_cast<void*>(pc), &info) != 0) {
                if (frame.file.empty() && info.dli_fname != nullptr) {
                    frame.file = std::filesystem::path(info.dli_fname).filename().string();
                }
                if (frame.function.empty()) {
                    frame.function = demangle(info.dli_sname);
                }
            }
        }
        if (frame.file.empty()) {
            frame.file = "?";
        }
        if (frame.function.empty()) {
            frame.function = "?";
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::string format_frame(const StackFrame& frame)
{
    return frame.file + ":" + frame.function + ":" + std::to_string(frame.line);
}

void write_all_thread_stacks_signal_safe(int fd)
{
    const int self = gettid_raw();
    void* frames[kMaxStackFrames];
    RawStack current;
    // The faulting thread's own stack is taken directly and written first, so it is in the log
    // even if the work on other threads fails or hangs.
    current.count = ::backtrace(frames, kMaxStackFrames);
    std::memcpy(current.frames, frames, sizeof(void*) * static_cast<std::size_t>(current.count));
    write_thread_header(fd, true, self);
    write_frames(fd, current);

    // Another thread may hold the capture slot; the faulting stack above is what matters most.
    bool expected = false;
    // One attempt without waiting: the interrupted thread may itself be the holder, and then the
    // flag would never be released.
    if (!g_capture_busy.compare_exchange_strong(expected, true)) {
        return;
    }
    int ids[512];
    const int count = list_thread_ids(ids, 512);
    for (int i = 0; i < count; ++i) {
        if (ids[i] == self) {
            continue;
        }
        write_thread_header(fd, false, ids[i]);
        RawStack other;
        // A shorter wait than the 250 of ordinary captures, because a crashing process may have
        // many threads that do not answer.
        if (capture_other(ids[i], other, 50)) {
            write_frames(fd, other);
        } else {
            put(fd, "  <stack not available>\n");
        }
    }
    g_capture_busy.store(false);
}

std::vector<std::pair<ThreadInfo, std::optional<RawStack>>> write_all_thread_stacks(int fd)
{
    std::vector<std::pair<ThreadInfo, std::optional<RawStack>>> result;
    const int self = gettid_raw();
    for (const auto& thread : live_threads()) {
        std::optional<RawStack> stack = capture_thread_stack(thread.tid);
        if (thread.tid == self && stack) {
            // The stack from capture_thread_stack() begins in this function. Capturing again from
            // here with skip 1 makes it begin at the caller.
            stack = capture_current_stack(1);
        }
        // A negative descriptor skips the writing, and the stacks are still collected and
        // returned.
        if (fd >= 0) {
            write_thread_header(fd, thread.tid == self, thread.tid);
            if (stack) {
                write_frames(fd, *stack);
            } else {
                put(fd, "  <stack not available>\n");
            }
        }
        result.emplace_back(thread, stack);
    }
    return result;
}

} // namespace velmora::diagnostics
