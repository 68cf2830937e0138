/*
 * Tests UpdateDownloadService against a fake central service that speaks TLS. A download grows in
 * a .part file in the updates folder and takes its final name once the digest matches; a leftover
 * .part file makes the next request ask for the remaining bytes. The tests set up that folder and
 * the server's answers, then check the files left behind, the Range headers sent and the progress
 * reported. Size cap, redirects, cancelling and the clean-up of older installers are covered the
 * same way, and the last test checks the file naming by itself.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "fake_central.h"
#include "process_probe.h"
#include "temp_dir.h"
#include "velmora/central_link/central_transport.h"
#include "velmora/central_link/update_download_service.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/infrastructure/http_client.h"

namespace velmora::central_link {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Progress is reported once per block of this size, so the expected percentages below follow from
// sizes given in it.
constexpr std::size_t kMiB = 1024 * 1024;
constexpr const char* kDownloading = "Descargando actualización segura";
constexpr const char* kDownloaded = "Instalador descargado y verificado";

struct Progress
{
    int value;
    std::string message;
    bool operator==(const Progress&) const = default;
};

// A type of the test's own, so catching it proves that the service lets the context's exception
// through without wrapping it.
class Cancelled : public std::runtime_error
{
public:
    Cancelled()
        : std::runtime_error("cancelada")
    {}
};

// The job's context: notes every report and cancels once told to after that many reports.
class RecordingContext final : public DownloadContext
{
public:
    void raise_if_cancelled() override
    {
        // With cancel_after at 1, the first report is stored and the next check throws. Reports
        // from earlier calls count too, unless the test clears them.
        if (cancel_after && static_cast<int>(reports.size()) >= *cancel_after) {
            throw Cancelled();
        }
    }
    void report_progress(int value, const std::string& message) override
    {
        // Checking first means that a cancelled context stores no further report.
        raise_if_cancelled();
        reports.push_back({value, message});
    }

    std::vector<Progress> reports;
    // Left empty, the context never cancels.
    std::optional<int> cancel_after;
};

// The job's context cancelled from another thread, as the cancel button does.
class CancellableContext final : public DownloadContext
{
public:
    void raise_if_cancelled() override
    {
        if (cancelled) {
            throw Cancelled();
        }
    }
    void report_progress(int, const std::string&) override
    {
        raise_if_cancelled();
    }

    // Atomic because the test sets it while the download thread is reading it.
    std::atomic<bool> cancelled{false};
};

std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Does not create the folder, so a test must create m_updates before it plants a file there.
void write_text(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    // The service may not have created its folder yet, and iterating a missing folder would throw,
    // so it counts as empty.
    if (!std::filesystem::exists(folder)) {
        return names;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes that differ from block to block, so a misplaced block changes the digest.
std::string installer_bytes(std::size_t size)
{
    std::string bytes;
    bytes.reserve(size);
    for (std::size_t index = 0; index < size; ++index) {
        // Each 4096-byte stretch is shifted by one against the stretch before: byte 0 is 0, byte 1
        // is 131 and byte 4096 is 1, because 4096 * 131 is a multiple of 256.
        bytes.push_back(static_cast<char>((index * 131 + index / 4096) & 0xFF));
    }
    return bytes;
}

test::FakeCentralOptions tls_options()
{
    test::FakeCentralOptions options;
    options.tls = true;
    return options;
}

class UpdateDownloadTest : public ::testing::Test
{
protected:
    // The client is given the fake server's own certificate authority; without it the TLS
    // handshake would be refused. This reads m_central, so that member must be declared before the
    // service.
    std::shared_ptr<infrastructure::HttpClient> make_client()
    {
        infrastructure::HttpClientOptions options;
        options.extra_ca_pem = m_central.ca_certificate_pem();
        return infrastructure::make_http_client(std::move(options));
    }

    std::filesystem::path download(const std::string& url, const std::string& digest)
    {
        return m_service.download(url, digest, m_context);
    }

    // One entry per request in the order received, with a dash for a request without Range.
    // Comparing the list therefore checks the number of requests too.
    std::vector<std::string> ranges() const
    {
        std::vector<std::string> sent;
        for (const auto& request : m_central.requests()) {
            sent.push_back(request.header("Range").value_or("-"));
        }
        return sent;
    }

    test::RunningFakeCentral m_central{tls_options()};
    test::TempDir m_dir;
    std::filesystem::path m_updates = m_dir.path() / "updates";
    UpdateDownloadService m_service{m_updates, make_client()};
    RecordingContext m_context;
    // Three full blocks and one byte, so the last write is a short one.
    std::string m_bytes = installer_bytes(3 * kMiB + 1);
    std::string m_digest = domain::sha256_hex(m_bytes);
};

TEST_F(UpdateDownloadTest, DownloadsOverTlsAndReportsProgressUntilVerified)
{
    // An installer of that name whose digest differs is fetched again and replaced.
    std::filesystem::create_directories(m_updates);
    write_text(m_updates / "Setup-0-2-58.EXE", "stale");
    const std::string url = m_central.add_download("Setup-0.2.58.EXE", m_bytes);
    // The digest is passed in upper case to show that its case does not matter.
    const auto installer = download(url, domain::to_upper_ascii(m_digest));

    // Dots inside the name turn into hyphens, while the extension keeps its dot and its case.
    EXPECT_EQ(installer, m_updates / "Setup-0-2-58.EXE");
    EXPECT_EQ(read_text(installer), m_bytes);
    EXPECT_THAT(names_in(m_updates), ElementsAre("Setup-0-2-58.EXE"));
    // After each block the share is rounded down: 1 of 3 MiB + 1 byte gives 33, then 66, then 99.
    // The last byte completes the file but still reports 99, since 100 is kept for a verified
    // installer.
    EXPECT_THAT(m_context.reports,
                ElementsAre(Progress{33, kDownloading},
                            Progress{66, kDownloading},
                            Progress{99, kDownloading},
                            Progress{99, kDownloading},
                            Progress{100, kDownloaded}));
    const auto request = m_central.last_request();
    EXPECT_EQ(request.header("User-Agent"), "Horalis/desktop");
    // The stale installer is not taken for a partial download: only a .part file leads to a Range
    // request.
    EXPECT_EQ(request.header("Range"), std::nullopt);

    // A verified installer is handed back without asking again.
    m_context.reports.clear();
    EXPECT_EQ(download(url, m_digest), installer);
    EXPECT_THAT(m_context.reports, ElementsAre(Progress{100, "Instalador verificado"}));
    EXPECT_EQ(m_central.requests().size(), 1U);
}

TEST_F(UpdateDownloadTest, ResumesAPartialFileOnlyWhenTheServerDoes)
{
    struct Case
    {
        const char* name;
        bool server_ignores_range;
        std::string partial;
        std::vector<Progress> reports;
    };
    const std::size_t kept = kMiB + 5;
    // Kept bytes count towards progress: 1 MiB + 5 bytes plus one block is 66 percent, and the
    // rest reaches 99. Without a length no share can be worked out, so the second case reports
    // nothing until the end.
    const Case cases[] = {
        {"206 appends to the partial file",
         false,
         m_bytes.substr(0, kept),
         {{66, kDownloading}, {99, kDownloading}, {100, kDownloaded}}},
        // Garbage in the partial file proves it was truncated; a chunked answer carries no length.
        {"200 starts over", true, std::string(kept, 'g'), {{100, kDownloaded}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The installer of the previous case would be found valid and returned without a request,
        // so each case begins with an empty folder.
        std::filesystem::remove_all(m_updates);
        std::filesystem::create_directories(m_updates);
        m_central.clear_requests();
        m_context.reports.clear();
        m_central.set_ignore_range(c.server_ignores_range);
        write_text(m_updates / "installer.msi.part", c.partial);

        const auto installer = download(m_central.add_download("installer.msi", m_bytes), m_digest);

        EXPECT_EQ(read_text(installer), m_bytes);
        // Both cases ask for the same range; what differs is whether the server honours it.
        EXPECT_THAT(ranges(), ElementsAre("bytes=" + std::to_string(kept) + "-"));
        EXPECT_EQ(m_context.reports, c.reports);
        EXPECT_THAT(names_in(m_updates), ElementsAre("installer.msi"));
    }
}

TEST_F(UpdateDownloadTest, ARangeTheServerCannotServeRestartsOnceWithoutRange)
{
    std::filesystem::create_directories(m_updates);
    // Ten bytes longer than the installer, so the requested range starts past its end and can't be
    // served.
    write_text(m_updates / "installer.msi.part", std::string(m_bytes.size() + 10, 'g'));

    const auto installer = download(m_central.add_download("installer.msi", m_bytes), m_digest);

    EXPECT_EQ(read_text(installer), m_bytes);
    // The second request carries no Range and the result holds none of the old bytes, so the
    // partial file was thrown away.
    EXPECT_THAT(ranges(), ElementsAre("bytes=" + std::to_string(m_bytes.size() + 10) + "-", "-"));
}

TEST_F(UpdateDownloadTest, ADigestMismatchDeletesThePartialFile)
{
    const std::string url = m_central.add_download("installer.msi", m_bytes);
    // A well-formed digest of 64 hex digits, so it passes the check on the offer and fails only
    // against the downloaded bytes.
    EXPECT_THAT(
        [&] { download(url, std::string(64, 'a')); },
        ThrowsMessage<domain::ValueError>(StrEq("El instalador descargado no coincide con el manifiesto firmado")));
    // Were the file kept, the next call would resume from bytes that can never match.
    EXPECT_THAT(names_in(m_updates), IsEmpty());
}

// An endless answer once filled the updates folder; what passes the cap is refused and leaves no partial file.
TEST_F(UpdateDownloadTest, AnInstallerPastTheSizeCapIsRefusedAndItsPartialFileDeleted)
{
    // Works in the same folder as the fixture's service but with a cap of 2 MiB.
    UpdateDownloadService capped{m_updates, make_client(), kUpdateUserAgent, 2 * kMiB};
    struct Case
    {
        const char* name;
        bool server_ignores_range; // with a partial file: a chunked answer that declares no length
        std::string partial;
        std::size_t bytes;
        bool accepted;
    };
    // The cap itself is allowed and one byte more is not. In the second case 1 MiB is on disk and
    // the answer brings 1 MiB + 1 byte: below the cap alone, above it together, so the kept bytes
    // must be counted. The one-byte partial file makes the service send a Range, which the server
    // ignores and answers without a length.
    const Case cases[] = {
        {"declared length past the cap", false, "", 2 * kMiB + 1, false},
        {"resumed to past the cap", false, std::string(kMiB, 'x'), 2 * kMiB + 1, false},
        {"no declared length, grows past the cap", true, "g", 3 * kMiB, false},
        {"exactly the cap", false, "", 2 * kMiB, true},
        {"exactly the cap without a length", true, "g", 2 * kMiB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_updates);
        std::filesystem::create_directories(m_updates);
        m_central.set_ignore_range(c.server_ignores_range);
        const std::string bytes = installer_bytes(c.bytes);
        std::string partial = c.partial;
        // A resumed file must hold the installer's real first bytes, so the x's of the case give
        // the length and nothing else.
        if (!partial.empty() && !c.server_ignores_range) {
            partial = bytes.substr(0, partial.size());
        }
        if (!partial.empty()) {
            write_text(m_updates / "installer.msi.part", partial);
        }
        const std::string url = m_central.add_download("installer.msi", bytes);
        if (c.accepted) {
            EXPECT_EQ(read_text(capped.download(url, domain::sha256_hex(bytes), m_context)), bytes);
            continue;
        }
        EXPECT_THAT([&] { capped.download(url, domain::sha256_hex(bytes), m_context); },
                    ThrowsMessage<domain::ValueError>(StrEq(kInstallerTooLargeMessage)));
        // Empty in the resumed case too, so the part that was there before the call is deleted as
        // well.
        EXPECT_THAT(names_in(m_updates), IsEmpty());
    }
}

TEST_F(UpdateDownloadTest, RefusesAnUnsuitableOfferBeforeAnyRequest)
{
    const std::string https = m_central.url() + "/downloads/";
    struct Case
    {
        const char* name;
        std::string url;
        std::string digest;
        const char* refusal;
    };
    // Each offer has a single defect. The last digest swaps its first character for a g and keeps
    // 64 characters, so the refusal is due to the letter and not to the length.
    const Case cases[] = {
        {"plain http",
         "http://127.0.0.1:1/downloads/a.exe",
         m_digest,
         "La Central no entregó un instalador Windows válido"},
        {"zip package", https + "a.zip", m_digest, "La Central no entregó un instalador Windows válido"},
        {"extension only in the query",
         https + "a?name=b.exe",
         m_digest,
         "La Central no entregó un instalador Windows válido"},
        {"63-character digest", https + "a.exe", m_digest.substr(1), "El instalador no incluye un SHA-256 válido"},
        {"digest with a letter beyond f",
         https + "a.exe",
         "g" + m_digest.substr(1),
         "El instalador no incluye un SHA-256 válido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::message_of<domain::ValueError>([&] { download(c.url, c.digest); }), c.refusal);
    }
    EXPECT_THAT(m_central.requests(), IsEmpty());
    // The offer is checked before anything else happens, even before the updates folder is
    // created.
    EXPECT_FALSE(std::filesystem::exists(m_updates));
}

TEST_F(UpdateDownloadTest, FollowsRedirectsOnlyToHttps)
{
    const std::string url = m_central.add_download("installer.msi", m_bytes);
    test::ScriptedAnswer to_https;
    to_https.status = 302;
    to_https.body = "";
    to_https.headers = {{"Location", url}};
    m_central.script("GET", "/downloads/moved.msi", to_https);
    EXPECT_EQ(read_text(download(m_central.url() + "/downloads/moved.msi", m_digest)), m_bytes);

    test::ScriptedAnswer to_http = to_https;
    // Points at the same server and port, so the scheme is what makes the redirect unacceptable.
    to_http.headers = {{"Location", "http://127.0.0.1:" + std::to_string(m_central.port()) + "/downloads/x.msi"}};
    // The name must differ from moved.msi, which is now on disk with this digest and would be
    // returned without a request.
    m_central.script("GET", "/downloads/other.msi", to_http);
    EXPECT_THAT([&] { download(m_central.url() + "/downloads/other.msi", m_digest); },
                ThrowsMessage<domain::ConnectionError>(StrEq("El servidor redirigio a una direccion que no es HTTPS")));
}

TEST_F(UpdateDownloadTest, KeepsThePartialFileWhenTheDownloadStops)
{
    // An error status passes unchanged and the partial file waits for the next try.
    std::filesystem::create_directories(m_updates);
    write_text(m_updates / "missing.msi.part", "abc");
    // Caught by hand because the status code has to be read from the exception.
    try {
        download(m_central.url() + "/downloads/missing.msi", m_digest);
        ADD_FAILURE() << "no error";
    } catch (const CentralStatusError& error) {
        EXPECT_EQ(error.status(), 404);
    }
    EXPECT_EQ(read_text(m_updates / "missing.msi.part"), "abc");

    // A cancelled download keeps what arrived (at least the block reported before the cancel), and the next call
    // resumes from there.
    const std::string url = m_central.add_download("installer.msi", m_bytes);
    // The first report comes after a full block has arrived, and the check after it throws. That
    // is why at least 1 MiB must be on disk below.
    m_context.cancel_after = 1;
    EXPECT_THROW(download(url, m_digest), Cancelled);
    const std::string kept = read_text(m_updates / "installer.msi.part");
    EXPECT_GE(kept.size(), kMiB);
    EXPECT_LT(kept.size(), m_bytes.size());
    // Compared as a plain boolean so that a failure prints the message and not megabytes of binary
    // data.
    EXPECT_TRUE(kept == m_bytes.substr(0, kept.size())) << "the partial file is not the start of the installer";

    // The earlier report is still stored, so with the limit in place the next download would be
    // cancelled at its first check.
    m_context.cancel_after.reset();
    m_central.clear_requests();
    EXPECT_TRUE(read_text(download(url, m_digest)) == m_bytes);
    EXPECT_THAT(ranges(), ElementsAre("bytes=" + std::to_string(kept.size()) + "-"));
}

// A cancel ends the download while the server still holds it open, whatever the server sends: a byte now and then
// never fills a block, and silence after the head sends nothing at all.
TEST_F(UpdateDownloadTest, CancellingEndsTheDownloadWhateverTheServerSends)
{
    struct Case
    {
        const char* name;
        std::chrono::milliseconds interval;
    };
    const Case cases[] = {
        {"a byte every 20 ms", std::chrono::milliseconds(20)},
        {"nothing after the head", std::chrono::minutes(10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The wait below looks for any request at all, so one left from the previous case would
        // end it too early.
        m_central.clear_requests();
        test::ScriptedAnswer endless;
        endless.trickle = c.interval;
        m_central.script("GET", "/downloads/endless.msi", endless);
        // Declared before the future, so it outlives the thread: a future from std::async waits
        // for its task when destroyed, even if the assertion below leaves the test early.
        CancellableContext context;
        auto download = std::async(std::launch::async, [&] {
            m_service.download(m_central.url() + "/downloads/endless.msi", m_digest, context);
        });
        // Cancelling waits until the server has the request; otherwise the download might stop
        // before it started and prove nothing.
        ASSERT_TRUE(test::wait_until([&] { return !m_central.requests().empty(); }, std::chrono::seconds(30)));

        context.cancelled = true;
        // Noted before the server lets go of the answer, since after that the download could end
        // for another reason.
        const bool ended = download.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // Ends the answer, so a download that went on regardless ends too.
        m_central.release_delays();
        EXPECT_TRUE(ended) << "still downloading after the cancel";
        EXPECT_THROW(download.get(), Cancelled);
    }
}

TEST_F(UpdateDownloadTest, KeepsTheTwoNewestOlderInstallersBesideTheNewOne)
{
    std::filesystem::create_directories(m_updates);
    const auto now = std::filesystem::file_time_type::clock::now();
    const std::vector<std::string> older = {"v1.exe", "v2.MSI", "v3.exe", "v4.msi", "v5.EXE"};
    for (std::size_t index = 0; index < older.size(); ++index) {
        write_text(m_updates / older[index], "old");
        // The files age from 10 hours for v1.exe down to 6 for v5.EXE, so v4.msi and v5.EXE are
        // the two newest.
        std::filesystem::last_write_time(m_updates / older[index], now - std::chrono::hours(10 - index));
    }
    // Older than every installer and also an .exe, yet it must survive: the clean-up does not
    // treat it as an old installer. The same goes for notes.txt.
    write_text(m_updates / "vantorel_updater-runtime-1.exe", "runtime");
    std::filesystem::last_write_time(m_updates / "vantorel_updater-runtime-1.exe", now - std::chrono::hours(20));
    write_text(m_updates / "notes.txt", "notes");

    // A name of nothing but characters outside the allowed set falls back to the digest.
    (void)m_central.add_download("✓✓.msi", m_bytes);
    // The check marks are percent-encoded here, as a URL requires, and the server knows the file
    // by its decoded name.
    download(m_central.url() + "/downloads/%E2%9C%93%E2%9C%93.msi", m_digest);
    const std::string fallback = "Vantorel-update-" + m_digest.substr(0, 16) + ".msi";

    // The sort is by byte value, which puts the capital V of the fallback name ahead of the
    // lower-case names.
    EXPECT_THAT(names_in(m_updates),
                ElementsAre(fallback, "notes.txt", "v4.msi", "v5.EXE", "vantorel_updater-runtime-1.exe"));
}

TEST(InstallerFileNameTest, ReducesTheLastPathComponent)
{
    // Sixteen zeros followed by f's show that the fallback name takes exactly the first sixteen
    // characters of the digest.
    const std::string digest = std::string(16, '0') + std::string(48, 'f');
    struct Case
    {
        const char* path;
        const char* suffix;
        const char* name;
    };
    // The suffix is given in lower case, but the name keeps the case found in the path. A space
    // becomes a hyphen, and dots and hyphens at either end of the stem are dropped: "..setup."
    // leaves "setup", while "-.-" leaves nothing and falls back to the digest.
    const Case cases[] = {
        {"/downloads/Setup.EXE", ".exe", "Setup.EXE"},
        {"/a/b/Mi Instalador v2.msi", ".msi", "Mi-Instalador-v2.msi"},
        {"/a/..setup..exe", ".exe", "setup.exe"},
        {"/a/✓✓.msi", ".msi", "Vantorel-update-0000000000000000.msi"},
        {"/a/-.-.msi", ".msi", "Vantorel-update-0000000000000000.msi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(installer_file_name(c.path, digest, c.suffix), c.name);
    }
}

} // namespace
} // namespace velmora::central_link
