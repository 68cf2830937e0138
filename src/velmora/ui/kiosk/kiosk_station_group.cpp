/*
 * Lets the station section of the kiosk page choose a camera and edit the company name, the branch
 * and the station id. The first camera listing can run a preparation job beforehand, because
 * loading the multimedia backend is slow; a launch can force the listing at once, and a timer
 * repeats it after that. The flags `m_cameras_listed` and `m_listing_soon` keep these paths from
 * listing twice at the start. The company name is read and written in jobs, and saving stays
 * locked until the stored value has reached the field.
 */
#include "velmora/ui/kiosk/kiosk_station_group.h"

#include <utility>

#include <QCameraDevice>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "velmora/application/services.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/foundation/test_frames.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/kiosk/kiosk_form.h"
#include "velmora/ui/kiosk/kiosk_texts.h"

namespace velmora::ui {
namespace {

constexpr int kCameraRefreshMs = 4000;
constexpr const char* kCompanySetting = domain::kSettings.company_display_name.key.data();

// The value must equal "offscreen" after trimming and lowercasing, so " Offscreen " counts, while
// an unset variable gives an empty text and false.
bool offscreen_platform()
{
    return qEnvironmentVariable("QT_QPA_PLATFORM").trimmed().toLower() == QStringLiteral("offscreen");
}

} // namespace

// The order of the checks matters: a test folder wins even on the off-screen platform, and Qt
// Multimedia is touched only when neither case applies.
std::vector<KioskCamera> system_cameras()
{
    if (test_frames_folder()) {
        // A test build's station reads a folder of pictures: offer it as the camera the worker opens.
        return {{QStringLiteral("Cuadros de prueba"), 0}};
    }
    if (offscreen_platform()) {
        return {};
    }
    // "/dev/videoN" opens as OpenCV index N.
    std::vector<KioskCamera> cameras;
    const auto inputs = QMediaDevices::videoInputs();
    static const QRegularExpression kDevice(QStringLiteral("^/dev/video(\\d+)$"));
    for (int i = 0; i < inputs.size(); ++i) {
        // The number in the device id wins over the position: "/dev/video2" listed first gets
        // index 2, not 0. An id of another form in the same place gets its position, 0.
        const auto match = kDevice.match(QString::fromUtf8(inputs[i].id()));
        cameras.push_back({inputs[i].description(), match.hasMatch() ? match.captured(1).toInt() : i});
    }
    return cameras;
}

void prepare_system_cameras()
{
    if (test_frames_folder() || offscreen_platform()) {
        return;
    }
    // Qt loads its camera backend at the first listing: tens of milliseconds of mapping and binding libraries with
    // a warm disk cache, far more with a cold one. Loaded here first, that listing finds them ready.
    for (const QString& folder : QCoreApplication::libraryPaths()) {
        // Each library path of the application may hold a "multimedia" plugin folder; where there
        // is none, the file list is empty and the loop moves on.
        const QDir plugins(folder + QStringLiteral("/multimedia"));
        for (const QFileInfo& file : plugins.entryInfoList(QDir::Files)) {
            if (QLibrary::isLibrary(file.fileName())) {
                // Destroying a QLibrary does not unload what it loaded, so the mapping outlives
                // this local object. A library that fails to load is passed over, as this step
                // only saves time later.
                QLibrary library(file.absoluteFilePath());
                (void)library.load();
            }
        }
    }
}

// The camera source is taken whole or replaced whole: with an empty `list`, a `prepare` given
// alone is dropped too, so the preparation matches the list that is used. The timer is only set up
// here; `set_camera_refresh` starts it.
KioskStationGroup::KioskStationGroup(const KioskPageContext& context, KioskCameraSource cameras, QWidget* parent)
    : QGroupBox(QStringLiteral("Configuración de esta estación"), parent)
    , m_context(context)
    , m_cameras(cameras.list ? std::move(cameras) : KioskCameraSource{system_cameras, prepare_system_cameras})
{
    auto* form = new QFormLayout(this);
    configure_kiosk_form(form);
    form->addRow(QStringLiteral("Nombre de empresa"), build_company_row());

    m_branch_edit = new QLineEdit(QStringLiteral("principal"), this);
    form->addRow(QStringLiteral("Sede seleccionada"), m_branch_edit);
    m_station_edit = new QLineEdit(QStringLiteral("kiosk-principal-01"), this);
    form->addRow(QStringLiteral("ID de estacion"), m_station_edit);
    form->addRow(QStringLiteral("Cámara del lector"), build_camera_row());
    form->addRow(QStringLiteral("Disponibilidad"),
                 kiosk_wrapped_label(QStringLiteral("Si conecta o retira una cámara, vuelva a esta sección para "
                                                    "actualizar la lista."),
                                     this));

    m_camera_timer = new QTimer(this);
    m_camera_timer->setInterval(kCameraRefreshMs);
    // Listed again only once listed: the first listing waits for the backend, which may still be loading.
    connect(m_camera_timer, &QTimer::timeout, this, [this] {
        if (m_cameras_listed) {
            load_available_cameras();
        }
    });
}

QWidget* KioskStationGroup::build_company_row()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_company_edit = new QLineEdit(QStringLiteral("Empresa"), row);
    m_company_edit->setPlaceholderText(QStringLiteral("Nombre comercial de la empresa"));
    m_save_name_button = new QPushButton(QStringLiteral("Guardar nombre"), row);
    // Stays disabled until `apply_company_name` has put the stored name in the field; otherwise
    // the default "Empresa" could overwrite it.
    m_save_name_button->setEnabled(false);
    connect(m_save_name_button, &QPushButton::clicked, this, [this] { save_company_name(); });
    layout->addWidget(m_company_edit, 1);
    layout->addWidget(m_save_name_button);
    return row;
}

QWidget* KioskStationGroup::build_camera_row()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_camera_combo = new WheelSafeComboBox(row);
    m_camera_combo->setObjectName(QStringLiteral("kioskCameraCombo"));
    m_camera_combo->setToolTip(QStringLiteral("Solo se muestran cámaras disponibles con el nombre informado por "
                                              "Windows."));
    auto* refresh = new QPushButton(QStringLiteral("Actualizar"), row);
    connect(refresh, &QPushButton::clicked, this, [this] { load_available_cameras(); });
    layout->addWidget(m_camera_combo, 1);
    layout->addWidget(refresh);
    return row;
}

void KioskStationGroup::set_camera_refresh(bool running)
{
    // Once the jobs are closing, even a request to run stops the timer, so a late show cannot
    // bring the refresh back.
    if (running && !m_context.jobs.closing()) {
        m_camera_timer->start();
    } else {
        m_camera_timer->stop();
    }
}

void KioskStationGroup::load_available_cameras_soon()
{
    // `m_listing_soon` covers the time between asking and listing: a second call in that gap
    // starts no second preparation.
    if (m_cameras_listed || m_listing_soon || m_context.jobs.closing()) {
        return;
    }
    m_listing_soon = true;
    // The jobs answer in the page's context, and the settings centre may have let this group go meanwhile.
    const auto list = [group = QPointer<KioskStationGroup>(this)] {
        if (group) {
            group->m_listing_soon = false;
            group->ensure_cameras_listed();
        }
    };
    if (m_cameras.prepare) {
        // The same callback serves success and failure: a preparation that fails costs only speed,
        // and the cameras are listed anyway.
        m_context.jobs.run(QStringLiteral("camera-backend"), m_cameras.prepare, list, [list](const auto&) { list(); });
    } else {
        // Without a preparation the listing still waits for the next turn of the event loop, so
        // the caller, such as a show event, finishes first. With `this` as context, the call is
        // dropped if the group is destroyed.
        QTimer::singleShot(0, this, list);
    }
}

void KioskStationGroup::ensure_cameras_listed()
{
    // A launch may get here while the preparation is still running. It lists at once, and the
    // pending callback then finds the flag set and leaves the list alone.
    if (!m_cameras_listed) {
        load_available_cameras();
    }
}

void KioskStationGroup::load_available_cameras()
{
    if (m_context.jobs.closing()) {
        return;
    }
    // An empty result counts as listed too, which lets the timer look again for a camera connected
    // later.
    m_cameras_listed = true;
    // The choice is kept by its text, since clearing the combo loses it and positions may shift:
    // if the first of two cameras is removed, the chosen second one is found again at position 0.
    const QString remembered = m_camera_combo->currentText().trimmed();
    m_camera_combo->clear();
    const std::vector<KioskCamera> cameras = m_cameras.list();
    if (cameras.empty()) {
        // The entry carries no data, which is how `current_camera_index` tells it from a camera.
        // Its text matches no camera on the next listing unless one bears that very name, so the
        // first camera is then selected.
        m_camera_combo->addItem(QStringLiteral("No se detectaron cámaras"));
        m_camera_combo->setEnabled(false);
        return;
    }
    int selected = 0;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        QString text = cameras[i].description.trimmed();
        // The number comes from the position, not from the device index: an unnamed camera at i =
        // 0 reads "Cámara disponible 1".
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

std::optional<int> KioskStationGroup::current_camera_index() const
{
    // The data is invalid both for the placeholder entry and for a combo not filled yet, so index
    // 0 is never mistaken for "no camera".
    const QVariant data = m_camera_combo->currentData();
    return data.isValid() ? std::optional<int>(data.toInt()) : std::nullopt;
}

void KioskStationGroup::load_company_name()
{
    // The job captures only the settings service, not the widgets; the answer is what touches the
    // fields.
    m_context.jobs.run(
        QStringLiteral("company"),
        [&settings = m_context.services.settings] { return settings.get_str(domain::kSettings.company_display_name); },
        [this](const std::string& company) { apply_company_name(company); });
}

void KioskStationGroup::apply_company_name(const std::string& stored)
{
    const QString company = QString::fromStdString(stored).trimmed();
    // Changing the text fires `textChanged`, which the page uses to update the reference code;
    // setting the same text fires nothing.
    m_company_edit->setText(company.isEmpty() ? QStringLiteral("Empresa") : company);
    m_company_known = true;
    m_save_name_button->setEnabled(true);
}

void KioskStationGroup::save_company_name()
{
    // The disabled button guards only the click. This method is public and is also reached through
    // the page, so the check is repeated here.
    if (m_context.refuse_save_before_load(m_company_known, QStringLiteral("Nombre de empresa"))) {
        return;
    }
    const QString name = collapse_whitespace(m_company_edit->text());
    // The length is taken after the whitespace is collapsed, so a run of inner spaces does not add
    // up to a valid name: one character is refused, two are enough.
    if (name.size() < 2) {
        m_context.prompts.warning(m_context.page,
                                  QStringLiteral("Nombre de empresa"),
                                  QStringLiteral("Escriba un nombre de empresa de al menos 2 caracteres."));
        return;
    }
    // The name is copied into the job, so typing while it runs does not change what is stored.
    m_context.jobs.run(
        QStringLiteral("company-name"),
        [&settings = m_context.services.settings, name = name.toStdString(), user = m_context.user_id] {
            (void)settings.set_str(kCompanySetting, name, user);
        },
        [this, name] {
            // Runs only after the store succeeded: the field takes the normalised form, and the
            // signal lets the page pass the new name on.
            m_company_edit->setText(name);
            Q_EMIT company_name_saved(name);
            m_context.prompts.information(m_context.page,
                                          QStringLiteral("Nombre de empresa"),
                                          QStringLiteral("El nombre quedó guardado y ya se muestra en el encabezado "
                                                         "del programa."));
        });
}

} // namespace velmora::ui
