/*
 * Puts the kiosk worker behind one button. A click runs open_kiosk(), which checks the station
 * fields, builds the command and hands it to the supervisor; the supervisor's signals then come
 * back as button states or message boxes. The button stays usable while the worker is open, so a
 * second click reaches the "already open" notice. Two flags steer this: one holds the idle button
 * disabled until the QR methods are known, the other stops launches and button changes after
 * shutdown.
 */
#include "velmora/ui/kiosk/kiosk_launcher.h"

#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QStyle>
#include <QUuid>

#include "velmora/config/app_settings.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

const QString kStationCaption = QStringLiteral("Estacion QR");

QString idle_text()
{
    return QStringLiteral("  Escanear marcaciones QR");
}

// Each call makes a new name from a random id of 32 hex digits. The constructor calls it once, so
// a launcher keeps one path for all its launches and does not share it with another launcher.
QString signal_file_path()
{
    const QString name = QStringLiteral("kiosk-attendance-%1.signal")
                             .arg(QUuid::createUuid().toString(QUuid::Id128).toLower());
    return QDir(QString::fromStdString((config::settings().data_dir / "runtime").string())).filePath(name);
}

} // namespace

KioskLauncher::KioskLauncher(UiPrompts& prompts, QWidget* page, QWidget* button_parent, Options options)
    : QObject(page)
    , m_prompts(prompts)
    , m_page(page)
    , m_options(std::move(options))
{
    m_supervisor = new KioskWorkerSupervisor(signal_file_path(), this);
    // Taken from m_options, since the options parameter was already moved from.
    m_supervisor->set_attendance_changed(m_options.on_attendance_changed);
    connect_supervisor();
    build_button(button_parent);
}

void KioskLauncher::build_button(QWidget* parent)
{
    m_button = new QPushButton(idle_text(), parent);
    m_button->setObjectName(QStringLiteral("primaryKioskButton"));
    set_palette_icon(m_button, QStringLiteral("camera"), QStyle::SP_ComputerIcon, 16);
    m_button->setMinimumHeight(44);
    m_button->setStyleSheet(
        QStringLiteral("QPushButton#primaryKioskButton { font-weight: 800; padding: 9px 18px; "
                       "border: 2px solid palette(highlight); border-radius: 8px; }"));
    m_button->setToolTip(QStringLiteral("Abrir la estación QR. Sin cámara conserva el QR online por nube; con "
                                        "cámara también puede leer respuestas offline."));
    connect(m_button, &QPushButton::clicked, this, [this] { open_kiosk(); });
    m_button->setEnabled(false);
}

void KioskLauncher::connect_supervisor()
{
    connect(m_supervisor, &KioskWorkerSupervisor::state_changed, this, [this](KioskWorkerSupervisor::State state) {
        update_button(state);
    });
    connect(m_supervisor, &KioskWorkerSupervisor::start_failed, this, [this] {
        m_prompts.critical(m_page,
                           QStringLiteral("Lector QR"),
                           QStringLiteral("Windows no pudo iniciar el lector QR aislado. El programa principal sigue "
                                          "funcionando."));
    });
    connect(m_supervisor, &KioskWorkerSupervisor::gave_up, this, [this] {
        m_prompts.warning(m_page,
                          QStringLiteral("Cámara reiniciada sin éxito"),
                          QStringLiteral("El controlador de la cámara cerró dos veces el lector QR. El resto del "
                                         "programa permanece disponible. Revise la cámara y pulse nuevamente el "
                                         "botón del lector."));
    });
    connect(m_supervisor, &KioskWorkerSupervisor::arguments_refused, this, [this](const QString& reason) {
        m_prompts.warning(m_page,
                          QStringLiteral("Lector QR"),
                          QStringLiteral("El lector QR no aceptó los datos de la estación (%1). Revise el ID de "
                                         "estación, la sede y el nombre de la empresa y pulse nuevamente el botón "
                                         "del lector.")
                              .arg(reason));
    });
}

// Redraws from the supervisor's present state instead of assuming idle, so a worker that is
// already open keeps its caption.
void KioskLauncher::set_methods_known()
{
    m_methods_known = true;
    update_button(m_supervisor->state());
}

// Ticks count here even when they are not saved yet. With both QR kinds off it throws, and
// open_kiosk() shows the text in a box.
KioskWorkerCommand KioskLauncher::kiosk_command() const
{
    const KioskLaunchFields fields = m_options.fields();
    if (!fields.offline_qr && !fields.online_qr) {
        throw domain::ValueError("Habilite QR online u offline para Android o iPhone PWA.");
    }
    const QString company = fields.company_name.trimmed();
    QStringList arguments{QStringLiteral("--qr-kiosk-worker")};
    // An empty company name is replaced by "Empresa", and a missing camera by index 0. The last
    // value is true when offline QR is off or no camera is listed: offline QR with camera 1 gives
    // false, offline QR without a camera gives true.
    arguments += kiosk_worker_arguments({fields.station_id.trimmed(),
                                         fields.branch_id.trimmed(),
                                         company.isEmpty() ? QStringLiteral("Empresa") : company,
                                         fields.camera_index.value_or(0),
                                         m_supervisor->notify_path(),
                                         !fields.offline_qr || !fields.camera_index});
    const QString program =
        m_options.worker_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_options.worker_program;
    return {program, arguments};
}

void KioskLauncher::open_kiosk()
{
    if (m_closing) {
        return;
    }
    const KioskLaunchFields fields = m_options.fields();
    // Lengths are taken after trimming, so " A1 " counts as 2 characters and is refused, while
    // "A01" passes.
    if (fields.station_id.trimmed().size() < 3 || fields.branch_id.trimmed().isEmpty()) {
        m_prompts.warning(m_page, kStationCaption, QStringLiteral("Indique una sede y un ID de estacion valido."));
        return;
    }
    try {
        if (m_supervisor->running()) {
            m_prompts.information(m_page,
                                  kStationCaption,
                                  QStringLiteral("El lector QR ya está abierto en una ventana independiente."));
            return;
        }
        // The signal file's folder may not exist yet on a first launch; mkpath also succeeds when
        // it is already there.
        QDir().mkpath(QFileInfo(m_supervisor->notify_path()).absolutePath());
        m_supervisor->launch(kiosk_command());
    } catch (const std::exception& error) {
        m_prompts.critical(m_page, kStationCaption, QString::fromUtf8(error.what()));
    }
}

void KioskLauncher::shutdown()
{
    // Set before the supervisor stops, so a state change it reports while stopping no longer
    // touches the button.
    m_closing = true;
    m_supervisor->shutdown();
}

void KioskLauncher::update_button(KioskWorkerSupervisor::State state)
{
    if (m_closing) {
        return;
    }
    switch (state) {
    case KioskWorkerSupervisor::State::Idle:
        m_button->setText(idle_text());
        // A worker that ends before the methods were read leaves the button disabled;
        // set_methods_known() enables it later.
        m_button->setEnabled(m_methods_known);
        break;
    case KioskWorkerSupervisor::State::Preparing:
        m_button->setText(QStringLiteral("  Preparando lector QR…"));
        m_button->setEnabled(false);
        break;
    case KioskWorkerSupervisor::State::Starting:
        m_button->setText(QStringLiteral("  Iniciando lector QR…"));
        m_button->setEnabled(false);
        break;
    case KioskWorkerSupervisor::State::Open:
        m_button->setText(QStringLiteral("  Lector QR abierto"));
        m_button->setEnabled(true);
        break;
    }
}

} // namespace velmora::ui
