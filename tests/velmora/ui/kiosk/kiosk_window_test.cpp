/*
 * Drives the kiosk station window through a running event loop, with its client, camera, decoder,
 * clock and beep scripted by the fixture. A queued text is handed out by the decoder on a camera
 * tick, goes to the client in a worker job and comes back as a banner or a status line; markings
 * also arrive through the confirmation poll. Timers run in real time while the cooldown between
 * answers follows the manual clock, so tests move the two separately. The fixture's open() returns
 * once a first challenge is shown, and results of jobs are waited for by condition.
 */
#include "velmora/ui/kiosk/kiosk_window.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "fake_central.h"
#include "manual_clock.h"
#include "velmora/bootstrap/kiosk_api_client.h"
#include "velmora/domain/errors.h"
#include "velmora/infrastructure/camera/qr_decoding.h"
#include "velmora/ui/foundation/task_runner.h"

namespace velmora::ui {
namespace {

// Upper bound in milliseconds for a wait. A wait ends as soon as its condition holds, so the 20
// seconds are spent in full only when something has gone wrong.
constexpr int kWait = 20000;

// Compares the calling thread with the one the application object lives in, which is the GUI
// thread. The failure is recorded without throwing, so the client call goes on and the test
// reports it along with its own checks.
void require_worker_thread()
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        ADD_FAILURE() << "the station client was called on the GUI thread";
    }
}

/// A station client whose answers the test scripts; it refuses to run on the GUI thread.
class FakeStationClient final : public application::KioskStationClient
{
public:
    // Numbers the challenges c-1, c-2 and so on, and puts the same id in the QR text: the first
    // call gives {"challenge_id":"c-1"}. The count goes up before a scripted failure is thrown, so
    // failed attempts count too. Tests compare the shown id with this count to tell a fresh
    // challenge from an old one.
    application::StationChallenge create_challenge() override
    {
        require_worker_thread();
        std::lock_guard lock(mutex);
        ++challenges;
        if (challenge_failure) {
            throw domain::ValueError(*challenge_failure);
        }
        return {"c-" + std::to_string(challenges),
                R"({"challenge_id":"c-)" + std::to_string(challenges) + "\"" + challenge_extra + "}"};
    }
    application::StationMarking consume_response(const std::string& text) override
    {
        require_worker_thread();
        // Waits before the mutex is taken. Otherwise a held answer would keep the lock, and the
        // GUI thread would hang in challenge_count() or consumed_count(). The gate itself is read
        // outside the lock, so it is set before the window opens.
        if (consume_gate) {
            consume_gate->wait();
        }
        std::lock_guard lock(mutex);
        // Recorded before a scripted refusal is thrown, so a refused answer is part of
        // consumed_count() as well.
        consumed.push_back(text);
        if (consume_failure) {
            throw domain::ValueError(*consume_failure);
        }
        return result;
    }
    // Counts the poll and copies the marking under one lock. A poll that a test has seen counted
    // therefore carried the value from before a later set_latest(), which the tests of the
    // baseline rely on.
    std::optional<application::StationMarking> latest_confirmation() override
    {
        require_worker_thread();
        std::lock_guard lock(mutex);
        ++polls;
        return latest;
    }
    void close() override
    {
        closed = true;
    }

    std::size_t consumed_count()
    {
        std::lock_guard lock(mutex);
        return consumed.size();
    }
    int poll_count()
    {
        std::lock_guard lock(mutex);
        return polls;
    }
    int challenge_count()
    {
        std::lock_guard lock(mutex);
        return challenges;
    }
    void set_latest(std::optional<application::StationMarking> marking)
    {
        std::lock_guard lock(mutex);
        latest = std::move(marking);
    }

    // Shared between the GUI thread and the worker jobs. The scripted result and failures are set
    // before a window opens; a test that changes one while the window runs takes this lock itself.
    std::mutex mutex;
    int challenges = 0;
    int polls = 0;
    std::optional<std::string> challenge_failure;
    std::string challenge_extra; ///< more fields, for a larger code
    std::optional<std::string> consume_failure;
    /// When set, an answer is consumed only once the test releases it.
    std::optional<std::shared_future<void>> consume_gate;
    std::vector<std::string> consumed;
    application::StationMarking result;
    std::optional<application::StationMarking> latest;
    // Set by close() without the mutex, hence atomic.
    std::atomic<bool> closed{false};
};

// A frame source steered by a mode string it shares with the test, so its behaviour can change
// after the window has taken ownership of it. "closed" reports a camera that is not open, "throw"
// fails on reading and "empty" delivers no picture; other values, such as "frames", give a
// picture. The read counter is shared too and carries on when a retry opens another camera.
class FakeCamera final : public support::FrameSource
{
public:
    explicit FakeCamera(std::shared_ptr<int> reads, std::shared_ptr<std::string> mode)
        : m_reads(reads)
        , m_mode(mode)
    {}
    bool is_open() const override
    {
        return *m_mode != "closed";
    }
    std::optional<support::VideoFrame> read() override
    {
        // Counted before the mode is looked at, so a read that fails or gives no picture counts as
        // well.
        ++*m_reads;
        if (*m_mode == "throw") {
            throw std::runtime_error("driver gone");
        }
        if (*m_mode == "empty") {
            return std::nullopt;
        }
        // A plain grey picture: 4 x 4 pixels at three bytes each make the 48 bytes. It holds no
        // code, since the texts come from ScriptedDecoder.
        return support::VideoFrame{4, 4, std::vector<std::uint8_t>(48, 128)};
    }
    void release() override {}

private:
    std::shared_ptr<int> m_reads;
    std::shared_ptr<std::string> m_mode;
};

/// Hands out the texts the test queues, one per poll.
class ScriptedDecoder final : public support::QrFrameDecoder
{
public:
    explicit ScriptedDecoder(std::shared_ptr<std::deque<std::string>> texts)
        : m_texts(std::move(texts))
    {}
    // Ignores the picture and gives out one queued text, or an empty one when nothing is queued.
    // The decoder is asked only about frames the window has read, so a text still in the queue
    // shows that reading is paused.
    std::string poll(const support::VideoFrame&) override
    {
        if (m_texts->empty()) {
            return {};
        }
        std::string text = m_texts->front();
        m_texts->pop_front();
        return text;
    }
    void close() override {}

private:
    std::shared_ptr<std::deque<std::string>> m_texts;
};

// Owns the scripted parts and the window under test. The parts given to cameras, decoders and the
// client are held by shared pointers, so the test and the window's objects see the same state and
// it survives the replacement of a window or a camera.
class KioskWindowTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeStationClient> m_client = std::make_shared<FakeStationClient>();
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>();
    std::shared_ptr<std::deque<std::string>> m_texts = std::make_shared<std::deque<std::string>>();
    std::shared_ptr<int> m_reads = std::make_shared<int>(0);
    int m_camera_opens = 0;
    std::shared_ptr<std::string> m_camera_mode = std::make_shared<std::string>("frames");
    int m_beeps = 0;
    /// The display-only station's camera list; none asked when empty.
    std::function<bool()> m_camera_listed;
    // Declared before the window that is given it, so the window is destroyed first.
    ManagedTaskRunner m_runner;
    std::unique_ptr<KioskWindow> m_window;

    // The window is closed and destroyed before the runner shuts down, so nothing is left to start
    // jobs while the running ones are waited for. Tests that have already reset their window leave
    // just the runner to stop.
    void TearDown() override
    {
        if (m_window) {
            m_window->close();
            m_window.reset();
        }
        (void)m_runner.shutdown(kWait);
    }

    /// Over the test's scripted client unless another is given.
    KioskWindow& open(bool camera = true,
                      int result_ms = 60000,
                      int confirmation_ms = 60000,
                      std::shared_ptr<application::KioskStationClient> client = nullptr)
    {
        KioskWindowOptions options;
        options.company_name = QStringLiteral("Empresa");
        options.branch_name = QStringLiteral("B1");
        options.camera_enabled = camera;
        // Counts the openings, so a test can tell whether Retry really tried the camera again. The
        // new camera shares mode and read counter with the earlier ones.
        options.devices.open_camera = [this](int) {
            ++m_camera_opens;
            return std::make_unique<FakeCamera>(m_reads, m_camera_mode);
        };
        options.devices.make_decoder = [this] {
            return std::make_unique<ScriptedDecoder>(m_texts);
        };
        options.devices.encode_qr = infrastructure::encode_qr_matrix;
        options.devices.camera_listed = m_camera_listed;
        // Both times default to a minute, longer than a wait of kWait, so a result stays up until
        // the test ends its cycle. Tests of the cycle or of the poll pass short times instead.
        options.timings.result_ms = result_ms;
        options.timings.confirmation_ms = confirmation_ms;
        // The cooldown between answers is measured on this clock, so it passes when a test
        // advances the clock, not while the test waits.
        options.clock = m_clock;
        options.beep = [this] {
            ++m_beeps;
        };
        m_window = std::make_unique<KioskWindow>(client ? client : m_client, m_runner, std::move(options));
        // The first challenge is made in a job, so the window exists before it has one. After this
        // wait callers may read current_challenge() directly. It is an EXPECT because the fatal
        // ASSERT macros need a function that returns void.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->current_challenge().has_value(); }, kWait));
        return *m_window;
    }

    /// Lets the event loop run `ticks` camera periods, proving that the camera timer had its chances.
    void let_ticks_pass(int ticks)
    {
        int passed = 0;
        QTimer counter;
        QObject::connect(&counter, &QTimer::timeout, [&passed] { ++passed; });
        // The same period as the camera timer's; six ticks take about 200 ms.
        counter.start(33);
        ASSERT_TRUE(QTest::qWaitFor([&] { return passed >= ticks; }, kWait));
    }

    QString status() const
    {
        return m_window->status_label()->text();
    }

    /// Ends the running result cycle now instead of after the window's result time, and waits for the challenge
    /// the end of the cycle makes to be shown.
    void end_result_cycle()
    {
        // Taken before the timer is restarted, so the wait below accepts only a challenge made
        // after this point. The client counts a challenge in its job, before the window shows it,
        // so the count alone is not enough: the id on display must match it too.
        const int challenges = m_client->challenge_count();
        m_window->result_timer()->start(0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto& shown = m_window->current_challenge();
                return !m_window->result_timer()->isActive() && m_client->challenge_count() > challenges && shown &&
                       shown->challenge_id == "c-" + std::to_string(m_client->challenge_count());
            },
            kWait));
    }

    /// Queues a text for the decoder and waits until the camera tick has taken it.
    void read_text(const std::string& text)
    {
        // On return the window has taken the text, and the progress of a part can be checked at
        // once. A complete answer is consumed in a job and needs a wait of its own. While reading
        // is paused the queue does not drain and this would time out, so tests of the pause push
        // to the queue directly.
        m_texts->push_back(text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_texts->empty(); }, kWait));
    }
};

TEST(KioskLabelsTest, EventAndEmployeeLabels)
{
    // Known types have a Spanish label, an unknown one such as OVERTIME is shown as it came, and
    // an empty one becomes a general word.
    const std::pair<std::string, QString> events[] = {
        {"CLOCK_IN", "INGRESO"},
        {"LUNCH_START", "INICIO DE ALMUERZO"},
        {"LUNCH_END", "FIN DE ALMUERZO"},
        {"CLOCK_OUT", "SALIDA"},
        {"BREAK_START", "INICIO DE DESCANSO"},
        {"BREAK_END", "FIN DE DESCANSO"},
        {"REMOTE_START", "INICIO REMOTO"},
        {"REMOTE_END", "FIN REMOTO"},
        {"OVERTIME", "OVERTIME"},
        {"", "MARCACIÓN"},
    };
    for (const auto& [type, label] : events) {
        EXPECT_EQ(kiosk_event_label(type), label) << type;
    }

    application::StationMarking marking;
    marking.employee_id = 17;
    EXPECT_EQ(kiosk_employee_label(marking), "Empleado 17");
    // A code of blanks counts as no code, so the label still falls back to the number.
    marking.employee_code = "  ";
    EXPECT_EQ(kiosk_employee_label(marking), "Empleado 17");
    // Name and code are trimmed, but the tags stay as they are: the label is shown as plain text,
    // so they need no escaping.
    marking.employee_name = "  Ana <b>Ruiz</b> ";
    marking.employee_code = " E-9 ";
    EXPECT_EQ(kiosk_employee_label(marking), "Ana <b>Ruiz</b> · E-9");
    marking = {};
    EXPECT_EQ(kiosk_employee_label(marking), "Empleado");
}

// A kiosk answer is outside input: a direction control in its name, code or event would show them reversed or out
// of order on the station.
TEST(KioskLabelsTest, NamesFromTheAnswerLoseTheirDirectionControls)
{
    struct Case
    {
        const char* name;
        std::string employee_name;
        std::string employee_code;
        QString label;
    };
    // The controls are dropped before the label decides what it has. In the last row nothing is
    // left of the name, which then counts as empty and gives way to the number 17; the other way
    // round the station would show a blank name.
    const Case cases[] = {
        {"right-to-left override", "\u202EZEREP ASOJ", "", QStringLiteral("ZEREP ASOJ")},
        {"override closed by a pop", "Ana \u202ERuiz\u202C", "E-9", QStringLiteral("Ana Ruiz · E-9")},
        {"isolates and marks around the code", "Luis", "\u2067E-\u200F7\u2069", QStringLiteral("Luis · E-7")},
        {"only controls: the employee's number", "\u202E\u2066\u061C", "", QStringLiteral("Empleado 17")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        application::StationMarking marking;
        marking.employee_id = 17;
        marking.employee_name = c.employee_name;
        marking.employee_code = c.employee_code;
        EXPECT_EQ(kiosk_employee_label(marking), c.label);
    }
    // An event type without a label of its own is shown as received, so it needs the same
    // stripping as the names.
    EXPECT_EQ(kiosk_event_label("\u202EEMITREVO"), QStringLiteral("EMITREVO"));
}

TEST_F(KioskWindowTest, TheStartShowsTheChallengeAndTheLayoutOfTheStation)
{
    auto& window = open();
    EXPECT_EQ(window.windowTitle(), "Estación de asistencia");
    EXPECT_EQ(window.minimumSize(), QSize(900, 620));
    EXPECT_FALSE(window.challenge_label()->pixmap().isNull());
    EXPECT_LE(window.challenge_label()->pixmap().width(), 390);
    EXPECT_EQ(status(), "Escanee el desafío con la aplicación móvil");
    EXPECT_TRUE(window.camera_timer()->isActive());
    EXPECT_EQ(window.camera_timer()->interval(), 33);
    EXPECT_EQ(window.challenge_timer()->interval(), 15000);
    EXPECT_TRUE(window.result_banner()->isHidden());
    // User text is never read as markup.
    EXPECT_EQ(window.result_banner()->textFormat(), Qt::PlainText);
}

TEST_F(KioskWindowTest, TheStationClockShowsTheTimeOfItsClock)
{
    // Set before the window opens, so the label can be checked without waiting for it to be
    // refreshed.
    m_clock->set_local(domain::make_date_time(2026, 3, 10, 9, 41, 7));
    auto& window = open();
    EXPECT_EQ(window.clock_label()->text(), "2026-03-10  09:41:07");
}

TEST_F(KioskWindowTest, TheChallengeQrIsEnlargedByWholePixelsWithoutSmoothing)
{
    auto& window = open();
    const QImage qr = window.challenge_label()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    const support::QrMatrix matrix = infrastructure::encode_qr_matrix(window.current_challenge()->qr_text);
    // The code plus a quiet zone of four modules on both sides. A code of 25 modules, for example,
    // takes up 33.
    const int modules = matrix.size + 8;
    ASSERT_EQ(qr.width(), qr.height());
    ASSERT_EQ(qr.width() % modules, 0) << "a whole number of pixels a module";
    const int module = qr.width() / modules;
    // The scale is the largest whole one that fits 390 pixels. With 33 modules, 11 pixels each
    // give 363, which is above 390 - 33 = 357; 12 pixels each would give 396 and no longer fit.
    EXPECT_GT(qr.width(), 390 - modules);
    for (int y = 0; y < qr.height(); ++y) {
        for (int x = 0; x < qr.width(); ++x) {
            // Smoothing would leave grey at the edges of the modules, so a single pixel that is
            // neither black nor white is enough to fail.
            const QRgb pixel = qr.pixel(x, y);
            ASSERT_TRUE(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255)) << "smoothed at " << x << "," << y;
        }
    }
    EXPECT_EQ(qr.pixel(4 * module, 4 * module), qRgb(0, 0, 0)) << "the finder square starts past the quiet zone";
    EXPECT_EQ(qr.pixel(4 * module - 1, 4 * module - 1), qRgb(255, 255, 255));
}

TEST_F(KioskWindowTest, TheQrAndTheCameraPictureKeepTheirPlaceAcrossTheStationStates)
{
    auto& window = open();
    window.resize(1100, 760);
    window.show();
    QApplication::processEvents();
    // Geometry is settled by the layout when events are processed, so the events are run before
    // each comparison. A label that grew with a longer status or a banner would push the QR away
    // from under a phone that is reading it.
    const auto places = [&] {
        return std::pair{window.challenge_label()->geometry(), window.camera_label()->geometry()};
    };
    const auto idle = places();
    window.show_rejection(QStringLiteral("El desafío está vencido"));
    QApplication::processEvents();
    EXPECT_EQ(places(), idle) << "rejected";
    application::StationMarking marking;
    marking.event_type = "CLOCK_IN";
    marking.employee_name = "Ana Ruiz";
    window.show_confirmation(marking);
    QApplication::processEvents();
    EXPECT_EQ(places(), idle) << "confirmed";
}

// Whatever room the station's states and the interface's font leave it, the QR is drawn whole, quiet zone
// included, and the camera picture fills its label.
TEST_F(KioskWindowTest, TheQrIsDrawnWholeAndTheCameraPictureFollowsItsLabel)
{
    // The font belongs to the whole application and would carry over into later tests, so it is
    // put back at the end.
    const QFont before = QApplication::font();
    for (const double points : {10.0, 17.0}) {
        SCOPED_TRACE(points);
        QFont font = before;
        font.setPointSizeF(points);
        QApplication::setFont(font);
        // A code of 57 modules: with its quiet zone, 6 pixels a module fill the largest side exactly.
        m_client->challenge_extra = R"(,"nonce":")" + std::string(150, 'n') + "\"";
        auto& window = open();
        // The test rests on this size: 57 modules and a quiet zone of 8 make 65, and 65 x 6 = 390.
        // A change in the encoder or the text that altered it would leave the tight case untested.
        ASSERT_EQ(infrastructure::encode_qr_matrix(window.current_challenge()->qr_text).size, 57);
        window.resize(1100, 760);
        window.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.camera_label()->pixmap().isNull(); }, 30000));
        const auto check = [&](const char* state) {
            SCOPED_TRACE(state);
            QApplication::processEvents();
            const QSize qr_room = window.challenge_label()->contentsRect().size();
            const QSize qr = window.challenge_label()->pixmap().size();
            EXPECT_LE(qr.width(), qr_room.width());
            EXPECT_LE(qr.height(), qr_room.height());
            const QSize camera_room = window.camera_label()->contentsRect().size();
            const QSize camera = window.camera_label()->pixmap().size();
            // A picture scaled with its proportions kept fills its label in one direction and may
            // leave room in the other, so one matching side is enough.
            EXPECT_TRUE(camera.width() == camera_room.width() || camera.height() == camera_room.height())
                << camera.width() << "x" << camera.height() << " in " << camera_room.width() << "x"
                << camera_room.height();
        };
        check("idle");
        application::StationMarking marking;
        marking.event_type = "CLOCK_IN";
        marking.employee_name = "Ana Ruiz";
        window.show_confirmation(marking);
        check("confirmed");
        // No picture is read while a result shows: the last one follows its label all the same.
        window.resize(900, 620);
        check("smallest window, confirmed");
        window.close();
    }
    QApplication::setFont(before);
}

// Two things hold back the next answer: the result cycle, ended here through its timer, and the
// cooldown on the manual clock. The steps add up to 5.9 s, 7 s and 11 s after the first answer, so
// the second text falls inside the cooldown and the third outside it.
TEST_F(KioskWindowTest, ACompleteAnswerPausesReadingAndLaterAnswersWaitForTheCooldown)
{
    m_client->result.sequence = 5;
    m_client->result.event_type = "CLOCK_IN";
    m_client->result.employee_name = "José Pérez";
    m_client->result.employee_code = "EMP-7";
    m_client->result.report_projection = "PROJECTED";
    auto& window = open();

    read_text("first");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.result_banner()->isHidden(); }, kWait));
    EXPECT_EQ(m_client->consumed, std::vector<std::string>{"first"});
    EXPECT_EQ(window.result_banner()->text(), "✓  INGRESO\nJosé Pérez · EMP-7");
    EXPECT_EQ(status(), "Marcación confirmada por el computador");
    EXPECT_FALSE(window.challenge_timer()->isActive());
    EXPECT_EQ(m_beeps, 1);

    // While paused no frame is read and no challenge is made.
    const int reads = *m_reads;
    // Read after the banner is up. Showing the result has stopped the challenge timer, so the
    // count must stay put until the cycle ends.
    const int challenges = m_client->challenge_count();
    m_clock->advance_monotonic(std::chrono::milliseconds(5900));
    let_ticks_pass(6);
    EXPECT_EQ(*m_reads, reads);
    EXPECT_EQ(m_client->challenge_count(), challenges);
    // Reading resumes only with the end of the cycle; without this call the second text would stay
    // in the queue.
    end_result_cycle();

    // 7 s after the first: read, but dropped without a word.
    m_clock->advance_monotonic(std::chrono::milliseconds(1100));
    const QString before = status();
    read_text("second");
    // Consuming happens in a job, so a wrongly accepted text would not be counted at once. The
    // extra ticks give such a job time to show up.
    let_ticks_pass(6);
    EXPECT_EQ(m_client->consumed_count(), 1U);
    EXPECT_EQ(status(), before);

    // 11 s after the first: consumed.
    m_clock->advance_monotonic(std::chrono::seconds(4));
    read_text("third");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_client->consumed_count() == 2; }, kWait));
    EXPECT_EQ(m_client->consumed.back(), "third");
}

TEST_F(KioskWindowTest, AMultiPartAnswerShowsItsProgressAndHoldsTheChallenge)
{
    auto& window = open();
    const std::string whole = "Q2:SOME-ANSWER-TEXT-LONG-ENOUGH";
    const std::string checksum = domain::qr_answer_checksum(whole);
    // The 31 characters split into 10, 10 and 11. A part is sent as M1, the checksum of the whole
    // answer, its number counted from 1, the number of parts and its piece of the text.
    const std::string parts[] = {whole.substr(0, 10), whole.substr(10, 10), whole.substr(20)};
    for (int i = 0; i < 2; ++i) {
        read_text("M1:" + checksum + ":" + std::to_string(i + 1) + ":3:" + parts[i]);
        EXPECT_EQ(status(), QStringLiteral("Leyendo respuesta del celular · %1 de 3 piezas guardadas").arg(i + 1));
        // The first part stretches the challenge period from 15 to 30 seconds, and the next part
        // keeps it there. The answer belongs to the challenge on display, so the phone needs time
        // to show the remaining parts before that challenge is replaced.
        EXPECT_EQ(window.challenge_timer()->interval(), 30000);
        EXPECT_TRUE(window.challenge_timer()->isActive());
    }
    read_text("M1:" + checksum + ":3:3:" + parts[2]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.result_banner()->isHidden(); }, kWait));
    // The client gets the joined text once, without the part headers.
    EXPECT_EQ(m_client->consumed, std::vector<std::string>{whole});

    // Once reading resumes, a malformed frame shows the assembler's message and consumes nothing.
    m_clock->advance_monotonic(std::chrono::seconds(20));
    end_result_cycle();
    read_text("M1:nothex:1:3:x");
    EXPECT_EQ(status(), "La trama QR parcial tiene datos inválidos");
    EXPECT_EQ(m_client->consumed_count(), 1U);
}

// The answer is checked in a job while frames keep coming; a part read before the result cycle ends would go into
// the assembler the end of the cycle replaces, and its answer could never be completed.
TEST_F(KioskWindowTest, PartsShownWhileAnAnswerIsCheckedAreReadOnlyOnceItsResultCycleEnds)
{
    std::promise<void> release;
    // A shared future can be waited on repeatedly. Both answers of this test pass the gate: the
    // first is held by it, and the second, sent after the release, goes straight through.
    m_client->consume_gate = release.get_future().share();
    m_client->consume_failure = "El desafio ya fue utilizado";
    auto& window = open();
    read_text("answer");
    // Past the pause and the cooldown while the answer is still being checked.
    m_clock->advance_monotonic(std::chrono::seconds(11));
    const std::string whole = "Q2:SOME-ANSWER-TEXT-LONG-ENOUGH";
    const std::string checksum = domain::qr_answer_checksum(whole);
    // The start is (number - 1) x 10, so parts 1 and 2 take 10 characters each. Part 3 starts at
    // 20 and asks for 20 more, but substr stops at the end of the text and gives the last 11.
    const auto part = [&](int number) {
        const std::size_t from = static_cast<std::size_t>(number - 1) * 10;
        return "M1:" + checksum + ":" + std::to_string(number) + ":3:" + whole.substr(from, number < 3 ? 10 : 20);
    };
    // Pushed directly, since read_text() would wait for the queue to empty and that must not
    // happen here.
    m_texts->push_back(part(1));
    let_ticks_pass(6);
    EXPECT_EQ(m_texts->size(), 1U) << "read while the answer was being checked";

    release.set_value();
    // A refusal beeps too, and it shows no banner to wait for, so the beep marks the moment it is
    // on display.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_beeps == 1; }, kWait));
    let_ticks_pass(6);
    EXPECT_EQ(m_texts->size(), 1U) << "read while the refusal was shown";
    {
        // The window is still running, so the failure is cleared under the client's lock.
        std::lock_guard lock(m_client->mutex);
        m_client->consume_failure.reset();
    }

    end_result_cycle();
    // Part 1 has been waiting in the queue since the first answer was being checked. It is taken
    // only now, by the new assembler, and so counts together with parts 2 and 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_texts->empty(); }, kWait));
    read_text(part(2));
    read_text(part(3));
    // Two, because the refused answer was recorded before its failure was thrown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_client->consumed_count() == 2; }, kWait)) << status().toStdString();
    EXPECT_EQ(m_client->consumed.back(), whole);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.result_banner()->isHidden(); }, kWait));
}

TEST_F(KioskWindowTest, RefusedAnswersAndReportIncidentsShowTheirStatusWithoutBanner)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> failure;
        std::string projection;
        QString status;
        bool banner;
        int beeps;
    };
    // A refusal gives a warning and a beep. A marking whose report failed was still received, so
    // its status says so, but it gets neither the banner nor the beep of a full success. A report
    // that does not apply is no incident and is shown like a normal confirmation.
    const Case cases[] = {
        {"refused",
         std::string("El desafio ya fue utilizado"),
         "",
         QStringLiteral("ADVERTENCIA · Marcación rechazada\nEl desafio ya fue utilizado"),
         false,
         1},
        {"report incident",
         std::nullopt,
         "FAILED",
         QStringLiteral("Marcación recibida con incidencia de reporte; requiere revisión administrativa"),
         false,
         0},
        {"not applicable",
         std::nullopt,
         "NOT_APPLICABLE",
         QStringLiteral("Marcación confirmada por el computador"),
         true,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client and a new window for each case start without a pause or a cooldown, so the
        // clock need not be advanced between them. The beep counter belongs to the fixture and has
        // to be reset by hand.
        m_client = std::make_shared<FakeStationClient>();
        m_client->consume_failure = c.failure;
        m_client->result.report_projection = c.projection;
        m_client->result.employee_id = 3;
        m_beeps = 0;
        auto& window = open();
        read_text("answer");
        // Waits for the status, as two of the three cases show no banner.
        ASSERT_TRUE(QTest::qWaitFor([&] { return status() == c.status; }, kWait)) << status().toStdString();
        EXPECT_EQ(!window.result_banner()->isHidden(), c.banner);
        EXPECT_EQ(m_beeps, c.beeps);
        m_window->close();
        m_window.reset();
    }
}

TEST_F(KioskWindowTest, TheEndOfTheResultCycleMakesANewChallengeAtOnce)
{
    auto& window = open(true, 200);
    const int challenges = m_client->challenge_count();
    read_text("answer");
    // The banner is hidden both before and after the result, so its state alone proves nothing.
    // The beep shows that the result was there, and the higher count that a new challenge
    // followed. The result time of 200 ms really elapses here.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_beeps == 1 && m_client->challenge_count() > challenges && window.result_banner()->isHidden(); },
        kWait));
    EXPECT_TRUE(window.challenge_timer()->isActive());
    EXPECT_EQ(window.challenge_timer()->interval(), 15000);
}

TEST_F(KioskWindowTest, TheConfirmationPollShowsOnlyMarkingsNewerThanItsFirstAnswer)
{
    // Already on the service when the station starts. The first poll takes its sequence, 9, as the
    // starting point; showing it would announce an old marking again after a restart.
    application::StationMarking old;
    old.sequence = 9;
    old.event_type = "CLOCK_OUT";
    m_client->set_latest(old);
    auto& window = open(false, 60000, 20);
    // Several polls, not one, so that the answers repeating sequence 9 are covered as well as the
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_client->poll_count() >= 3; }, kWait));
    EXPECT_TRUE(window.result_banner()->isHidden()) << "the first answer is only the baseline";

    application::StationMarking newer;
    // Above the baseline of 9, so it is news.
    newer.sequence = 10;
    newer.event_type = "LUNCH_END";
    newer.employee_id = 4;
    m_client->set_latest(newer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.result_banner()->isHidden(); }, kWait));
    EXPECT_EQ(window.result_banner()->text(), "✓  FIN DE ALMUERZO\nEmpleado 4");
}

TEST_F(KioskWindowTest, AStationWithoutConfirmationsShowsItsFirstMarking)
{
    auto& window = open(false, 60000, 20);
    // The first poll must have found nothing before a marking is set. Were it to find the marking,
    // that would become the baseline and would not be shown. An empty first answer still counts as
    // the first one, so sequence 1 is then new.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_client->poll_count() >= 2; }, kWait));
    application::StationMarking first;
    first.sequence = 1;
    first.event_type = "CLOCK_IN";
    first.employee_name = "Ana";
    m_client->set_latest(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.result_banner()->isHidden(); }, kWait));
    EXPECT_EQ(window.result_banner()->text(), "✓  INGRESO\nAna");
}

// The station's own lines come from the command line and the answers from the service: neither shows a direction
// control.
TEST_F(KioskWindowTest, TheStationShowsNamesWithoutDirectionControls)
{
    // Built by hand because open() uses fixed names for company and branch, and these names are
    // what is tested.
    KioskWindowOptions options;
    options.company_name = QStringLiteral("\u202EAGIPSE AL");
    options.branch_name = QStringLiteral("Sede \u2067Norte\u2069");
    options.camera_enabled = false;
    options.devices.encode_qr = infrastructure::encode_qr_matrix;
    options.timings.confirmation_ms = 20;
    options.clock = m_clock;
    options.beep = [] {
    };
    m_window = std::make_unique<KioskWindow>(m_client, m_runner, std::move(options));
    EXPECT_EQ(m_window->findChild<QLabel*>(QStringLiteral("kioskCompanyName"))->text(), QStringLiteral("AGIPSE AL"));
    EXPECT_EQ(m_window->findChild<QLabel*>(QStringLiteral("kioskBranchName"))->text(), QStringLiteral("Sede Norte"));

    // Lets the first, empty poll pass, so that the marking below is new and not the baseline.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_client->poll_count() >= 2; }, kWait));
    application::StationMarking marking;
    marking.sequence = 1;
    marking.event_type = "CLOCK_IN";
    marking.employee_name = "\u202EZEREP ASOJ";
    marking.employee_code = "E-\u200F9";
    m_client->set_latest(marking);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->result_banner()->isHidden(); }, kWait));
    EXPECT_EQ(m_window->result_banner()->text(), QStringLiteral("✓  INGRESO\nZEREP ASOJ · E-9"));
}

TEST_F(KioskWindowTest, ADisplayOnlyStationHasNoCamera)
{
    auto& window = open(false);
    // The camera label is not created at all on such a station, so code that uses it must allow
    // for null. The camera timer does exist but is not started.
    EXPECT_EQ(window.camera_label(), nullptr);
    EXPECT_FALSE(window.camera_timer()->isActive());
    EXPECT_EQ(*m_reads, 0);
}

TEST_F(KioskWindowTest, CameraFailuresShowTheirTextAndAFailedReadStopsTheCamera)
{
    *m_camera_mode = "empty";
    auto& window = open();
    // A camera that gives no picture may recover, so the timer goes on asking. The mode is changed
    // on the camera already open, whose next read then throws; that stops the timer until Retry is
    // pressed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == "No se reciben imágenes de la cámara"; }, kWait));
    EXPECT_TRUE(window.camera_timer()->isActive());

    *m_camera_mode = "throw";
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == "La cámara dejó de responder. Pulse Reintentar."; }, kWait));
    EXPECT_FALSE(window.camera_timer()->isActive());

    *m_camera_mode = "frames";
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("kioskRetryButton")), Qt::LeftButton);
    // Retry reopens the camera and restarts the timer within the click, so no wait is needed.
    EXPECT_TRUE(window.camera_timer()->isActive());
}

// Without a camera the station cannot read any answer, so its status says so instead of inviting a scan, for as
// long as no camera opens; once one opens after a retry, the invitation comes back.
TEST_F(KioskWindowTest, WithoutACameraTheStatusSaysSoInsteadOfInvitingAScan)
{
    const QString no_camera =
        QStringLiteral("No se detectó ninguna cámara. Conecte una cámara y pulse Reintentar conexión/cámara.");
    *m_camera_mode = "closed";
    auto& window = open();
    EXPECT_EQ(status(), no_camera);
    EXPECT_EQ(window.camera_label()->text(), QStringLiteral("Cámara desconectada. Pulse Reintentar."));

    // A later challenge keeps the message.
    const int challenges = m_client->challenge_count();
    // Makes the next challenge due at once instead of after 15 seconds. A new challenge on display
    // is the moment when the invitation to scan could overwrite the message, so the status is
    // checked only after its id has appeared.
    window.challenge_timer()->start(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& shown = m_window->current_challenge();
            return shown && shown->challenge_id == "c-" + std::to_string(challenges + 1);
        },
        kWait));
    EXPECT_EQ(status(), no_camera);

    *m_camera_mode = "frames";
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("kioskRetryButton")), Qt::LeftButton);
    // The invitation returns by way of a job or a tick after the click, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return status() == QStringLiteral("Escanee el desafío con la aplicación móvil"); }, kWait));
}

// Whatever the station says to do about a missing camera must work: where a camera is enabled, Retry opens it
// again; a display-only station never opens one, so it sends the user back to the page that starts it, and a
// camera connected meanwhile changes nothing a Retry could show.
TEST_F(KioskWindowTest, TheNoCameraStatusNamesARemedyThatWorks)
{
    struct Case
    {
        const char* name;
        bool camera_enabled;
        QString status;
        bool retry_opens_the_camera;
    };
    const Case cases[] = {
        {"a camera enabled but not opened",
         true,
         QStringLiteral("No se detectó ninguna cámara. Conecte una cámara y pulse Reintentar conexión/cámara."),
         true},
        {"display-only, no camera listed",
         false,
         QStringLiteral("No hay cámara en esta estación. Conecte una cámara, cierre esta ventana y pulse \"Escanear "
                        "marcaciones QR\" en la sección \"Estacion QR\"."),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared with the lambda because the fixture keeps that lambda beyond this round of the
        // loop; a reference to a local variable would dangle.
        auto connected = std::make_shared<bool>(false);
        m_camera_listed = [connected] {
            return *connected;
        };
        *m_camera_mode = "closed";
        m_camera_opens = 0;
        *m_reads = 0;
        auto& window = open(c.camera_enabled);
        EXPECT_EQ(status(), c.status);
        // Checks the wording against the behaviour: a text that tells the user to press Retry may
        // appear only where Retry opens the camera. The display-only text also says "pulse", but
        // names another button.
        EXPECT_EQ(c.status.contains(QStringLiteral("pulse Reintentar")), c.retry_opens_the_camera);

        // The user connects a camera and presses Retry.
        *connected = true;
        *m_camera_mode = "frames";
        // Taken before the click, as the camera is opened within it and the new challenge is asked
        // for by it.
        const int opens = m_camera_opens;
        const int challenges = m_client->challenge_count();
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("kioskRetryButton")), Qt::LeftButton);
        EXPECT_EQ(m_camera_opens, opens + (c.retry_opens_the_camera ? 1 : 0));
        if (c.retry_opens_the_camera) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return *m_reads > 0; }, kWait));
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return status() == QStringLiteral("Escanee el desafío con la aplicación móvil"); }, kWait));
        } else {
            // The challenge Retry asked for is shown, and the station still says what works.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const auto& shown = m_window->current_challenge();
                    return shown && shown->challenge_id == "c-" + std::to_string(challenges + 1);
                },
                kWait));
            // Time for a camera timer, had Retry wrongly started one, to read a frame and change
            // the status.
            let_ticks_pass(3);
            EXPECT_EQ(status(), c.status);
            EXPECT_FALSE(window.camera_timer()->isActive());
            EXPECT_EQ(*m_reads, 0);
        }
        m_window->close();
        m_window.reset();
    }
}

TEST_F(KioskWindowTest, AChallengeThatCannotBeMadeShowsTheLostConnection)
{
    m_client->challenge_failure = "base de datos bloqueada";
    // Built by hand because open() waits for a first challenge, which this client refuses to make.
    KioskWindowOptions options;
    options.camera_enabled = false;
    options.devices.make_decoder = [this] {
        return std::make_unique<ScriptedDecoder>(m_texts);
    };
    options.devices.encode_qr = infrastructure::encode_qr_matrix;
    options.clock = m_clock;
    m_window = std::make_unique<KioskWindow>(m_client, m_runner, std::move(options));
    // The lost connection is written in the label that otherwise holds the QR, so no outdated code
    // stays up to be scanned. The status line adds the text of the exception.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_window->challenge_label()->text() == "Sin conexión con el backend local"; }, kWait));
    EXPECT_EQ(status(), "Conexión perdida: base de datos bloqueada");
    EXPECT_FALSE(m_window->current_challenge().has_value());
    EXPECT_TRUE(m_window->challenge_timer()->isActive()) << "it keeps trying";

    m_window->close();
    // Closing the window also closes its client, and does so before close() returns.
    EXPECT_TRUE(m_client->closed.load());
}

// The station window runs the same over the HTTP station client, against a kiosk API faked on 127.0.0.1: the
// challenge it shows, a camera answer it consumes and a confirmation its poll finds all travel over HTTP.
TEST_F(KioskWindowTest, TheStationRunsOverTheHttpClientAgainstAKioskApi)
{
    // Answers scripted for the same path are used in order. A count limits how often one is given;
    // with 0 it stands for the requests that follow, as the challenges need, since two stations
    // ask for them.
    const auto answer = [](std::string body, int times) {
        test::ScriptedAnswer scripted;
        scripted.body = std::move(body);
        scripted.times = times;
        return scripted;
    };
    test::RunningFakeCentral api;
    api.script("POST", "/api/v1/kiosk/challenges", answer(R"({"challenge_id":"c-http","nonce":"n-1"})", 0));
    api.script("POST",
               "/api/v1/kiosk/consume",
               answer(R"({"notification_sequence":5,"event_type":"CLOCK_OUT","employee_name":"José Pérez",)"
                      R"("employee_code":"E-7","report_projection":"PROJECTED"})",
                      1));
    // No confirmation for the first polls, then one the camera did not read.
    api.script("GET", "/api/v1/kiosk/latest-confirmation", answer("{}", 2));
    // Comes after the empty answers on purpose: the first poll sets the baseline, and had it found
    // sequence 6, the second station would not show it.
    api.script("GET",
               "/api/v1/kiosk/latest-confirmation",
               answer(R"({"sequence":6,"event_type":"CLOCK_IN","employee_name":"Ana Ruiz"})", 0));
    const auto open_station = [&](bool camera, int confirmation_ms) -> KioskWindow& {
        return open(camera,
                    60000,
                    confirmation_ms,
                    std::make_shared<bootstrap::KioskApiClient>(bootstrap::KioskApiClientOptions{
                        api.url(), "kiosk-api-key-0123456789abcdef", "EST-1", "B1", nullptr}));
    };

    {
        // Ten minutes between polls, so no timed poll uses up the scripted confirmations during
        // this part and the banner comes from the camera answer.
        auto& window = open_station(true, 600000);
        // The body of the service's answer becomes the QR text unchanged, down to the order of its
        // fields.
        EXPECT_EQ(window.current_challenge()->qr_text, R"({"challenge_id":"c-http","nonce":"n-1"})");
        EXPECT_EQ(status(), "Escanee el desafío con la aplicación móvil");
        read_text(R"({"payload":{"nonce":"n-1"},"signature":"firma"})");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.result_banner()->isHidden(); }, kWait));
        EXPECT_EQ(window.result_banner()->text(), "✓  SALIDA\nJosé Pérez · E-7");
        EXPECT_EQ(status(), "Marcación confirmada por el computador");
        m_window->close();
        m_window.reset();
    }
    {
        // No camera here, so the banner can come only from the poll, which runs every 20 ms.
        auto& window = open_station(false, 20);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.result_banner()->isHidden(); }, kWait));
        EXPECT_EQ(window.result_banner()->text(), "✓  INGRESO\nAna Ruiz");
        m_window->close();
        m_window.reset();
    }

    // Fetched after both stations are closed, so the list covers the two runs together.
    const auto requests = api.requests();
    const auto consumed = std::find_if(requests.begin(), requests.end(), [](const test::RecordedRequest& request) {
        return request.raw_path == "/api/v1/kiosk/consume";
    });
    // Fatal, because the next line reads through the iterator.
    ASSERT_NE(consumed, requests.end());
    // The scanned text goes out as the signed document, next to the station's id. Comparing the
    // exact body shows that the client leaves its fields and their order as they were.
    EXPECT_EQ(consumed->body,
              R"({"station_id":"EST-1","signed_document":{"payload":{"nonce":"n-1"},"signature":"firma"}})");
    // Covers the challenges and the polls as well as the consumed answer: the key has to travel in
    // the header of each request.
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("X-Attendance-Api-Key").value_or(""), "kiosk-api-key-0123456789abcdef");
    }
}

} // namespace
} // namespace velmora::ui
