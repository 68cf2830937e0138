/*
 * Reads the published update offers in one job, shows the chosen one and, once the user confirms,
 * downloads its package in a second job, starts the external applier and ends the client.
 * show_offer puts the result of a read into m_offer and m_url, which open_update_download checks
 * before it starts the download. m_correlation_id is set while a download is under way: it filters
 * the runner's signals and keeps the install button disabled. The success or failure signal must
 * arrive before task_finished, which clears that id. After shutdown neither a refresh nor a
 * download starts.
 */
#include "velmora/ui/updates/update_offer_panel.h"

#include <exception>
#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "velmora/application/operation_context.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/error_text.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.update";
constexpr const char* kRefreshJob = "update-offers-read";
// A SHA-256 digest is 32 bytes, so 64 hexadecimal characters. Only the length is checked here;
// launch_external_updater checks the characters.
constexpr int kDigestLength = 64;

// The comparison is case-sensitive and expects no leading blanks, so show_offer trims the address
// first. An empty address gives false, which is how "no offer" also disables the download.
bool is_https(const QString& url)
{
    return url.startsWith(QLatin1String("https://"));
}

} // namespace

// The order matters: m_jobs works through m_scope, and the widgets and signal connections must
// exist before refresh_data starts the first read, whose result goes to show_offer.
UpdateOfferPanel::UpdateOfferPanel(application::UpdateOfferSource& source,
                                   ManagedTaskRunner& task_runner,
                                   UpdateOfferPanelOptions options,
                                   QWidget* parent)
    : WorkspaceTab(parent)
    , m_source(source)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("updateOfferPanel"));
    if (m_options.program_version.isEmpty()) {
        m_options.program_version = QString::fromLatin1(config::APP_VERSION);
    }
    m_prompts = m_options.prompts;
    // m_own_prompts is filled only when the caller passed no prompts; the rest of the class uses
    // m_prompts and need not know who owns the object.
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    m_scope = std::make_unique<ManagedTaskScope>(task_runner, QString::fromLatin1(kUpdateOfferOwner));
    m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), this);
    build();
    connect_runner();
    refresh_data();
}

// Covers a panel destroyed without a close event; after a close the call returns at once.
UpdateOfferPanel::~UpdateOfferPanel()
{
    shutdown();
}

void UpdateOfferPanel::build()
{
    auto* layout = new QVBoxLayout(this);
    m_group = new QGroupBox(QStringLiteral("Actualizacion disponible"), this);
    m_group->setObjectName(QStringLiteral("updateOfferGroup"));
    auto* group_layout = new QVBoxLayout(m_group);

    m_version = new QLabel(m_group);
    m_version->setObjectName(QStringLiteral("sectionTitle"));
    // Offer text comes from outside the program. Plain text keeps QLabel from detecting markup in
    // it and rendering it as rich text; the notes label does the same.
    m_version->setTextFormat(Qt::PlainText);
    m_version->setWordWrap(true);
    group_layout->addWidget(m_version);

    auto* row = new QHBoxLayout();
    m_notes_button = new QPushButton(QStringLiteral("Ver notas de version"), m_group);
    m_notes_button->setObjectName(QStringLiteral("updateNotesButton"));
    m_notes_button->setCheckable(true);
    m_install = new QPushButton(QStringLiteral("Instalar actualización"), m_group);
    m_install->setObjectName(QStringLiteral("updateInstallButton"));
    row->addWidget(m_notes_button);
    row->addWidget(m_install);
    row->addStretch(1);
    group_layout->addLayout(row);

    m_notes = new QLabel(m_group);
    m_notes->setObjectName(QStringLiteral("updateNotesLabel"));
    m_notes->setTextFormat(Qt::PlainText);
    m_notes->setWordWrap(true);
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notes->hide();
    group_layout->addWidget(m_notes);

    layout->addWidget(m_group);
    layout->addStretch(1);
    // Nothing is offered until a read has found an update; show_offer then shows the group.
    m_group->hide();

    // Caption and visibility both follow the checked state, so show_offer can fold the notes with
    // setChecked(false) and get the right caption back.
    connect(m_notes_button, &QPushButton::toggled, this, [this](bool checked) {
        m_notes_button->setText(checked ? QStringLiteral("Ocultar notas de version")
                                        : QStringLiteral("Ver notas de version"));
        m_notes->setVisible(checked);
    });
    connect(m_install, &QPushButton::clicked, this, [this] {
        // An exception must not leave a slot and travel through Qt's event loop, so it is logged
        // and shown here.
        try {
            open_update_download();
        } catch (...) {
            diagnostics::log_exception(
                diagnostics::LogLevel::ERROR, kLogger, "update_offer.download_failed", std::current_exception());
            m_prompts->critical(this, QStringLiteral("Error interno"), error_text(std::current_exception()));
        }
    });
}

// Passes the runner's signals on to the on_ methods. Each of those asks is_own_event first, so a
// signal for another job, or for an earlier download, changes nothing.
void UpdateOfferPanel::connect_runner()
{
    m_scope->connect(&ManagedTaskRunner::task_progress,
                     this,
                     [this](const QString& key, const QString& id, int value, const QString& message) {
                         on_progress(key, id, value, message);
                     });
    m_scope->connect(
        &ManagedTaskRunner::task_succeeded,
        this,
        [this](const QString& key, const QString& id, const std::any& result) { on_succeeded(key, id, result); });
    m_scope->connect(&ManagedTaskRunner::task_failed,
                     this,
                     [this](const QString& key, const QString& id, const application::ErrorInfo& error) {
                         on_failed(key, id, error);
                     });
    m_scope->connect(&ManagedTaskRunner::task_finished, this, [this](const QString& key, const QString& id) {
        on_finished(key, id);
    });
}

QProgressDialog* UpdateOfferPanel::progress_dialog() const
{
    return m_progress.data();
}

bool UpdateOfferPanel::offers(WorkspaceOperation operation) const
{
    return operation == WorkspaceOperation::RefreshData || operation == WorkspaceOperation::Shutdown;
}

// At most one read runs at a time. Calls made during a read collapse into one flag: if two more
// arrive while the first runs, a single further read follows it.
void UpdateOfferPanel::refresh_data()
{
    if (m_shut_down) {
        return;
    }
    const QString key = QString::fromLatin1(kRefreshJob);
    if (m_jobs->is_running(key)) {
        // The offers may have changed since that read began.
        m_refresh_again = true;
        return;
    }
    ServiceJobHandlers handlers;
    handlers.category = QStringLiteral("query");
    // A failed read is only logged; the offer shown before it stays in place, because show_offer
    // is not called.
    handlers.failed = [](const application::ErrorInfo& error) {
        diagnostics::log_warning(kLogger,
                                 "update_offer.refresh_failed code=" + error.code + " detail=" + error.technical_detail);
    };
    handlers.finished = [this] {
        // The repeat comes first, so a requested download waits for the newest read:
        // m_open_after_refresh stays set through the repeat and is used when no further read is
        // due. This relies on the job no longer counting as running here; otherwise refresh_data
        // would only set the flag again.
        if (m_refresh_again) {
            m_refresh_again = false;
            refresh_data();
            return;
        }
        if (m_open_after_refresh) {
            m_open_after_refresh = false;
            open_update_download();
        }
    };
    (void)m_jobs->run(
        key,
        [&source = m_source, version = m_options.program_version] {
            // This part is the job's work, so it uses the captured source and a copy of the
            // version and leaves the panel alone. An empty result means no offer was chosen, and
            // makes show_offer hide the group.
            std::optional<application::UpdateOfferDetails> details;
            if (const auto chosen = application::choose_update_offer(source.list_update_offers(), version.toStdString())) {
                details = application::update_offer_details(*chosen);
            }
            return details;
        },
        [this](const std::optional<application::UpdateOfferDetails>& offer) { show_offer(offer); },
        std::move(handlers));
}

void UpdateOfferPanel::refresh_and_open_download()
{
    if (m_shut_down) {
        return;
    }
    // Set before the refresh so that its finished handler finds it. If a read is already running,
    // refresh_data queues another, and the download opens after that one. Several calls before
    // then open it once.
    m_open_after_refresh = true;
    refresh_data();
}

bool UpdateOfferPanel::refreshing() const
{
    return m_jobs->is_running(QString::fromLatin1(kRefreshJob));
}

// Replaces the offer on display. It does not touch m_download_digest or m_download_version, which
// belong to a download that may be running.
void UpdateOfferPanel::show_offer(const std::optional<application::UpdateOfferDetails>& offer)
{
    if (!offer) {
        m_group->hide();
        // Clearing the address as well makes a later open_update_download stop at its HTTPS check.
        m_url.clear();
        m_offer.reset();
        return;
    }
    m_group->show();
    m_version->setText(
        QStringLiteral("Version %1 lista para esta instalacion").arg(QString::fromStdString(offer->version)));
    m_url = QString::fromStdString(offer->package_url).trimmed();
    m_offer = offer;
    const QString notes = QString::fromStdString(offer->release_notes).trimmed();
    m_notes->setText(notes.isEmpty() ? QStringLiteral("Esta version no incluye notas.") : notes);
    m_notes_button->setVisible(!notes.isEmpty());
    // A new offer starts with its notes folded. setChecked emits toggled only when the state
    // changes, so the label is also hidden directly.
    m_notes_button->setChecked(false);
    m_notes->hide();
    // A refresh can end in the middle of a download; the second condition keeps the button
    // disabled until on_finished clears the id.
    m_install->setEnabled(is_https(m_url) && !m_correlation_id);
}

// Refuses in turn a missing or non-HTTPS address, a digest of the wrong length and a download
// already running, and only then asks the user. No is the default answer, and any answer but Yes
// leaves everything as it was.
void UpdateOfferPanel::open_update_download()
{
    if (m_shut_down) {
        return;
    }
    if (!is_https(m_url)) {
        m_prompts->warning(
            this, QStringLiteral("Actualizacion"), QStringLiteral("La Central no entrego una descarga HTTPS valida."));
        return;
    }
    // Without an offer the digest is empty, so its length of 0 fails the check below. Trimming
    // comes before the length check, so a 64-character digest followed by a line break is
    // accepted.
    const QString digest = m_offer ? QString::fromStdString(m_offer->package_sha256).trimmed().toLower() : QString();
    if (digest.size() != kDigestLength) {
        m_prompts->warning(this,
                           QStringLiteral("Actualización"),
                           QStringLiteral("La actualización no incluye una verificación SHA-256 válida."));
        return;
    }
    if (m_scope->is_running(QString::fromLatin1(kUpdateDownloadJob))) {
        m_prompts->information(
            this, QStringLiteral("Actualización"), QStringLiteral("La actualización ya se está descargando."));
        return;
    }
    const auto answer = m_prompts->question(
        this,
        QStringLiteral("Instalar actualización"),
        QStringLiteral("El cliente descargará y verificará el instalador sin abrir el navegador. Después cerrará el "
                       "programa para reemplazar sus archivos. Los datos y configuraciones locales se conservarán."
                       "\n\n¿Desea continuar?"),
        QMessageBox::Yes | QMessageBox::No,
        QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }

    m_progress = new QProgressDialog(
        QStringLiteral("Descargando actualización segura…"), QStringLiteral("Cancelar"), 0, 100, window());
    m_progress->setObjectName(QStringLiteral("updateProgressDialog"));
    m_progress->setWindowTitle(QStringLiteral("Actualización"));
    m_progress->setWindowModality(Qt::WindowModal);
    // By default a progress dialog resets and hides itself on reaching its maximum, here 100. With
    // both settings off it stays until the job's outcome closes it.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(0);
    // The dialog deletes itself on close, and m_progress, a QPointer, then becomes null. This is
    // why the handlers test it before use.
    m_progress->setAttribute(Qt::WA_DeleteOnClose);
    // This only asks the job to stop. m_correlation_id stays set and the install button disabled
    // until task_finished arrives.
    connect(m_progress, &QProgressDialog::canceled, this, [this] {
        m_scope->cancel(QString::fromLatin1(kUpdateDownloadJob));
    });
    m_progress->show();
    m_install->setEnabled(false);

    m_download_digest = digest.toStdString();
    m_download_version = QString::fromStdString(m_offer->manifest_version).trimmed().toStdString();
    // The job captures the source's address and copies of the strings, not the panel, so a refresh
    // that changes m_url during the download does not affect it.
    application::UpdateOfferSource* source = &m_source;
    const std::string url = m_url.toStdString();
    const std::string sha256 = m_download_digest;
    m_correlation_id = m_scope->start(
        QString::fromLatin1(kUpdateDownloadJob),
        QString::fromLatin1(kUpdateDownloadCategory),
        [source, url, sha256](TaskContext& context) -> std::any { return source->download(url, sha256, context); },
        kUpdateDownloadTimeoutMs);
    // No id means the job was not started, so no signal will come to tidy up; the dialog and
    // button are restored here.
    if (!m_correlation_id) {
        close_progress_dialog();
        m_install->setEnabled(true);
    }
}

// The key alone is not enough, since successive downloads share it. With no id set, as after
// on_finished or shutdown, nothing matches and late signals are dropped.
bool UpdateOfferPanel::is_own_event(const QString& key, const QString& correlation_id) const
{
    return key == QLatin1String(kUpdateDownloadJob) && m_correlation_id && *m_correlation_id == correlation_id;
}

void UpdateOfferPanel::on_progress(const QString& key, const QString& correlation_id, int value, const QString& message)
{
    if (!is_own_event(key, correlation_id) || m_progress == nullptr) {
        return;
    }
    m_progress->setValue(value);
    if (!message.isEmpty()) {
        m_progress->setLabelText(message);
    }
}

void UpdateOfferPanel::on_succeeded(const QString& key, const QString& correlation_id, const std::any& result)
{
    if (!is_own_event(key, correlation_id)) {
        return;
    }
    if (m_progress != nullptr) {
        m_progress->setValue(100);
    }
    // Closed before the hand-over, which may show an error box or close the whole window.
    close_progress_dialog();
    // The pointer form of any_cast gives null on a type mismatch instead of throwing. The type
    // must match exactly: a std::string holding a path would end in the error log.
    const auto* installer = std::any_cast<std::filesystem::path>(&result);
    if (installer == nullptr) {
        diagnostics::log_error(kLogger, "update download returned no installer path");
        return;
    }
    launch_updater(std::filesystem::absolute(*installer));
}

// Uses the digest and version stored when the download began. If the start fails, the client keeps
// running and on_finished makes the install button available for another try.
void UpdateOfferPanel::launch_updater(const std::filesystem::path& installer)
{
    try {
        (void)launch_external_updater({installer, m_download_digest, m_download_version}, m_options.launch);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        diagnostics::log_exception(diagnostics::LogLevel::ERROR, kLogger, "update_offer.launch_failed", error);
        m_prompts->critical(
            this,
            QStringLiteral("Actualización"),
            QStringLiteral("El instalador fue verificado, pero Windows no pudo iniciarlo: %1").arg(error_text(error)));
        return;
    }
    if (m_options.quit_application) {
        m_options.quit_application();
        return;
    }
    // Through the window's own close, so the session is revoked and the close recorded as on any other close.
    QWidget* top = window();
    // window() returns the panel itself when it has no host window; the event loop is then ended
    // directly with exit code 0.
    if (top != nullptr && top != this) {
        top->close();
    } else {
        QCoreApplication::exit(0);
    }
}

void UpdateOfferPanel::on_failed(const QString& key, const QString& correlation_id, const application::ErrorInfo& error)
{
    if (!is_own_event(key, correlation_id)) {
        return;
    }
    const QString message = QString::fromStdString(error.message);
    close_progress_dialog();
    // A cancelled download also arrives as a failure and is recognised by its message text. Any
    // message containing "cancelada", in whatever letter case, closes the dialog without a
    // warning, so rewording that message would bring the box back.
    if (message.contains(QLatin1String("cancelada"), Qt::CaseInsensitive)) {
        return;
    }
    m_prompts->warning(
        this, QStringLiteral("Actualización"), QStringLiteral("No se pudo preparar la actualización: %1").arg(message));
}

void UpdateOfferPanel::on_finished(const QString& key, const QString& correlation_id)
{
    if (!is_own_event(key, correlation_id)) {
        return;
    }
    // Must follow on_succeeded or on_failed, because is_own_event rejects every signal once the id
    // is gone.
    m_correlation_id.reset();
    close_progress_dialog();
    enable_install_for_url();
}

// Looks at the current m_url, which a refresh during the download may have changed or cleared. It
// does not test for a running download, so the id must be reset first.
void UpdateOfferPanel::enable_install_for_url()
{
    m_install->setEnabled(is_https(m_url));
}

void UpdateOfferPanel::close_progress_dialog()
{
    if (m_progress == nullptr) {
        return;
    }
    QProgressDialog* dialog = m_progress;
    // Cleared before the close, so a nested call finds no dialog and returns.
    m_progress = nullptr;
    // Closing a progress dialog reports a cancel; the job it belonged to has already ended.
    dialog->disconnect(this);
    dialog->close();
}

void UpdateOfferPanel::shutdown()
{
    if (m_shut_down) {
        return;
    }
    // Set first, so that anything triggered by the steps below can no longer start work. Nothing
    // clears it again: a panel that has been shut down stays so.
    m_shut_down = true;
    m_scope->shutdown();
    // From here is_own_event rejects signals still on their way, so they cannot launch the
    // applier.
    m_correlation_id.reset();
    close_progress_dialog();
}

void UpdateOfferPanel::closeEvent(QCloseEvent* event)
{
    shutdown();
    WorkspaceTab::closeEvent(event);
}

} // namespace velmora::ui
