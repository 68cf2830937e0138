#pragma once

// The end-to-end binary's own X server. Xvfb picks a free display itself and names it once it accepts connections
// (-displayfd), so no other server on the machine can race for the number; it never resets (-noreset: a server
// resets when its last client leaves and drops a client that is connecting at that moment, such as the next
// journey's window manager); and one connection of this process stays open for the binary's life.

#include <chrono>
#include <filesystem>
#include <string>

#include <sys/types.h>

struct xcb_connection_t;

namespace velmora::e2e {

class VirtualDisplay
{
public:
    /// Starts the server, its output going to `log_file`, and waits up to `limit` until it answers a request.
    /// Throws std::runtime_error naming what failed, with the server's output.
    VirtualDisplay(const std::filesystem::path& log_file, std::chrono::milliseconds limit);
    /// Closes the connection and stops the server.
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    /// ":N", for DISPLAY.
    const std::string& name() const
    {
        return m_name;
    }

private:
    [[noreturn]] void fail(const std::string& what);
    void stop();

    std::filesystem::path m_log_file;
    pid_t m_pid = 0;
    std::string m_name;
    xcb_connection_t* m_connection = nullptr;
};

} // namespace velmora::e2e
