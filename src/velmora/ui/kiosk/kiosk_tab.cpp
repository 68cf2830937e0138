#include "velmora/ui/kiosk/kiosk_tab.h"

#include <algorithm>
#include <utility>

#include <QCameraDevice>
#include <QCheckBox>
#include <QFileInfo>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include "velmora/application/services.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/test_frames.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/kiosk/geofence_editor.h"
#include "velmora/ui/kiosk/kiosk_form.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

constexpr std::string_view kLogger = "velmora.kiosk_tab";
constexpr int kCameraRefreshMs = 4000;
const QString kStationCaption = QStringLiteral("Estacion QR");

QString idle_text()
{
    return QStringLiteral("  Escanear marcaciones QR");
}

/// Qt Multimedia's video inputs; "/dev/videoN" opens as OpenCV index N.
std::vector<KioskCamera> system_cameras()
{
    if (test_frames_folder()) {
        // A test build's station reads a folder of pictures: offer it as the camera the worker opens.
        return {{QStringLiteral("Cuadros de prueba"), 0}};
    }
    if (qEnvironmentVariable("QT_QPA_PLATFORM").trimmed().toLower() == QStringLiteral("offscreen")) {
        return {};
    }
    std::vector<KioskCamera> cameras;
    const auto inputs = QMediaDevices::videoInputs();
    static const QRegularExpression kDevice(QStringLiteral("^/dev/video(\\d+)$"));
    for (int i = 0; i < inputs.size(); ++i) {
        const auto match = kDevice.match(QString::fromUtf8(inputs[i].id()));
        cameras.push_back({inputs[i].description(), match.hasMatch() ? match.captured(1).toInt() : i});
    }
    return cameras;
}

QString signal_file_path()
{
    const QString name = QStringLiteral("kiosk-attendance-%1.signal")
                             .arg(QUuid::createUuid().toString(QUuid::Id128).toLower());
    return QDir(QString::fromStdString((config::settings().data_dir / "runtime").string())).filePath(name);
}

} // namespace

KioskTab::KioskTab(const application::Services& services, std::int64_t user_id, QWidget* parent, KioskTabOptions options)
    : WorkspaceTab(parent)
    , m_services(services)
    , m_user_id(user_id)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("kioskTab"));
    m_prompts = m_options.prompts;
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    if (!m_options.list_cameras) {
        m_options.list_cameras = system_cameras;
    }
    if (m_options.task_runner != nullptr) {
        m_scope = std::make_unique<ManagedTaskScope>(*m_options.task_runner, QStringLiteral("kiosk"));
    }
    m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), this);

    m_supervisor = new KioskWorkerSupervisor(signal_file_path(), this);
    m_supervisor->set_attendance_changed(m_options.on_attendance_changed);
    connect(m_supervisor, &KioskWorkerSupervisor::state_changed, this, [this](KioskWorkerSupervisor::State state) {
        update_kiosk_button(state);
    });
    connect(m_supervisor, &KioskWorkerSupervisor::start_failed, this, [this] {
        m_prompts->critical(this,
                            QStringLiteral("Lector QR"),
                            QStringLiteral("Windows no pudo iniciar el lector QR aislado. El programa principal sigue "
                                           "funcionando."));
    });
    connect(m_supervisor, &KioskWorkerSupervisor::gave_up, this, [this] {
        m_prompts->warning(this,
                           QStringLiteral("Cámara reiniciada sin éxito"),
                           QStringLiteral("El controlador de la cámara cerró dos veces el lector QR. El resto del "
                                          "programa permanece disponible. Revise la cámara y pulse nuevamente el "
                                          "botón del lector."));
    });
    connect(m_supervisor, &KioskWorkerSupervisor::arguments_refused, this, [this](const QString& reason) {
        m_prompts->warning(this,
                           QStringLiteral("Lector QR"),
                           QStringLiteral("El lector QR no aceptó los datos de la estación (%1). Revise el ID de "
                                          "estación, la sede y el nombre de la empresa y pulse nuevamente el botón "
                                          "del lector.")
                               .arg(reason));
    });
    m_camera_timer = new QTimer(this);
    m_camera_timer->setInterval(kCameraRefreshMs);
    connect(m_camera_timer, &QTimer::timeout, this, [this] { load_available_cameras(); });

    build_page();
    load_available_cameras();
    if (m_options.autoload) {
        load_initial_state();
    }
}

KioskTab::~KioskTab()
{
    shutdown();
}

bool KioskTab::offers(WorkspaceOperation operation) const
{
    return operation == WorkspaceOperation::RefreshData || operation == WorkspaceOperation::Shutdown;
}

void KioskTab::refresh_data()
{
    if (!m_loaded) {
        load_initial_state();
    } else {
        reload_on_show();
    }
}

bool KioskTab::busy() const
{
    return m_running_jobs > 0 || m_geofence->busy();
}

void KioskTab::refresh_geofence_form()
{
    m_geofence->refresh_form();
}

void KioskTab::refresh_geofence_catalog()
{
    m_geofence->refresh_catalog();
}

void KioskTab::show_failure(const QString& title, const application::ErrorInfo& error)
{
    m_prompts->critical(this, title, QString::fromStdString(error.message));
}

void KioskTab::build_page()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("kioskSettingsScrollArea"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setObjectName(QStringLiteral("kioskSettingsViewport"));
    outer->addWidget(m_scroll);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("kioskSettingsContent"));
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 14, 8);
    layout->setSpacing(14);

    m_kiosk_button = new QPushButton(idle_text(), content);
    m_kiosk_button->setObjectName(QStringLiteral("primaryKioskButton"));
    set_palette_icon(m_kiosk_button, QStringLiteral("camera"), QStyle::SP_ComputerIcon, 16);
    m_kiosk_button->setMinimumHeight(44);
    m_kiosk_button->setStyleSheet(
        QStringLiteral("QPushButton#primaryKioskButton { font-weight: 800; padding: 9px 18px; "
                       "border: 2px solid palette(highlight); border-radius: 8px; }"));
    m_kiosk_button->setToolTip(QStringLiteral("Abrir la estación QR. Sin cámara conserva el QR online por nube; con "
                                              "cámara también puede leer respuestas offline."));
    connect(m_kiosk_button, &QPushButton::clicked, this, [this] { open_kiosk(); });
    // Enabled once the page knows which QR methods are on.
    m_kiosk_button->setEnabled(false);
    layout->addWidget(m_kiosk_button, 0, Qt::AlignLeft);

    GeofenceEditorOptions editor_options;
    editor_options.task_runner = m_options.task_runner;
    editor_options.map = m_options.map;
    m_geofence = new GeofenceEditor(
        m_services.kiosk_setup, m_services.geocoding, m_user_id, *m_prompts, std::move(editor_options));
    layout->addWidget(m_geofence);
    m_geofence->attach_to_page(m_scroll);

    m_holder = new QWidget(content);
    auto* holder_layout = new QVBoxLayout(m_holder);
    holder_layout->setContentsMargins(0, 0, 0, 0);
    m_advanced = new QGroupBox(QStringLiteral("Ajustes de estación y conexión móvil"), m_holder);
    auto* advanced_layout = new QVBoxLayout(m_advanced);
    advanced_layout->addWidget(build_station_group());
    advanced_layout->addWidget(build_mobile_group());
    // Lent into a taller host (the settings centre), the groups keep their own heights and the rest stays below.
    advanced_layout->addStretch(1);
    refresh_group_save_buttons();
    holder_layout->addWidget(m_advanced);
    m_advanced->hide();
    m_holder->hide();
    layout->addWidget(m_holder);

    auto* note = new QLabel(QStringLiteral("Un kiosco dedicado en otro computador sigue usando su propio lanzador, "
                                           "conectado a la API local del kiosco con una credencial propia."),
                            content);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);
    m_scroll->setWidget(content);

    // The editor works on the station's branch, and a branch it picks itself shows in the station's field.
    m_geofence->set_branch(m_branch_edit->text());
    connect(m_branch_edit, &QLineEdit::textChanged, m_geofence, &GeofenceEditor::set_branch);
    connect(m_geofence, &GeofenceEditor::branch_chosen, m_branch_edit, &QLineEdit::setText);
}

QWidget* KioskTab::build_station_group()
{
    auto* group = new QGroupBox(QStringLiteral("Configuración de esta estación"));
    auto* form = new QFormLayout(group);
    configure_kiosk_form(form);

    auto* company_row = new QWidget(group);
    auto* company_layout = new QHBoxLayout(company_row);
    company_layout->setContentsMargins(0, 0, 0, 0);
    m_company_edit = new QLineEdit(QStringLiteral("Empresa"), company_row);
    m_company_edit->setPlaceholderText(QStringLiteral("Nombre comercial de la empresa"));
    connect(m_company_edit, &QLineEdit::textChanged, this, [this] { refresh_client_code(); });
    m_save_name_button = new QPushButton(QStringLiteral("Guardar nombre"), company_row);
    connect(m_save_name_button, &QPushButton::clicked, this, [this] { save_company_name(); });
    company_layout->addWidget(m_company_edit, 1);
    company_layout->addWidget(m_save_name_button);
    form->addRow(QStringLiteral("Nombre de empresa"), company_row);

    m_branch_edit = new QLineEdit(QStringLiteral("principal"), group);
    connect(m_branch_edit, &QLineEdit::editingFinished, this, [this] { refresh_geofence_form(); });
    form->addRow(QStringLiteral("Sede seleccionada"), m_branch_edit);
    m_station_edit = new QLineEdit(QStringLiteral("kiosk-principal-01"), group);
    form->addRow(QStringLiteral("ID de estacion"), m_station_edit);

    auto* camera_row = new QWidget(group);
    auto* camera_layout = new QHBoxLayout(camera_row);
    camera_layout->setContentsMargins(0, 0, 0, 0);
    m_camera_combo = new WheelSafeComboBox(camera_row);
    m_camera_combo->setObjectName(QStringLiteral("kioskCameraCombo"));
    m_camera_combo->setToolTip(QStringLiteral("Solo se muestran cámaras disponibles con el nombre informado por "
                                              "Windows."));
    auto* refresh = new QPushButton(QStringLiteral("Actualizar"), camera_row);
    connect(refresh, &QPushButton::clicked, this, [this] { load_available_cameras(); });
    camera_layout->addWidget(m_camera_combo, 1);
    camera_layout->addWidget(refresh);
    form->addRow(QStringLiteral("Cámara del lector"), camera_row);

    auto* hint = new QLabel(QStringLiteral("Si conecta o retira una cámara, vuelva a esta sección para actualizar la "
                                           "lista."),
                            group);
    hint->setWordWrap(true);
    form->addRow(QStringLiteral("Disponibilidad"), hint);
    return group;
}

void KioskTab::load_initial_state()
{
    m_loaded = true;
    struct Initial
    {
        std::vector<application::BranchGeofence> geofences;
        std::string company;
    };
    run_job(
        QStringLiteral("initial"),
        [&setup = m_services.kiosk_setup, &settings = m_services.settings] {
            return Initial{setup.list_geofences(), settings.get_str(domain::kSettings.company_display_name)};
        },
        [this](const Initial& initial) {
            apply_company_name(initial.company);
            // The most recently updated geofence; the first in branch order wins a tie.
            const application::BranchGeofence* newest = nullptr;
            for (const auto& geofence : initial.geofences) {
                if (newest == nullptr || geofence.updated_at > newest->updated_at) {
                    newest = &geofence;
                }
            }
            m_branch_edit->setText(newest != nullptr ? QString::fromStdString(newest->branch_id)
                                                     : QStringLiteral("principal"));
            m_geofence->apply_initial_geofences(initial.geofences);
            refresh_client_code();
            refresh_mobile_company_code();
            refresh_mobile_event_options();
            refresh_mobile_marking_methods();
        });
}

void KioskTab::reload_on_show()
{
    refresh_geofence_form();
    refresh_geofence_catalog();
    refresh_client_code();
    refresh_mobile_company_code();
    refresh_mobile_event_options();
    refresh_mobile_marking_methods();
}

void KioskTab::showEvent(QShowEvent* event)
{
    if (!m_closing) {
        m_camera_timer->start();
        load_available_cameras();
        refresh_data();
    }
    WorkspaceTab::showEvent(event);
}

void KioskTab::hideEvent(QHideEvent* event)
{
    m_camera_timer->stop();
    WorkspaceTab::hideEvent(event);
}

void KioskTab::closeEvent(QCloseEvent* event)
{
    shutdown();
    WorkspaceTab::closeEvent(event);
}

void KioskTab::shutdown()
{
    if (m_closing) {
        return;
    }
    m_closing = true;
    m_camera_timer->stop();
    if (m_scope) {
        m_scope->shutdown();
    }
    m_geofence->shutdown();
    m_supervisor->shutdown();
    m_options.on_attendance_changed = nullptr;
    m_options.on_company_name_changed = nullptr;
}

QWidget* KioskTab::station_settings_widget()
{
    m_lent = true;
    load_available_cameras();
    // The tab may never have been shown: the group is read now, and its saves wait for the values.
    load_station_group();
    m_advanced->setVisible(true);
    return m_advanced;
}

void KioskTab::restore_station_settings_widget()
{
    m_lent = false;
    m_holder->layout()->addWidget(m_advanced);
    m_advanced->hide();
    m_holder->hide();
}

void KioskTab::stop_kiosk_worker(std::function<void()> stopped)
{
    m_supervisor->stop(std::move(stopped));
}

void KioskTab::load_available_cameras()
{
    if (m_closing) {
        return;
    }
    const QString remembered = m_camera_combo->currentText().trimmed();
    m_camera_combo->clear();
    const std::vector<KioskCamera> cameras = m_options.list_cameras();
    if (cameras.empty()) {
        m_camera_combo->addItem(QStringLiteral("No se detectaron cámaras"));
        m_camera_combo->setEnabled(false);
        return;
    }
    int selected = 0;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        QString text = cameras[i].description.trimmed();
        if (text.isEmpty()) {
            text = QStringLiteral("Cámara disponible %1").arg(i + 1);
        }
        m_camera_combo->addItem(text, cameras[i].index);
        if (!remembered.isEmpty() && text == remembered) {
            selected = static_cast<int>(i);
        }
    }
    m_camera_combo->setEnabled(true);
    m_camera_combo->setCurrentIndex(selected);
}

std::optional<int> KioskTab::current_camera_index() const
{
    const QVariant data = m_camera_combo->currentData();
    return data.isValid() ? std::optional<int>(data.toInt()) : std::nullopt;
}

bool KioskTab::offline_qr_enabled() const
{
    return m_method_boxes[2]->isChecked() || m_method_boxes[5]->isChecked();
}

bool KioskTab::online_qr_enabled() const
{
    return m_method_boxes[1]->isChecked() || m_method_boxes[4]->isChecked();
}

KioskWorkerCommand KioskTab::kiosk_command() const
{
    const bool offline = offline_qr_enabled();
    if (!offline && !online_qr_enabled()) {
        throw domain::ValueError("Habilite QR online u offline para Android o iPhone PWA.");
    }
    const std::optional<int> camera = current_camera_index();
    const QString company = m_company_edit->text().trimmed();
    QStringList arguments{QStringLiteral("--qr-kiosk-worker")};
    arguments += kiosk_worker_arguments({m_station_edit->text().trimmed(),
                                         m_branch_edit->text().trimmed(),
                                         company.isEmpty() ? QStringLiteral("Empresa") : company,
                                         camera.value_or(0),
                                         m_supervisor->notify_path(),
                                         !offline || !camera});
    const QString program =
        m_options.worker_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_options.worker_program;
    return {program, arguments};
}

void KioskTab::open_kiosk()
{
    if (m_closing) {
        return;
    }
    const QString station = m_station_edit->text().trimmed();
    const QString branch = m_branch_edit->text().trimmed();
    if (station.size() < 3 || branch.isEmpty()) {
        m_prompts->warning(this, kStationCaption, QStringLiteral("Indique una sede y un ID de estacion valido."));
        return;
    }
    try {
        if (m_supervisor->running()) {
            m_prompts->information(this,
                                   kStationCaption,
                                   QStringLiteral("El lector QR ya está abierto en una ventana independiente."));
            return;
        }
        QDir().mkpath(QFileInfo(m_supervisor->notify_path()).absolutePath());
        m_supervisor->launch(kiosk_command());
    } catch (const std::exception& error) {
        m_prompts->critical(this, kStationCaption, QString::fromUtf8(error.what()));
    }
}

void KioskTab::update_kiosk_button(KioskWorkerSupervisor::State state)
{
    if (m_closing) {
        return;
    }
    switch (state) {
    case KioskWorkerSupervisor::State::Idle:
        m_kiosk_button->setText(idle_text());
        m_kiosk_button->setEnabled(m_methods_known);
        break;
    case KioskWorkerSupervisor::State::Preparing:
        m_kiosk_button->setText(QStringLiteral("  Preparando lector QR…"));
        m_kiosk_button->setEnabled(false);
        break;
    case KioskWorkerSupervisor::State::Starting:
        m_kiosk_button->setText(QStringLiteral("  Iniciando lector QR…"));
        m_kiosk_button->setEnabled(false);
        break;
    case KioskWorkerSupervisor::State::Open:
        m_kiosk_button->setText(QStringLiteral("  Lector QR abierto"));
        m_kiosk_button->setEnabled(true);
        break;
    }
}

} // namespace velmora::ui
