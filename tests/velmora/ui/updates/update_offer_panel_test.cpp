/*
 * Tests how an offered program update is shown, confirmed, downloaded and announced. Offers come
 * from a fake source, questions and warnings go to recorders instead of real boxes, and downloads
 * run on worker threads, so the tests wait in an event loop until results have come back. The
 * panel tests go from reading an offer, through the confirmation, to the end or the cancelling of
 * its download. The notice tests check which offer a box announces and what its answers lead to,
 * with hidden ids kept in the stored settings. A last test clicks through the real message box.
 */
#include "velmora/ui/updates/update_offer_panel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "../shell/main_window_fixture.h"
#include "../shell/periodic_central_fakes.h"
#include "ui_recording_prompts.h"
#include "velmora/application/error_info.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/shell/update_offer_notice.h"
#include "velmora/application/services/central/update_offers.h"

namespace velmora::test {
namespace {

// An upper limit and not a delay: qWaitFor returns as soon as its condition holds, and it runs the
// event loop meanwhile, which brings the workers' results to the GUI thread.
constexpr int kWaitMs = 15000;
const std::string kDigest = "3f2a6c1d9b8e7f60a5b4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2";

// A payload the panel accepts: it names the platform the test runs on, and its https address and
// notes carry blanks that must be trimmed. Each call gives a new object, so tests change or erase
// single keys to build the offers to be refused.
domain::Json https_offer_payload(const char* version)
{
    return domain::Json{{"version", version},
                        {"platform", application::update_platform_key()},
                        {"package_url", "  https://central.example/Horalis-setup.exe  "},
                        // Upper case and blanks: the panel trims and lower-cases the digest.
                        {"package_sha256", " " + QString::fromStdString(kDigest).toUpper().toStdString() + " "},
                        {"release_notes", "  Corrige el calculo de recargos.  "}};
}

class UpdateOfferPanelTest : public ::testing::Test
{
protected:
    // The panel was given a reference to the runner, so it goes first. Both are reset by hand
    // because the thread guard is declared last and would otherwise be destroyed before them.
    ~UpdateOfferPanelTest() override
    {
        m_panel.reset();
        m_runner.reset();
    }

    // Builds the panel and waits for the offer it reads on its own at the start, so m_offers has
    // to be filled before the call. Quitting is only counted. The program version of 0.2.57 is
    // what offers are compared with.
    ui::UpdateOfferPanel& open_panel()
    {
        ui::UpdateOfferPanelOptions options;
        options.prompts = &m_prompts;
        options.program_version = QStringLiteral("0.2.57");
        options.quit_application = [this] {
            ++m_quits;
        };
        m_panel = std::make_unique<ui::UpdateOfferPanel>(m_offers, *m_runner, options);
        settle();
        return *m_panel;
    }

    /// A refresh of the panel, waited for until the offer read is shown.
    void refresh()
    {
        m_panel->refresh_data();
        settle();
    }
    // A failed assertion leaves only this helper, not the test that called it. ASSERT_TRUE needs a
    // function returning void, so open_panel, which returns a reference, calls this one rather
    // than asserting itself.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_panel->refreshing(); }, kWaitMs));
    }

    /// Answers the confirmation with Yes and waits until the download job has ended.
    void download_and_wait()
    {
        m_prompts.answer_question(QMessageBox::Yes);
        m_panel->open_update_download();
        // The correlation id stands for a running download: it is set before open_update_download
        // returns and emptied at the end. Without this check the wait below would succeed at once
        // for a download that never began.
        ASSERT_TRUE(m_panel->download_correlation_id());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_panel->download_correlation_id(); }, kWaitMs));
    }

    FakeUpdateOffers m_offers;
    RecordingUiPrompts m_prompts;
    std::unique_ptr<ui::ManagedTaskRunner> m_runner = std::make_unique<ui::ManagedTaskRunner>();
    std::unique_ptr<ui::UpdateOfferPanel> m_panel;
    int m_quits = 0;
    GuiThreadGuard m_gui_thread_guard;
};

TEST_F(UpdateOfferPanelTest, ShowsTheOfferWithItsNotesAndHidesItWithoutOne)
{
    m_offers.offers = {make_offer("u-1", https_offer_payload("0.3.1"))};
    ui::UpdateOfferPanel& panel = open_panel();
    // isHidden is asked rather than isVisible, because the panel itself is never shown and a child
    // of an unshown widget is not visible in any case.
    EXPECT_FALSE(panel.offer_group()->isHidden());
    EXPECT_EQ(panel.offer_group()->title(), QStringLiteral("Actualizacion disponible"));
    EXPECT_EQ(panel.version_label()->objectName(), QStringLiteral("sectionTitle"));
    EXPECT_EQ(panel.version_label()->text(), QStringLiteral("Version 0.3.1 lista para esta instalacion"));
    EXPECT_EQ(panel.download_url(), QStringLiteral("https://central.example/Horalis-setup.exe"));
    EXPECT_TRUE(panel.install_button()->isEnabled());
    EXPECT_FALSE(panel.notes_button()->isHidden());
    EXPECT_TRUE(panel.notes_label()->isHidden());
    EXPECT_EQ(panel.notes_label()->text(), QStringLiteral("Corrige el calculo de recargos."));

    panel.notes_button()->click();
    EXPECT_FALSE(panel.notes_label()->isHidden());
    EXPECT_EQ(panel.notes_button()->text(), QStringLiteral("Ocultar notas de version"));
    panel.notes_button()->click();
    EXPECT_TRUE(panel.notes_label()->isHidden());
    EXPECT_EQ(panel.notes_button()->text(), QStringLiteral("Ver notas de version"));

    domain::Json without_notes = https_offer_payload("0.3.2");
    without_notes.erase("release_notes");
    m_offers.offers = {make_offer("u-2", without_notes)};
    refresh();
    EXPECT_TRUE(panel.notes_button()->isHidden());
    EXPECT_EQ(panel.notes_label()->text(), QStringLiteral("Esta version no incluye notas."));

    m_offers.offers = {make_offer("old", https_offer_payload("0.2.57.1"))};
    refresh();
    EXPECT_TRUE(panel.offer_group()->isHidden());
    EXPECT_TRUE(panel.download_url().isEmpty());
}

TEST_F(UpdateOfferPanelTest, RefusesAnHttpOfferAndADigestOfTheWrongLength)
{
    domain::Json http = https_offer_payload("0.3");
    http["package_url"] = "http://central.example/Horalis-setup.exe";
    m_offers.offers = {make_offer("u-http", http)};
    ui::UpdateOfferPanel& panel = open_panel();
    // An offer with a plain http address is still shown, but cannot be installed. The call that
    // follows goes past the disabled button and must be refused by the panel's own check, before
    // any question is asked.
    EXPECT_FALSE(panel.offer_group()->isHidden());
    EXPECT_FALSE(panel.install_button()->isEnabled());
    panel.open_update_download();
    ASSERT_EQ(m_prompts.prompts().size(), 1u);
    EXPECT_EQ(m_prompts.prompts()[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(m_prompts.prompts()[0].title, QStringLiteral("Actualizacion"));
    EXPECT_EQ(m_prompts.prompts()[0].text, QStringLiteral("La Central no entrego una descarga HTTPS valida."));

    domain::Json short_digest = https_offer_payload("0.3");
    short_digest["package_sha256"] = "abc";
    m_offers.offers = {make_offer("u-short", short_digest)};
    refresh();
    m_prompts.clear();
    panel.open_update_download();
    ASSERT_EQ(m_prompts.prompts().size(), 1u);
    EXPECT_EQ(m_prompts.prompts()[0].title, QStringLiteral("Actualización"));
    EXPECT_EQ(m_prompts.prompts()[0].text,
              QStringLiteral("La actualización no incluye una verificación SHA-256 válida."));
    EXPECT_TRUE(m_offers.downloads().empty());
}

TEST_F(UpdateOfferPanelTest, AskedNoStartsNothingAndAnInstalledBuildIsNeededToLaunch)
{
    m_offers.offers = {make_offer("u-1", https_offer_payload("0.3"))};
    ui::UpdateOfferPanel& panel = open_panel();
    m_prompts.answer_question(QMessageBox::No);
    panel.open_update_download();
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("question")).size(), 1u);
    EXPECT_EQ(m_prompts.prompts()[0].title, QStringLiteral("Instalar actualización"));
    EXPECT_TRUE(m_prompts.prompts()[0].text.endsWith(QStringLiteral("conservarán.\n\n¿Desea continuar?")));
    EXPECT_FALSE(panel.download_correlation_id());

    // A development build: the download is verified, the launch is refused and the client keeps running.
    m_prompts.clear();
    download_and_wait();
    // One entry in all, so the run answered with No has downloaded nothing. The pair holds the
    // trimmed address and the digest in lower case.
    ASSERT_EQ(m_offers.downloads().size(), 1u);
    EXPECT_EQ(m_offers.downloads()[0].first, "https://central.example/Horalis-setup.exe");
    EXPECT_EQ(m_offers.downloads()[0].second, kDigest);
    const auto critical = m_prompts.prompts_of(QStringLiteral("critical"));
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].title, QStringLiteral("Actualización"));
    EXPECT_EQ(
        critical[0].text,
        QStringLiteral("El instalador fue verificado, pero Windows no pudo iniciarlo: El actualizador externo solo "
                       "se inicia desde un cliente instalado"));
    // The refused launch must not quit the program; the progress dialog is gone and the button
    // allows another try.
    EXPECT_EQ(m_quits, 0);
    EXPECT_EQ(panel.progress_dialog(), nullptr);
    EXPECT_TRUE(panel.install_button()->isEnabled());
}

TEST_F(UpdateOfferPanelTest, ARunningDownloadShowsProgressAndIsNotStartedTwice)
{
    m_offers.offers = {make_offer("u-1", https_offer_payload("0.3"))};
    // Shared and atomic, because the worker reads it while the test sets it, and the lambda's own
    // copy keeps it alive if an assertion ends the test early.
    auto release = std::make_shared<std::atomic<bool>>(false);
    m_offers.download_answer = [release](application::OperationContext& context) -> std::filesystem::path {
        context.report_progress(40, "Descargando 4 de 10 MB");
        while (!release->load()) {
            context.raise_if_cancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        throw domain::ValueError("El instalador no incluye un SHA-256 válido");
    };
    ui::UpdateOfferPanel& panel = open_panel();
    m_prompts.answer_question(QMessageBox::Yes);
    panel.open_update_download();
    QProgressDialog* progress = panel.progress_dialog();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->windowTitle(), QStringLiteral("Actualización"));
    EXPECT_EQ(progress->maximum(), 100);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(panel.install_button()->isEnabled());
    // The report is made on the worker and reaches the dialog through the event loop, so it has to
    // be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->value() == 40; }, kWaitMs));
    EXPECT_EQ(progress->labelText(), QStringLiteral("Descargando 4 de 10 MB"));

    // A refresh meanwhile keeps the install button off.
    refresh();
    EXPECT_FALSE(panel.install_button()->isEnabled());
    // The panel refuses the second download before it asks anything: the last prompt is the
    // information and not another question.
    panel.open_update_download();
    EXPECT_EQ(m_prompts.prompts().back().kind, QStringLiteral("information"));
    EXPECT_EQ(m_prompts.prompts().back().text, QStringLiteral("La actualización ya se está descargando."));

    release->store(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.download_correlation_id(); }, kWaitMs));
    EXPECT_EQ(m_prompts.prompts().back().kind, QStringLiteral("warning"));
    EXPECT_EQ(m_prompts.prompts().back().text,
              QStringLiteral("No se pudo preparar la actualización: El instalador no incluye un SHA-256 válido"));
    EXPECT_EQ(panel.progress_dialog(), nullptr);
    EXPECT_TRUE(panel.install_button()->isEnabled());
}

TEST_F(UpdateOfferPanelTest, CancellingTheProgressDialogStopsTheDownloadWithoutAWarning)
{
    m_offers.offers = {make_offer("u-1", https_offer_payload("0.3"))};
    m_offers.download_answer = [](application::OperationContext& context) -> std::filesystem::path {
        // Ends only by the exception of raise_if_cancelled, so the wait below runs out if the
        // button does not cancel the job.
        for (;;) {
            context.raise_if_cancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    ui::UpdateOfferPanel& panel = open_panel();
    m_prompts.answer_question(QMessageBox::Yes);
    panel.open_update_download();
    ASSERT_NE(panel.progress_dialog(), nullptr);
    auto* cancel = panel.progress_dialog()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancelar"));
    cancel->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.download_correlation_id(); }, kWaitMs));
    // Cancelling also ends the job with an exception, but unlike the failure in the test above it
    // must not be reported.
    EXPECT_TRUE(m_prompts.prompts_of(QStringLiteral("warning")).empty());
    EXPECT_TRUE(panel.install_button()->isEnabled());
}

TEST_F(UpdateOfferPanelTest, ShutdownCancelsTheDownloadAndClosesTheProgressDialog)
{
    m_offers.offers = {make_offer("u-1", https_offer_payload("0.3"))};
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_offers.download_answer = [cancelled](application::OperationContext& context) -> std::filesystem::path {
        while (!context.cancelled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        cancelled->store(true);
        context.raise_if_cancelled();
        return {};
    };
    ui::UpdateOfferPanel& panel = open_panel();
    m_prompts.answer_question(QMessageBox::Yes);
    panel.open_update_download();
    // A QPointer becomes null when the dialog is deleted, which a plain pointer would not show.
    // The panel drops the dialog at once, while the deletion itself may come later in the event
    // loop; the wait below allows for that.
    QPointer<QProgressDialog> progress = panel.progress_dialog();
    ASSERT_NE(progress, nullptr);
    // The job must have begun before the panel is closed, or it could be cancelled before its
    // first line and the flag would never be set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_offers.downloads().size() == 1; }, kWaitMs));
    panel.close();
    EXPECT_EQ(panel.progress_dialog(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled->load() && progress == nullptr; }, kWaitMs));
    EXPECT_FALSE(panel.download_correlation_id());
}

// Settings, the administrator's id and the recorded prompts come from the base fixture; the
// notice's boxes are answered by m_boxes, from its list of answers in order.
class UpdateNoticeTest : public MainWindowTest
{
protected:
    // Each notice starts without memory of what was shown before, but shares the offers and stored
    // settings of the test, so only hidden ids carry over from one to the next.
    std::unique_ptr<ui::UpdateOfferNotice> make_notice()
    {
        return std::make_unique<ui::UpdateOfferNotice>(
            m_offers, services().settings, m_boxes, &m_scope, QStringLiteral("0.2.57"));
    }

    /// One showing, waited for until its box is answered and a hidden id stored.
    std::optional<std::string> show(ui::UpdateOfferNotice& notice, const std::function<void()>& install)
    {
        bool done = false;
        std::optional<std::string> shown;
        EXPECT_TRUE(notice.show(nullptr, m_admin_id, install, [&](const std::optional<std::string>& id) {
            shown = id;
            done = true;
        }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return done && !notice.showing(); }, kWaitMs));
        // The hidden id is stored by a job of its own, waited for so that a test reads the setting
        // in its final state.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_scope.is_running(QStringLiteral("update-notice-hide")); }, kWaitMs));
        return shown;
    }

    FakeUpdateOffers m_offers;
    RecordingCentralWorkBoxes m_boxes;
    ui::ManagedTaskRunner m_notice_runner;
    // Declared after the runner it refers to and therefore destroyed before it.
    ui::ManagedTaskScope m_scope{m_notice_runner, QStringLiteral("update-notice-test")};
};

TEST_F(UpdateNoticeTest, ShowsOneOfferPerShowingAndEachOnlyOncePerWindow)
{
    domain::Json testing = https_offer_payload("0.4.0");
    testing["channel"] = "testing";
    testing["release_notes"] = std::string(6000, 'n');
    // The first two are passed over, one because its version equals the running one and the other
    // because it is made for another platform.
    m_offers.offers = {make_offer("u-old", https_offer_payload("0.2.57")),
                       make_offer("u-android", {{"version", "0.9"}, {"platform", "ANDROID"}}),
                       make_offer("u-4", testing),
                       make_offer("u-3", https_offer_payload("0.3.0"))};
    auto notice = make_notice();
    int installs = 0;
    EXPECT_EQ(show(*notice, [&] { ++installs; }), std::optional<std::string>("u-4"));
    ASSERT_EQ(m_boxes.notices.size(), 1u);
    const ui::UpdateNoticeContent& shown = m_boxes.notices[0];
    EXPECT_EQ(shown.title, QStringLiteral("Actualización disponible"));
    EXPECT_EQ(shown.text, QStringLiteral("Horalis 0.4.0 está listo"));
    EXPECT_EQ(shown.informative,
              QStringLiteral("La Central publicó esta versión para este cliente de prueba.\n\n"
                             "La actualización solo se descarga si el administrador la acepta."));
    // 6000 characters of notes go in and 5000 come out after the heading.
    EXPECT_EQ(shown.detailed, QStringLiteral("Notas de versión:\n\n") + QString(5000, QLatin1Char('n')));

    EXPECT_EQ(show(*notice, [&] { ++installs; }), std::optional<std::string>("u-3"));
    EXPECT_TRUE(m_boxes.notices[1].informative.startsWith(
        QStringLiteral("La Central publicó esta versión para este cliente.\n\n")));
    // Both offers have been shown by this notice, so there is neither an id nor a further box,
    // although the showing itself is accepted.
    EXPECT_EQ(show(*notice, [&] { ++installs; }), std::nullopt);
    EXPECT_EQ(m_boxes.notices.size(), 2u);
    EXPECT_EQ(installs, 0);
    // Which offers were shown is remembered by the notice alone: nothing has been written to the
    // settings.
    EXPECT_EQ(stored_setting("windows_ignored_update_ids_json"), "<missing>");
}

TEST_F(UpdateNoticeTest, ASecondShowingIsRefusedWhileABoxIsOpen)
{
    // The lower version is listed first and is the one shown, so the order of the list decides and
    // not the version number.
    m_offers.offers = {make_offer("u-3", https_offer_payload("0.3.0")), make_offer("u-4", https_offer_payload("0.4"))};
    auto notice = make_notice();
    bool refused = false;
    // Runs while the first box is open; the nested call must return false and add no box.
    m_boxes.on_box = [&] { refused = !notice->show(nullptr, m_admin_id, {}); };
    EXPECT_EQ(show(*notice, {}), std::optional<std::string>("u-3"));
    EXPECT_TRUE(refused);
    EXPECT_EQ(m_boxes.notices.size(), 1u);
}

TEST_F(UpdateNoticeTest, NeverShowThisVersionIsStoredSortedAndHoldsAfterARestart)
{
    store_setting("windows_ignored_update_ids_json", "[\"u-a\"]");
    m_offers.offers = {make_offer("u-z", https_offer_payload("0.5")), make_offer("u-m", https_offer_payload("0.4"))};
    // Taken in order by the first two notices below: one box hides its offer, the next installs.
    m_boxes.answers = {ui::UpdateNoticeChoice::NeverShowVersion, ui::UpdateNoticeChoice::Install};
    EXPECT_EQ(show(*make_notice(), {}), std::optional<std::string>("u-z"));
    EXPECT_EQ(stored_setting("windows_ignored_update_ids_json"), "[\"u-a\", \"u-z\"]");

    // A new window (a later run of the program) skips the hidden offer and installs the next one.
    int installs = 0;
    EXPECT_EQ(show(*make_notice(), [&] { ++installs; }), std::optional<std::string>("u-m"));
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(stored_setting("windows_ignored_update_ids_json"), "[\"u-a\", \"u-z\"]");

    // Unreadable stored JSON counts as nothing hidden.
    store_setting("windows_ignored_update_ids_json", "{roto");
    EXPECT_EQ(show(*make_notice(), {}), std::optional<std::string>("u-z"));
}

TEST_F(UpdateNoticeTest, InstallFromTheNoticeWithAnHttpOfferWarns)
{
    domain::Json http = https_offer_payload("0.3");
    http["package_url"] = "http://central.example/Horalis-setup.exe";
    m_offers.offers = {make_offer("u-http", http)};
    ui::UpdateOfferPanelOptions options;
    options.prompts = &m_prompts;
    options.program_version = QStringLiteral("0.2.57");
    // The notice hands on only the wish to install. The panel then reads the offers itself and
    // makes the same HTTPS check as for a download opened directly, so the warning comes from the
    // panel.
    ui::UpdateOfferPanel panel(m_offers, m_notice_runner, options);
    m_boxes.answers = {ui::UpdateNoticeChoice::Install};
    (void)show(*make_notice(), [&] { panel.refresh_and_open_download(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_prompts.prompts().empty() && !panel.refreshing(); }, kWaitMs));
    ASSERT_EQ(m_prompts.prompts().size(), 1u);
    EXPECT_EQ(m_prompts.prompts()[0].text, QStringLiteral("La Central no entrego una descarga HTTPS valida."));
    // The panel is local while the runner belongs to the fixture, so its work is ended before it
    // goes.
    panel.shutdown();
}

TEST(UpdateNoticeBoxTest, ARealBoxOffersTheThreeChoices)
{
    struct Case
    {
        const char* button;
        ui::UpdateNoticeChoice choice;
    };
    const Case cases[] = {{"updateNoticeInstallButton", ui::UpdateNoticeChoice::Install},
                          {"updateNoticeLaterButton", ui::UpdateNoticeChoice::RemindLater},
                          {"updateNoticeNeverButton", ui::UpdateNoticeChoice::NeverShowVersion}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        QString title;
        // show_update_notice blocks until the box is answered. A timer of 0 ms fires inside the
        // box's own event loop, finds it as the active modal widget and clicks; the captured
        // locals are still alive, since the call returns in the same round.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            for (const char* name :
                 {"updateNoticeInstallButton", "updateNoticeLaterButton", "updateNoticeNeverButton"}) {
                EXPECT_NE(box->findChild<QPushButton*>(QString::fromLatin1(name)), nullptr);
            }
            box->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        });
        ui::QtCentralWorkBoxes boxes;
        const auto choice = boxes.show_update_notice(
            nullptr, ui::update_notice_content(application::UpdateOfferDetails{.version = "0.3", .release_notes = "<b>x</b>"}));
        EXPECT_EQ(choice, c.choice);
        EXPECT_EQ(title, QStringLiteral("Actualización disponible"));
    }
}

} // namespace
} // namespace velmora::test
