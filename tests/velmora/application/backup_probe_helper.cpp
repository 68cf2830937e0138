// A second process holding a connection to the live database across a restore, as the kiosk worker does.
// Arguments: database, ready file, go file, result file. Writes the employee count to the ready file, waits for the go
// file, then writes the employee count and the first answer of the integrity check to the result file.
// With the database alone: opens it, reads the markings and closes it again, as a health check or a person's sqlite3
// would; the exit status is 0 when the read worked.
// With the database and a count: opens it read-only, reads the markings search hold and closes it again, that many
// times, as a person's script would; the exit status is 0 when every read worked.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "velmora/persistence/connection.h"

namespace {

std::string employees_and_integrity(velmora::persistence::Connection& connection, bool with_integrity)
{
    auto count = connection.query("SELECT count(*) FROM employees");
    count.step();
    std::string text = std::to_string(count.column_int64(0));
    if (with_integrity) {
        auto check = connection.query("PRAGMA integrity_check");
        check.step();
        text += " " + check.column_text(0);
    }
    return text;
}

void publish(const std::filesystem::path& file, const std::string& text)
{
    const std::filesystem::path temporary = file.string() + ".part";
    std::ofstream(temporary) << text;
    std::filesystem::rename(temporary, file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2) {
        velmora::persistence::Connection connection(argv[1], velmora::persistence::OpenMode::READ_WRITE);
        auto count = connection.query("SELECT count(*) FROM raw_events");
        return count.step() ? 0 : 4;
    }
    if (argc == 3) {
        const int times = std::stoi(argv[2]);
        for (int time = 0; time < times; ++time) {
            velmora::persistence::Connection connection(argv[1], velmora::persistence::OpenMode::READ_ONLY);
            auto held = connection.query("SELECT count(*) FROM raw_event_search_hold");
            if (!held.step()) {
                return 4;
            }
        }
        return 0;
    }
    if (argc != 5) {
        return 2;
    }
    velmora::persistence::Connection connection(argv[1], velmora::persistence::OpenMode::READ_WRITE);
    publish(argv[2], employees_and_integrity(connection, false));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(argv[3])) {
        if (std::chrono::steady_clock::now() > deadline) {
            return 3;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    publish(argv[4], employees_and_integrity(connection, true));
    return 0;
}
