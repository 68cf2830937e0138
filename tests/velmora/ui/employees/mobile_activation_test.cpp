/*
 * Exercises the mobile activation flow and its code dialog against a fake central service that
 * records each call as text. The fixture wires the flow to real background jobs, scripted prompts
 * and a callback that takes the place of a shown dialog and reads its QR picture back. A test sets
 * the fake's data and queues the prompt answers, runs the flow to its end, then compares prompts
 * and recorded calls. The dialog tests need no service: they build the dialog directly and check
 * its clipboard handling and its layout at several zooms.
 */
#include <algorithm>
#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include "temp_dir.h"
#include "ui_recording_prompts.h"
#include "velmora/domain/errors.h"
#include "velmora/infrastructure/camera/qr_decoding.h"
#include "velmora/ui/employees/mobile_activation_dialog.h"
#include "velmora/ui/employees/mobile_activation_flow.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/theme/stylesheet_loader.h"

namespace velmora::ui {
namespace {

using application::IssuedMobileActivationCode;
using application::MobileActivationCodeItem;

const std::string kQrText = R"({"activation_code":"A1","company_code":"","employee_code":"E\u00d1-1",)"
                            R"("expires_at":"2030-01-01T00:00:00Z","type":"VANTOREL_MOBILE_ACCOUNT_ACTIVATION",)"
                            R"("version":1})";

/// The central service as the flow sees it; fails on the GUI thread, like every service double of the desktop.
class FakeActivation final : public application::MobileAccountActivation
{
public:
    std::vector<MobileActivationCodeItem> list_codes(const std::string& employee_code) override
    {
        // Recorded before the throw, so a failing call still appears in `calls()`.
        record("list " + employee_code);
        if (!list_error.empty()) {
            throw domain::ValueError(list_error);
        }
        return items;
    }
    IssuedMobileActivationCode create_code(const std::string& employee_code, int lifetime_hours) override
    {
        record("create " + employee_code + " " + std::to_string(lifetime_hours));
        return issued;
    }
    void revoke_code(const std::string& activation_id) override
    {
        record("revoke " + activation_id);
    }

    // Returns a copy taken under the lock, so a test can inspect it while a worker could still be
    // recording.
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    // The tests fill these plain fields before starting the flow; they have no lock of their own,
    // so don't change them while it is busy.
    std::vector<MobileActivationCodeItem> items;
    IssuedMobileActivationCode issued{"A1", "", "2030-01-01T00:00:00Z"};
    std::string list_error;
    // Atomic because the service call may set it on a worker thread while the test reads it on the
    // GUI thread. Nothing resets it, so one wrong call marks the whole test.
    std::atomic<bool> called_on_gui_thread = false;

private:
    void record(const std::string& call)
    {
        if (QThread::currentThread() == qApp->thread()) {
            called_on_gui_thread = true;
        }
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
    }

    // Mutable so that the const `calls()` can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

application::EmployeeDirectoryRow row_of(std::int64_t id, const std::string& code, bool active)
{
    application::EmployeeDirectoryRow row;
    row.employee.id = id;
    row.employee.employee_id = code;
    row.employee.full_name = "Ana Ruiz";
    row.employee.is_active = active;
    return row;
}

/// What a camera held over the dialog reads: the image as a BGR frame through the kiosk's own OpenCV detector.
std::string decode_qr(const QImage& source)
{
    // RGB888 fixes the layout at three bytes a pixel, whatever format the pixmap had.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    support::VideoFrame frame{image.width(), image.height(), {}};
    frame.bgr.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()) * 3);
    for (int y = 0; y < image.height(); ++y) {
        // Fetched row by row because QImage pads its scan lines to four bytes, while the frame is
        // packed without gaps.
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // Swaps red and blue: for x = 2 the source bytes 6, 7, 8 (R, G, B) are appended as 8,
            // 7, 6.
            frame.bgr.insert(frame.bgr.end(), {line[3 * x + 2], line[3 * x + 1], line[3 * x]});
        }
    }
    infrastructure::QrDetector detector;
    return detector.detect_and_decode(frame);
}

class MobileActivationFlowTest : public ::testing::Test
{
protected:
    // Spins the event loop until the flow is idle, for 20 seconds at most. A failed ASSERT here
    // leaves only this helper; the test body goes on.
    void run(std::int64_t id)
    {
        m_flow.start(id, m_rows);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_flow.busy(); }, 20000));
        EXPECT_FALSE(m_service.called_on_gui_thread);
    }

    // Declaration order matters: the scope takes the runner, the jobs take the scope and view, and
    // the flow takes references to the members above it, so each must be built earlier and
    // destroyed later.
    FakeActivation m_service;
    test::RecordingUiPrompts m_prompts;
    ManagedTaskRunner m_runner;
    ManagedTaskScope m_scope{m_runner, QStringLiteral("employees")};
    QWidget m_view;
    ServiceJobs m_jobs{&m_scope, &m_view};
    QString m_shown_qr_text;
    QString m_manual;
    // Reads everything while the dialog reference is valid and returns Accepted, so the flow
    // continues without a modal loop.
    MobileActivationFlow m_flow{m_service, m_jobs, m_prompts, &m_view, [this](MobileActivationCodeDialog& dialog) {
                                    m_manual = dialog.manual_text();
                                    m_shown_qr_text =
                                        QString::fromStdString(decode_qr(dialog.qr_label()->pixmap().toImage()));
                                    return static_cast<int>(QDialog::Accepted);
                                }};
    // The code is Ñ in UTF-8 bytes; the hyphen ends the hex escape. Row 2 is inactive, for the
    // refusal test.
    std::vector<application::EmployeeDirectoryRow> m_rows{row_of(1, "E\xc3\x91-1", true), row_of(2, "E-2", false)};
};

TEST_F(MobileActivationFlowTest, UnknownOrInactiveEmployeeIsRefusedBeforeAnyCall)
{
    // 2 is in the rows but inactive, 99 is in no row; both must end in the same message.
    for (const std::int64_t id : {2, 99}) {
        SCOPED_TRACE(id);
        m_prompts.clear();
        run(id);
        ASSERT_EQ(m_prompts.prompts().size(), 1u);
        EXPECT_EQ(m_prompts.prompts()[0].title, QStringLiteral("Cuenta móvil"));
        EXPECT_EQ(m_prompts.prompts()[0].text, QStringLiteral("Seleccione un empleado activo."));
    }
    EXPECT_TRUE(m_service.calls().empty());
}

TEST_F(MobileActivationFlowTest, WithoutAValidCodeGeneratesAndShowsTheQr)
{
    // A revoked code doesn't count as current, so only generating is offered.
    m_service.items = {{"old", "REVOKED", "2029-01-01T00:00:00Z"}};
    // Answers are queued before the run: index 0 picks the only choice, and 48 is the lifetime
    // that must reach `create_code`.
    m_prompts.answer_choice(0);
    m_prompts.answer_int(48);
    run(1);
    const auto choices = m_prompts.prompts_of("choice");
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].title, QStringLiteral("Activación de cuenta móvil"));
    EXPECT_EQ(choices[0].text, QStringLiteral("Ana Ruiz (EÑ-1)"));
    EXPECT_EQ(choices[0].choices, QStringList{QStringLiteral("Generar código")});
    EXPECT_EQ(m_service.calls(), (std::vector<std::string>{"list E\xc3\x91-1", "create E\xc3\x91-1 48"}));
    EXPECT_EQ(m_shown_qr_text.toStdString(), kQrText) << "the decoded QR image gives the exact text";
    EXPECT_EQ(m_manual, QStringLiteral("Empresa: \nEmpleado: EÑ-1\nCódigo de seguridad: A1"));
}

TEST_F(MobileActivationFlowTest, TheFirstActiveCodeIsOfferedForRevocation)
{
    // The expired entry is skipped and a1 wins over a2 by position, although a2 has the later
    // date.
    m_service.items = {{"x1", "EXPIRED", "2020"}, {"a1", "ACTIVE", "2030-02-02"}, {"a2", "ACTIVE", "2031"}};
    m_prompts.answer_choice(1);
    run(1);
    const auto choice = m_prompts.prompts_of("choice").at(0);
    EXPECT_EQ(choice.choices, QStringList({QStringLiteral("Generar otro"), QStringLiteral("Revocar vigente")}));
    EXPECT_EQ(choice.detail,
              QStringLiteral("Existe un código vigente hasta 2030-02-02. Puede revocarlo o generar otro; generar otro "
                             "invalida el anterior."));
    EXPECT_EQ(m_service.calls(), (std::vector<std::string>{"list E\xc3\x91-1", "revoke a1"}));
    EXPECT_EQ(m_prompts.prompts_of("information").at(0).text,
              QStringLiteral("El código quedó revocado y ya no puede usarse."));

    m_prompts.clear();
    m_prompts.answer_choice(0);
    m_prompts.answer_int(std::nullopt);
    run(1);
    // The fake's calls are not cleared between runs: list and revoke from the first, plus one list
    // from the second, make 3.
    EXPECT_EQ(m_service.calls().size(), 3u) << "a cancelled lifetime generates nothing";
}

TEST_F(MobileActivationFlowTest, CentralFailureEndsTheFlowWithItsText)
{
    m_service.list_error = "Este PC todavía no está vinculado con la Central";
    run(1);
    // A single prompt proves that the failed listing led to no choice of action.
    ASSERT_EQ(m_prompts.prompts().size(), 1u);
    EXPECT_EQ(m_prompts.prompts()[0].text,
              QStringLiteral("No se pudo consultar la Central: Este PC todavía no está vinculado con la Central"));
}

TEST(MobileActivationCodeDialogTest, CopiedLinesLeaveTheClipboardWithTheDialog)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known text first, so the later checks can't pass on leftovers.
    clipboard->setText(QStringLiteral("antes"));
    {
        MobileActivationCodeDialog dialog({"A1", "C-9", "2030-01-01T00:00:00Z"}, "E-1");
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Activación de cuenta móvil"));
        EXPECT_EQ(dialog.qr_label()->accessibleName(), QStringLiteral("Código QR de activación móvil"));
        const QImage qr = dialog.qr_label()->pixmap().toImage();
        EXPECT_EQ(qr.width() % 7, 0) << "7 pixels a module";
        // The margin is three modules wide: pixel 20 is its last, pixel 21 the first of the finder
        // pattern.
        EXPECT_EQ(qr.pixelColor(3 * 7 - 1, 3 * 7 - 1), QColor(Qt::white)) << "quiet zone";
        EXPECT_EQ(qr.pixelColor(3 * 7, 3 * 7), QColor(Qt::black)) << "finder pattern corner";
        dialog.copy_button()->click();
        EXPECT_EQ(clipboard->text(), QStringLiteral("Empresa: C-9\nEmpleado: E-1\nCódigo de seguridad: A1"));
        // The clipboard still holds the copied lines, so closing must empty it; below, the text
        // was replaced in between and must survive.
        dialog.reject();
        EXPECT_TRUE(clipboard->text().isEmpty());
    }
    MobileActivationCodeDialog dialog({"A1", "C-9", "x"}, "E-1");
    dialog.copy_button()->click();
    clipboard->setText(QStringLiteral("otra cosa"));
    dialog.accept();
    EXPECT_EQ(clipboard->text(), QStringLiteral("otra cosa")) << "someone else's text is left alone";
}

// The dialog opens at its usual size under the real stylesheet, as the desktop shows it at each zoom.
TEST(MobileActivationCodeDialogTest, TheCodeIsWholeAndTheHeadingLeadsTheTextAtEveryZoom)
{
    const QFont before = QApplication::font();
    test::TempDir root;
    for (const int zoom : {100, 145, 170}) {
        SCOPED_TRACE(zoom);
        QFont font(QStringLiteral("DejaVu Sans"));
        // Gives 10, 14.5 and 17 points for the three zooms.
        font.setPointSizeF(10.0 * zoom / 100.0);
        QApplication::setFont(font);
        MobileActivationCodeDialog dialog({"K7Q2-M9XD", "VNT-0042", "2026-03-11T14:41:00Z"}, "EMP-001");
        StylesheetLoader loader(UiFolderLocator({}, {QString::fromLatin1(kCompiledUiFolder)}));
        loader.load(dialog, root.path(), QStringLiteral("premium_dark"), zoom, 100);
        dialog.resize(470, 420);
        dialog.show();
        // Lets the pending show and layout events run, so the geometry read below is settled.
        QApplication::processEvents();

        const QLabel* qr = dialog.qr_label();
        const QSize code = qr->pixmap().size();
        EXPECT_EQ(code.width(), code.height());
        // The contents rectangle leaves out the label's frame; if it were smaller than the pixmap,
        // the code's edges would be cut.
        EXPECT_GE(qr->contentsRect().width(), code.width());
        EXPECT_GE(qr->contentsRect().height(), code.height()) << "finder squares and quiet zone are cut";
        // Nothing of the dialog is drawn over the code, and the text under it stays inside the dialog.
        for (const QWidget* other : dialog.findChildren<QWidget*>()) {
            if (other != qr && other->isVisible()) {
                EXPECT_FALSE(other->geometry().intersects(qr->geometry())) << other->metaObject()->className();
                EXPECT_LE(other->geometry().bottom(), dialog.rect().bottom());
            }
        }

        const auto* heading = dialog.findChild<QLabel*>(QStringLiteral("mobileActivationHeading"));
        ASSERT_NE(heading, nullptr);
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
        const auto help = std::find_if(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->text().startsWith(QStringLiteral("El QR completa"));
        });
        ASSERT_NE(help, labels.end());
        // QFontInfo gives the pixel size really used, comparable whether a font was set in points
        // or pixels.
        EXPECT_GT(QFontInfo(heading->font()).pixelSize(), QFontInfo((*help)->font()).pixelSize());
        EXPECT_TRUE(heading->font().bold());
    }
    // The font is application-wide, so later tests would inherit the last zoom.
    QApplication::setFont(before);
}

} // namespace
} // namespace velmora::ui
