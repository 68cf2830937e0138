/*
 * Checks the diagnostic event filters of the UI: UiActivityProbe turns clicks and closes into
 * short log lines and a bounded history, and TopLevelWindowProbe warns about very small windows.
 * The tests send synthetic events through the application object, where an installed filter sees
 * them before the widget does, then compare the captured log records and the snapshots built from
 * the history. Typed text must not appear in them. The last test needs no probe and covers
 * exceptions thrown by event handlers.
 */
#include "velmora/ui/foundation/ui_activity_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "log_capture.h"
#include "temp_dir.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/ui/foundation/guarded_application.h"
#include "velmora/ui/foundation/top_level_window_probe.h"

namespace velmora::ui {
namespace {

using test::CapturingHandler;

class ProbeFixture : public testing::Test
{
protected:
    ProbeFixture()
    {
        // Existing root handlers are taken off first, so that the capture is the one handler left
        // and record counts can be compared exactly.
        diagnostics::take_root_handlers();
        diagnostics::set_root_level(diagnostics::LogLevel::INFO);
        diagnostics::add_root_handler(m_capture);
    }
    ~ProbeFixture() override
    {
        // Qt ignores the removal of a filter that was not installed, so this also suits tests that
        // leave m_probe out.
        qApp->removeEventFilter(&m_probe);
        diagnostics::take_root_handlers();
    }

    // Sends a press without a release, which is enough for the probe to record a click. sendEvent
    // delivers at once, so the record exists when this returns.
    static void click(QWidget* widget)
    {
        QMouseEvent press(
            QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
    }

    std::shared_ptr<CapturingHandler> m_capture = std::make_shared<CapturingHandler>();
    UiActivityProbe m_probe;
};

TEST(UiSwitchTest, SwitchesAcceptTheirOwnSpellings)
{
    struct Case
    {
        const char* value;
        bool activity;
        bool toplevel;
    };
    // The two switches read different variables and accept different spellings. Surrounding blanks
    // are ignored for both, as " 1 " shows, but "True" turns on activity recording and not the
    // top-level probe, while "TRUE" turns on both. "on" is accepted by neither.
    const Case cases[] = {
        {nullptr, false, false},
        {" 1 ", true, true},
        {"yes", true, true},
        {"YES", true, true},
        {"True", true, false},
        {"TRUE", true, true},
        {"on", false, false},
        {"0", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        test::ScopedEnv activity("ATTENDANCE_DEBUG_UI_ACTIVITY", c.value);
        test::ScopedEnv toplevel("ATTENDANCE_DEBUG_TOPLEVEL", c.value);
        EXPECT_EQ(ui_activity_recording_enabled(), c.activity);
        EXPECT_EQ(top_level_probe_enabled(), c.toplevel);
    }
}

TEST_F(ProbeFixture, ClicksAreDescribedWithoutTypedText)
{
    qApp->installEventFilter(&m_probe);
    QDialog dialog;
    dialog.setWindowTitle("Empleado");
    auto* password = new QLineEdit(&dialog);
    password->setObjectName("passwordEdit");
    // This value is the canary: it is searched for later in the log records and in the snapshot.
    // The date field is redacted in the same way, although it is no QLineEdit itself.
    password->setText("secreto123");
    auto* date = new QDateEdit(&dialog);
    date->setObjectName("birthDateEdit");
    // The blanks around the caption are trimmed in the recorded line, which reads text='Guardar'.
    auto* save = new QPushButton("  Guardar ", &dialog);
    save->setObjectName("saveButton");

    click(password);
    click(date);
    click(save);
    // A key press reaches the filter as well but must leave no trace, as even the key alone would
    // reveal typed text.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(password, &key);
    dialog.close();

    // An ignored press travels on to the parent, which records it too.
    const auto actions = m_probe.recent_actions();
    // A superset match is used because presses passed on to a parent add further entries; the
    // first and last entries are then checked exactly.
    EXPECT_THAT(actions,
                testing::IsSupersetOf({
                    "click: QLineEdit | object=passwordEdit | input=<redacted> | window='Empleado'",
                    "click: QDateEdit | object=birthDateEdit | input=<redacted> | window='Empleado'",
                    "click: QPushButton | object=saveButton | text='Guardar' | window='Empleado'",
                }));
    EXPECT_EQ(actions.front(), "click: QLineEdit | object=passwordEdit | input=<redacted> | window='Empleado'");
    EXPECT_EQ(actions.back(), "close: QDialog | text='Empleado' | window='Empleado'");
    for (const auto& record : m_capture->records()) {
        EXPECT_EQ(record.message.find("secreto123"), std::string::npos);
        EXPECT_TRUE(record.message.starts_with("UI_ACTIVITY ")) << record.message;
    }
    EXPECT_EQ(m_capture->records().front().message,
              "UI_ACTIVITY click: QLineEdit | object=passwordEdit | input=<redacted> | window='Empleado'");
    const std::string snapshot = m_probe.build_snapshot();
    EXPECT_EQ(snapshot.find("secreto123"), std::string::npos);
    EXPECT_EQ(snapshot.find("KeyPress"), std::string::npos);
    // The safe snapshot leaves out captions and window titles, which may hold personal data, and
    // keeps the class and object names.
    const std::string safe = m_probe.build_safe_snapshot();
    EXPECT_EQ(safe.find("Guardar"), std::string::npos);
    EXPECT_EQ(safe.find("Empleado"), std::string::npos);
    EXPECT_NE(safe.find("- click: QPushButton | object=saveButton"), std::string::npos);
}

TEST_F(ProbeFixture, SnapshotKeepsTheLastThirtyActions)
{
    qApp->installEventFilter(&m_probe);
    QWidget panel;
    // 31 clicks are one more than the history holds, so B0 is pushed out and B1 to B30 remain,
    // oldest first. The panel has no title, so the lines end after the caption.
    for (int i = 0; i < 31; ++i) {
        auto* button = new QPushButton(QString("B%1").arg(i), &panel);
        click(button);
    }
    const std::string snapshot = m_probe.build_snapshot();
    EXPECT_TRUE(snapshot.starts_with("Recent UI actions:\n- click: QPushButton | text='B1'\n")) << snapshot;
    EXPECT_NE(snapshot.find("- click: QPushButton | text='B30'\n"), std::string::npos);
    EXPECT_EQ(snapshot.find("text='B0'"), std::string::npos);
    EXPECT_EQ(m_probe.recent_actions().size(), 30u);
}

TEST_F(ProbeFixture, SnapshotWithoutRecordingShowsWindowsAndThreads)
{
    QMainWindow window;
    window.setObjectName("mainWindow");
    window.setWindowTitle("Horalis");
    window.show();
    window.activateWindow();
    // The snapshot names the active window, and activation is asynchronous, so the test has to
    // wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* button = new QPushButton("Clic", &window);
    // The filter is not installed here, so this click is neither logged nor listed, and the whole
    // section of recent actions is absent.
    click(button);

    const std::string snapshot = m_probe.build_snapshot();
    EXPECT_EQ(snapshot.find("Recent UI actions:"), std::string::npos);
    EXPECT_NE(snapshot.find("Active window: QMainWindow title='Horalis' object='mainWindow'\n"), std::string::npos)
        << snapshot;
    EXPECT_NE(snapshot.find("\nLive threads: "), std::string::npos);
    EXPECT_TRUE(m_capture->records().empty());

    // Another thread gets the window lines of the last snapshot taken on the UI thread.
    std::string from_thread;
    std::thread reader([&] { from_thread = m_probe.build_snapshot(); });
    // Joining before the string is read makes the thread's write visible here without a lock.
    reader.join();
    EXPECT_NE(from_thread.find("Active window: QMainWindow title='Horalis'"), std::string::npos);
}

TEST_F(ProbeFixture, TinyTopLevelWindowsAreReported)
{
    TopLevelWindowProbe probe;
    qApp->installEventFilter(&probe);
    struct Case
    {
        const char* name;
        bool main_window;
        int width;
        int height;
        bool warned;
    };
    // The limit is 96 pixels and both sides must be within it: 96 by 96 warns, while 97 by 96 does
    // not. A main window is exempt even at 40 by 40.
    const Case cases[] = {
        {"96 by 96 dialog", false, 96, 96, true},
        {"97 by 96 dialog", false, 97, 96, false},
        {"tiny main window", true, 40, 40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Records pile up across the cases, so each case is judged by whether show() added to the
        // count.
        const std::size_t before = m_capture->records().size();
        std::unique_ptr<QWidget> window =
            c.main_window ? std::unique_ptr<QWidget>(new QMainWindow) : std::unique_ptr<QWidget>(new QDialog);
        window->setObjectName("probeWindow");
        window->setWindowTitle("Prueba");
        // Lowers the minimum size so that it does not stop the window from shrinking to the tested
        // size.
        window->setMinimumSize(1, 1);
        window->resize(c.width, c.height);
        window->show();
        const auto records = m_capture->records();
        const bool warned = records.size() > before;
        EXPECT_EQ(warned, c.warned);
        if (warned) {
            EXPECT_EQ(records.back().level, diagnostics::LogLevel::WARNING);
            EXPECT_TRUE(records.back().message.starts_with(
                "Tiny top-level window detected: class=QDialog object=probeWindow title='Prueba' size=96x96 flags="))
                << records.back().message;
        }
    }
    qApp->removeEventFilter(&probe);
}

class ThrowingObject : public QObject
{
public:
    bool event(QEvent* event) override
    {
        // Throws for one event type alone, so that other events sent to the object take the normal
        // path.
        if (event->type() == QEvent::User) {
            throw std::runtime_error("handler failed");
        }
        return QObject::event(event);
    }
};

TEST_F(ProbeFixture, ExceptionInAnEventHandlerIsLoggedAndTheLoopGoesOn)
{
    ThrowingObject target;
    QEvent event(QEvent::User);
    // The exception must be caught inside the delivery for this call to return at all; the event
    // then counts as not handled.
    EXPECT_FALSE(QApplication::sendEvent(&target, &event));
    const auto records = m_capture->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, diagnostics::LogLevel::CRITICAL);
    EXPECT_EQ(records[0].technical_code, "UNHANDLED_EXCEPTION");
    // The summary carries just the short type name, while the full message also has the namespace
    // and the exception text.
    EXPECT_EQ(records[0].technical_summary, "Excepción no controlada tipo=runtime_error");
    EXPECT_TRUE(records[0].message.starts_with("Unhandled exception: std::runtime_error: handler failed"));
}

} // namespace
} // namespace velmora::ui
