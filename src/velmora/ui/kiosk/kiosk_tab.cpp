/*
 * Assembles the kiosk page and coordinates its parts: the launcher, the geofence editor, and a
 * settings group that stays hidden here until it is lent to another host. Construction builds the
 * widgets first and then, if asked, starts one combined load whose answer fills the fields; later
 * refreshes ask each part on its own. The branch and company fields of the station group are
 * shared state, which the editor and the phone group follow through signals. Shutdown closes the
 * jobs first, and their closing state then turns away later camera work.
 */
#include "velmora/ui/kiosk/kiosk_tab.h"

#include <utility>

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "velmora/application/services.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/kiosk/geofence_editor.h"
#include "velmora/ui/kiosk/kiosk_launcher.h"
#include "velmora/ui/kiosk/kiosk_phone_group.h"

namespace velmora::ui {

// The order is fixed: the prompts come first because the error handler of the jobs uses them, and
// both must exist before `build_page`, which hands them to the groups.
KioskTab::KioskTab(const application::Services& services,
                   std::int64_t user_id,
                   QWidget* parent,
                   KioskTabOptions options)
    : WorkspaceTab(parent)
    , m_services(services)
    , m_user_id(user_id)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("kioskTab"));
    m_prompts = m_options.prompts;
    // Prompts passed in stay owned by the caller and must outlive the page; only the fallback is
    // owned here, and `m_prompts` points at whichever is used.
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    // The handler for jobs started without an error callback of their own, such as reading or
    // saving the company name.
    m_jobs = std::make_unique<KioskJobs>(m_options.task_runner, this, [this](const application::ErrorInfo& error) {
        m_prompts->critical(this, QStringLiteral("Error"), QString::fromStdString(error.message));
    });

    // The cameras are listed when first needed: at the first show, after their backend is prepared in a job, or
    // at a launch.
    build_page();
    // Comes after the page is built: without a task runner the load answers on the spot and writes
    // straight into the fields.
    if (m_options.autoload) {
        load_initial_state();
    }
}

// A page that was already closed passes through here without effect, as `shutdown` returns once
// the jobs are closing.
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
    // With `autoload` off, the first refresh becomes the full load, which also reads the company
    // name and picks the branch.
    if (!m_loaded) {
        load_initial_state();
        return;
    }
    // The first load in flight reads it all: its answer reads the phone options and the geofence form again as it
    // is applied, so a refresh asked meanwhile (the window announces a page it shows) would only read them twice.
    if (m_initial_pending) {
        return;
    }
    // The branch and company fields are left as they are, so a refresh does not discard what the
    // user typed there.
    refresh_geofence_form();
    refresh_geofence_catalog();
    m_phone->refresh_client_code();
    refresh_mobile_company_code();
    refresh_mobile_event_options();
    refresh_mobile_marking_methods();
}

bool KioskTab::busy() const
{
    // The editor is asked separately because it gets the task runner itself and does not run
    // through `m_jobs`.
    return m_jobs->busy() || m_geofence->busy();
}

void KioskTab::refresh_geofence_form()
{
    m_geofence->refresh_form();
}

void KioskTab::refresh_geofence_catalog()
{
    m_geofence->refresh_catalog();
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

    // Created without a parent: the scroll area takes ownership in `setWidget` once the content is
    // filled.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("kioskSettingsContent"));
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 14, 8);
    layout->setSpacing(14);

    KioskLauncher::Options launch;
    launch.worker_program = m_options.worker_program;
    launch.on_attendance_changed = m_options.on_attendance_changed;
    // The launch reads the fields as they are, saved or not.
    launch.fields = [this] {
        m_station->ensure_cameras_listed();
        return KioskLaunchFields{m_station->station_edit()->text(),
                                 m_station->branch_edit()->text(),
                                 m_station->company_edit()->text(),
                                 m_station->current_camera_index(),
                                 m_phone->offline_qr_enabled(),
                                 m_phone->online_qr_enabled()};
    };
    m_launcher = new KioskLauncher(*m_prompts, this, content, std::move(launch));
    layout->addWidget(m_launcher->button(), 0, Qt::AlignLeft);

    GeofenceEditorOptions editor_options;
    editor_options.task_runner = m_options.task_runner;
    editor_options.map = m_options.map;
    m_geofence = new GeofenceEditor(
        m_services.kiosk_setup, m_services.geocoding, m_user_id, *m_prompts, std::move(editor_options));
    layout->addWidget(m_geofence);
    m_geofence->attach_to_page(m_scroll);

    // The home of the settings group while it is not lent. It stays hidden, so the page itself
    // shows only the launcher, the editor and the note.
    m_holder = new QWidget(content);
    auto* holder_layout = new QVBoxLayout(m_holder);
    holder_layout->setContentsMargins(0, 0, 0, 0);
    holder_layout->addWidget(build_settings_group(m_holder));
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
    QLineEdit* branch = m_station->branch_edit();
    // The editor gets the starting text by hand, because the connection below reports only later
    // changes.
    m_geofence->set_branch(branch->text());
    // Each keystroke moves the editor to the new branch, but its form is read again only when
    // editing finishes, which spares a read per letter.
    connect(branch, &QLineEdit::textChanged, m_geofence, &GeofenceEditor::set_branch);
    connect(branch, &QLineEdit::editingFinished, this, [this] { refresh_geofence_form(); });
    // This closes a loop between field and editor. It ends by itself, since `setText` emits
    // `textChanged` only when the text differs, and it never emits `editingFinished`.
    connect(m_geofence, &GeofenceEditor::branch_chosen, branch, &QLineEdit::setText);
}

// Builds the station group before the phone group, which needs its company field. Both get their
// parent from the layout and share one context, so their jobs and prompts are those of the page.
QGroupBox* KioskTab::build_settings_group(QWidget* parent)
{
    m_advanced = new QGroupBox(QStringLiteral("Ajustes de estación y conexión móvil"), parent);
    auto* layout = new QVBoxLayout(m_advanced);
    const KioskPageContext context{m_services, m_user_id, *m_prompts, this, *m_jobs};
    m_station = new KioskStationGroup(context, KioskCameraSource{m_options.list_cameras, m_options.prepare_cameras});
    m_phone = new KioskPhoneGroup(context, m_station->company_edit());
    layout->addWidget(m_station);
    layout->addWidget(m_phone);
    // Lent into a taller host (the settings centre), the groups keep their own heights and the rest stays below.
    layout->addStretch(1);
    m_advanced->hide();

    // The reference code follows the company field; once the page reads storage, the identity is read again too.
    connect(m_station->company_edit(), &QLineEdit::textChanged, this, [this] {
        // Before any load or loan, a changed name only updates the code shown, so building the
        // page with `autoload` off reads no storage.
        if (m_loaded || m_lent) {
            m_phone->refresh_client_code();
        } else {
            m_phone->show_client_code();
        }
    });
    connect(m_station, &KioskStationGroup::company_name_saved, this, [this](const QString& name) {
        // The check is needed beyond an unset option: `shutdown` clears this callback.
        if (m_options.on_company_name_changed) {
            m_options.on_company_name_changed(name);
        }
    });
    connect(m_phone, &KioskPhoneGroup::methods_read, this, [this] { m_launcher->set_methods_known(); });
    return m_advanced;
}

void KioskTab::load_initial_state()
{
    // Both flags are set before the job starts. Without a runner the answer comes inside `run`,
    // and a pending flag set after it would stay true and block every later refresh.
    m_loaded = true;
    m_initial_pending = true;
    struct Initial
    {
        std::vector<application::BranchGeofence> geofences;
        std::string company;
    };
    // Geofences and company name travel in one answer, so the page is filled in one step, or not
    // at all if either read fails. The job holds the services and does not touch the page.
    m_jobs->run(
        QStringLiteral("initial"),
        [&setup = m_services.kiosk_setup, &settings = m_services.settings] {
            return Initial{setup.list_geofences(), settings.get_str(domain::kSettings.company_display_name)};
        },
        [this](const Initial& initial) {
            m_station->apply_company_name(initial.company);
            // The most recently updated geofence; the first in branch order wins a tie.
            const application::BranchGeofence* newest = nullptr;
            for (const auto& geofence : initial.geofences) {
                // The strict comparison keeps the earlier entry on a tie: with update times 5, 9,
                // 9 the second one is chosen, and the third does not replace it. An empty list
                // leaves `newest` null, and the branch falls back to "principal".
                if (newest == nullptr || geofence.updated_at > newest->updated_at) {
                    newest = &geofence;
                }
            }
            m_station->branch_edit()->setText(newest != nullptr ? QString::fromStdString(newest->branch_id)
                                                                : QStringLiteral("principal"));
            // Comes after the branch is set, so the editor already works on that branch, told by
            // `textChanged`, when the geofences arrive.
            m_geofence->apply_initial_geofences(initial.geofences);
            // Called even though the company field triggers it on change: if the stored name is
            // empty, the field already reads "Empresa", no signal fires, and the code would not be
            // read.
            m_phone->refresh_client_code();
            refresh_mobile_company_code();
            refresh_mobile_event_options();
            refresh_mobile_marking_methods();
            // Cleared last, so a refresh asked for while the answer is being applied is still
            // ignored.
            m_initial_pending = false;
        },
        [this](const application::ErrorInfo& error) {
            // A failed load must clear the flag too, or each later refresh would return early and
            // the page could not recover.
            m_initial_pending = false;
            m_prompts->critical(this, QStringLiteral("Error"), QString::fromStdString(error.message));
        });
}

// Leaves out the geofences, which are not part of the lent group, and does not set `m_loaded`, so
// the full load still happens when the page needs it.
void KioskTab::load_station_group()
{
    m_station->load_company_name();
    m_phone->refresh_client_code();
    refresh_mobile_company_code();
    refresh_mobile_event_options();
    refresh_mobile_marking_methods();
}

void KioskTab::showEvent(QShowEvent* event)
{
    if (!m_jobs->closing()) {
        // Each show restarts the timer that `hideEvent` stopped; its ticks do nothing until a
        // first listing is done.
        m_station->set_camera_refresh(true);
        // The constructor started the first load: the first show reads nothing again, and lists the cameras once
        // their backend is ready.
        if (std::exchange(m_first_show, false)) {
            m_station->load_available_cameras_soon();
            // True only when construction did not load, so the first show has to start it.
            if (!m_loaded) {
                refresh_data();
            }
        } else {
            // On later shows the cameras are listed directly, without the preparation step, and
            // the stored values are read again.
            m_station->load_available_cameras();
            refresh_data();
        }
    }
    WorkspaceTab::showEvent(event);
}

void KioskTab::hideEvent(QHideEvent* event)
{
    // The pointer is null once a host has destroyed the lent group, and the page can still be
    // hidden after that.
    if (m_station) {
        m_station->set_camera_refresh(false);
    }
    WorkspaceTab::hideEvent(event);
}

void KioskTab::closeEvent(QCloseEvent* event)
{
    shutdown();
    WorkspaceTab::closeEvent(event);
}

void KioskTab::shutdown()
{
    // Closing the page and destroying it both lead here; the second call stops at this check.
    if (m_jobs->closing()) {
        return;
    }
    // Goes first so that `closing()` is already true while the other parts stop: no camera listing
    // or timer start gets through from then on.
    m_jobs->shutdown();
    if (m_station) {
        m_station->set_camera_refresh(false);
    }
    m_geofence->shutdown();
    m_launcher->shutdown();
    m_options.on_attendance_changed = nullptr;
    m_options.on_company_name_changed = nullptr;
}

QWidget* KioskTab::station_settings_widget()
{
    // Set before the load below, so that the company name it brings in makes the phone group read
    // the identity again, even if the page itself never loaded.
    m_lent = true;
    m_station->load_available_cameras();
    // The tab may never have been shown: the group is read now, and its saves wait for the values.
    load_station_group();
    // The group was hidden explicitly when built, so it would stay hidden in its new host without
    // this.
    m_advanced->setVisible(true);
    return m_advanced;
}

void KioskTab::restore_station_settings_widget()
{
    m_lent = false;
    // A host that destroyed the group leaves nothing to take back; only the loan flag is cleared.
    if (!m_advanced) {
        return;
    }
    // Adding the group to the layout makes the holder its parent again, so it no longer depends on
    // the host's lifetime.
    m_holder->layout()->addWidget(m_advanced);
    m_advanced->hide();
    m_holder->hide();
}

void KioskTab::stop_kiosk_worker(std::function<void()> stopped)
{
    m_launcher->supervisor().stop(std::move(stopped));
}

void KioskTab::open_kiosk()
{
    m_launcher->open_kiosk();
}

void KioskTab::load_available_cameras()
{
    m_station->load_available_cameras();
}

// Builds the command from the current fields through the launcher. Reading them may list the
// cameras and so fill the combo, although the method is const.
KioskWorkerCommand KioskTab::kiosk_command() const
{
    return m_launcher->kiosk_command();
}

void KioskTab::save_company_name()
{
    // The checks and messages are those of the station group, so a call from here is refused just
    // like a click before the name is loaded.
    m_station->save_company_name();
}

void KioskTab::refresh_mobile_company_code()
{
    m_phone->refresh_mobile_company_code();
}

void KioskTab::refresh_mobile_event_options()
{
    m_phone->refresh_mobile_event_options();
}

void KioskTab::save_mobile_event_options()
{
    m_phone->save_mobile_event_options();
}

void KioskTab::refresh_mobile_marking_methods()
{
    m_phone->refresh_mobile_marking_methods();
}

void KioskTab::save_mobile_marking_methods()
{
    m_phone->save_mobile_marking_methods();
}

KioskWorkerSupervisor& KioskTab::supervisor()
{
    return m_launcher->supervisor();
}

QPushButton* KioskTab::kiosk_button() const
{
    return m_launcher->button();
}

// The field belongs to the station group: the pointer is valid only as long as that group, and
// must not be kept across a loan. Setting its text also moves the geofence editor.
QLineEdit* KioskTab::branch_edit() const
{
    return m_station->branch_edit();
}

QLineEdit* KioskTab::station_edit() const
{
    return m_station->station_edit();
}

QLineEdit* KioskTab::company_edit() const
{
    return m_station->company_edit();
}

// May still be empty: the entries appear with the first listing, and each new listing replaces
// them.
QComboBox* KioskTab::camera_combo() const
{
    return m_station->camera_combo();
}

} // namespace velmora::ui
