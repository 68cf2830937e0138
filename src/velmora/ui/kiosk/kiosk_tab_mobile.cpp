// The kiosk tab's phone options and company identity: the company name, the company id the central service
// defines, this PC's reference code, the event types and the marking methods per platform with the cloud queue.
#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "velmora/application/services.h"
#include "velmora/application/services/kiosk/kiosk_setup_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/mobile_policy.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/ui/common/wrapping_button.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/kiosk/kiosk_tab.h"
#include "velmora/ui/kiosk/kiosk_form.h"
#include "velmora/ui/kiosk/kiosk_texts.h"

namespace velmora::ui {
namespace {

// The entry's key as a bare pointer, used for the write in save_company_name; the read in
// load_station_group passes the whole entry instead. A bare pointer carries no length, so the
// key's text has to end in a null character.
constexpr const char* kCompanySetting = domain::kSettings.company_display_name.key.data();

using domain::MobileEventType;
using domain::MobileMethod;
using domain::MobilePlatform;

// Two event types that one checkbox switches together, so this form never saves a start without
// its end.
struct EventPair
{
    MobileEventType start;
    MobileEventType end;
    const char* label;
};

// The order here is the order of the boxes: build_mobile_group appends one box per row to
// m_event_boxes, and loading and saving pair box i with row i. Clock-in and clock-out have no row
// because the save adds them itself.
const EventPair kEventPairs[] = {
    {MobileEventType::LUNCH_START, MobileEventType::LUNCH_END, "Almuerzo (salida y regreso)"},
    {MobileEventType::BREAK_START, MobileEventType::BREAK_END, "Descanso (inicio y fin)"},
    {MobileEventType::REMOTE_START, MobileEventType::REMOTE_END, "Trabajo remoto (inicio y fin)"},
};

// One combination of platform and method. Each is a separate choice, so a method can be on for
// Android and off for the PWA.
struct MethodBox
{
    MobilePlatform platform;
    MobileMethod method;
    const char* label;
};

// Paired by index with m_method_boxes, in the same way as kEventPairs with m_event_boxes. A new
// row gets its box, its load and its save without further code.
const MethodBox kMethodBoxes[] = {
    {MobilePlatform::ANDROID, MobileMethod::GEOFENCE_ONLINE, "Android - Ubicacion y geocerca online"},
    {MobilePlatform::ANDROID, MobileMethod::QR_ONLINE, "Android - QR online de una sola lectura"},
    {MobilePlatform::ANDROID, MobileMethod::QR_OFFLINE, "Android - QR offline con respuesta del celular"},
    {MobilePlatform::PWA, MobileMethod::GEOFENCE_ONLINE, "iPhone PWA - Ubicacion y geocerca online"},
    {MobilePlatform::PWA, MobileMethod::QR_ONLINE, "iPhone PWA - QR online de una sola lectura"},
    {MobilePlatform::PWA, MobileMethod::QR_OFFLINE, "iPhone PWA - QR offline con respuesta del celular"},
};

// The parent owns the label, so callers keep a pointer only when the text changes later, as with
// m_mobile_code_status.
QLabel* wrapped(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Builds the widgets without reading any setting; load_station_group fills them later and needs
// them to exist. Call it once per tab: it appends to m_event_boxes and m_method_boxes, and a
// second set of boxes would run past the ends of the tables they are indexed against.
QWidget* KioskTab::build_mobile_group()
{
    auto* group = new QGroupBox(QStringLiteral("Conexión Android de esta empresa"));
    auto* form = new QFormLayout(group);
    configure_kiosk_form(form);

    m_mobile_code_edit = new QLineEdit(group);
    m_mobile_code_edit->setReadOnly(true);
    // Seen whenever the field is empty: before the first read ends, and again after
    // refresh_mobile_company_code clears it because there is no id.
    m_mobile_code_edit->setPlaceholderText(QStringLiteral("Pendiente de sincronización con la Central"));
    form->addRow(QStringLiteral("ID de empresa para Android"), m_mobile_code_edit);
    m_mobile_code_status = wrapped({}, group);
    form->addRow(QStringLiteral("Administración"), m_mobile_code_status);
    m_client_code_edit = new QLineEdit(group);
    m_client_code_edit->setReadOnly(true);
    form->addRow(QStringLiteral("Referencia interna del PC"), m_client_code_edit);
    form->addRow(QStringLiteral("Regla de vinculación"),
                 wrapped(QStringLiteral("El celular debe vincularse primero por Internet con el ID de empresa y el ID "
                                        "de empleado. Después podrá marcar por QR sin Internet."),
                         group));
    form->addRow(QStringLiteral("Identidad"),
                 wrapped(QStringLiteral("La Central define este ID y Windows lo recibe automáticamente como solo "
                                        "lectura. En Android basta escribirlo junto con el ID que ya tiene el "
                                        "empleado. El PC comprueba localmente que exista y siga activo. La Central no "
                                        "recibe su nombre. El lector QR sirve para marcar sin Internet únicamente "
                                        "después de completar esa primera vinculación online."),
                         group));

    // One form row per item: a form gives a wrapped text its height only when the text is a row of its own.
    form->addRow(QStringLiteral("Opciones para empleados"),
                 wrapped(QStringLiteral("Ingreso y salida siempre están habilitados."), group));
    for (const EventPair& pair : kEventPairs) {
        auto* box = new WrappingCheckBox(QString::fromUtf8(pair.label), group);
        m_event_boxes.push_back(box);
        form->addRow(box);
    }
    m_save_events_button = new QPushButton(QStringLiteral("Guardar opciones de marcación"), group);
    connect(m_save_events_button, &QPushButton::clicked, this, [this] { save_mobile_event_options(); });
    form->addRow(m_save_events_button);

    form->addRow(QStringLiteral("Metodos de registro"),
                 wrapped(QStringLiteral("Defina de forma independiente los metodos disponibles en Android y en la PWA "
                                        "de iPhone. El PC vuelve a validarlos antes de aceptar."),
                         group));
    auto* availability = wrapped(QStringLiteral("Disponibilidad cuando este PC esta apagado"), group);
    availability->setObjectName(QStringLiteral("mobileAvailabilityTitle"));
    form->addRow(availability);
    // Long options wrap in a narrow frame (the settings centre at a large zoom) instead of scrolling sideways.
    m_cloud_off = new WrappingRadioButton(
        QStringLiteral("Solo permitir marcaciones online cuando este PC este conectado"), group);
    m_cloud_on = new WrappingRadioButton(
        QStringLiteral("Permitir geocerca mediante la Central y sincronizar al encender el PC"), group);
    // Makes the two radio buttons exclude each other, so the save only has to look at m_cloud_on.
    auto* radios = new QButtonGroup(group);
    radios->addButton(m_cloud_off);
    radios->addButton(m_cloud_on);
    // A starting choice for display only. It can't be saved over the stored mode, because saving
    // is refused until m_methods_known is set.
    m_cloud_off->setChecked(true);
    form->addRow(m_cloud_off);
    form->addRow(m_cloud_on);
    form->addRow(wrapped(
        QStringLiteral("En el segundo modo, la Central valida temporalmente identidad opaca, orden, hora y geocerca. No "
                       "recibe nombres, salarios ni historiales. La ubicacion exacta se usa para validar y no se "
                       "conserva; el sobre cifrado se elimina al ser incorporado por este PC."),
        group));
    for (const MethodBox& box : kMethodBoxes) {
        auto* check = new WrappingCheckBox(QString::fromUtf8(box.label), group);
        m_method_boxes.push_back(check);
        form->addRow(check);
    }
    form->addRow(wrapped(
        QStringLiteral("QR online: el celular lee el codigo breve del PC, lo envia cifrado por la Central y espera "
                       "confirmacion; no muestra un QR de respuesta. QR offline: funciona sin Internet despues de la "
                       "vinculacion y si requiere que la camara del PC lea la respuesta del celular."),
        group));
    m_save_methods_button = new QPushButton(QStringLiteral("Guardar metodos por plataforma"), group);
    connect(m_save_methods_button, &QPushButton::clicked, this, [this] { save_mobile_marking_methods(); });
    form->addRow(m_save_methods_button);
    return group;
}

// Starts the reads that fill the station's fields. Each value has its own job key and callback,
// and the company name, event types and methods each have their own "known" flag, so one read that
// hasn't arrived blocks only its own save button.
void KioskTab::load_station_group()
{
    // The work part captures the settings service alone and touches no widget; only the callback
    // uses the tab. The other jobs here keep the same split, so the services must outlive the
    // jobs.
    run_job(
        QStringLiteral("company"),
        [&settings = m_services.settings] { return settings.get_str(domain::kSettings.company_display_name); },
        [this](const std::string& company) { apply_company_name(company); });
    refresh_client_code();
    refresh_mobile_company_code();
    refresh_mobile_event_options();
    refresh_mobile_marking_methods();
}

// Shows the stored name trimmed, or "Empresa" when nothing is left: "  Sol " gives "Sol" and "   "
// gives "Empresa". The default is only put in the field, not stored, until someone saves it.
void KioskTab::apply_company_name(const std::string& stored)
{
    const QString company = QString::fromStdString(stored).trimmed();
    m_company_edit->setText(company.isEmpty() ? QStringLiteral("Empresa") : company);
    // Set after the field is filled, because from here on a save takes the field's text as the
    // wanted name.
    m_company_known = true;
    refresh_group_save_buttons();
}

// Call this after changing any of the three flags; the buttons don't follow them by themselves.
void KioskTab::refresh_group_save_buttons()
{
    m_save_name_button->setEnabled(m_company_known);
    m_save_events_button->setEnabled(m_events_known);
    m_save_methods_button->setEnabled(m_methods_known);
}

// Returns true when the caller must stop, after warning the user. A save writes what the form
// shows, so one made before the load would replace the stored choices with the unticked boxes and
// defaults the form was built with. This check backs up the disabled buttons for a save that is
// called another way.
bool KioskTab::refuse_save_before_load(bool loaded, const QString& title)
{
    if (loaded) {
        return false;
    }
    m_prompts->warning(this,
                       title,
                       QStringLiteral("Los ajustes guardados todavía no se han leído, así que no se guardó nada. "
                                      "Espere un momento e intente de nuevo."));
    return true;
}

// Checks and stores the name, then brings the field and the program's header up to date once the
// write has succeeded.
void KioskTab::save_company_name()
{
    if (refuse_save_before_load(m_company_known, QStringLiteral("Nombre de empresa"))) {
        return;
    }
    // Collapsed before it is measured, so blanks don't count towards the minimum: " a  " has
    // length 1 and is refused, while "  Sol   Norte " is stored as "Sol Norte".
    const QString name = collapse_whitespace(m_company_edit->text());
    if (name.size() < 2) {
        m_prompts->warning(this,
                           QStringLiteral("Nombre de empresa"),
                           QStringLiteral("Escriba un nombre de empresa de al menos 2 caracteres."));
        return;
    }
    // The name and user id are copied into the job, so typing while it runs doesn't change what is
    // written.
    run_job(
        QStringLiteral("company-name"),
        [&settings = m_services.settings, name = name.toStdString(), user = m_user_id] {
            (void)settings.set_str(kCompanySetting, name, user);
        },
        [this, name] {
            // Replaces whatever the field holds by now with the text that was stored, including
            // its collapsed blanks.
            m_company_edit->setText(name);
            // The callback is optional; without one the name is still saved and the message still
            // shown.
            if (m_options.on_company_name_changed) {
                m_options.on_company_name_changed(name);
            }
            m_prompts->information(this,
                                   QStringLiteral("Nombre de empresa"),
                                   QStringLiteral("El nombre quedó guardado y ya se muestra en el encabezado del "
                                                  "programa."));
        });
}

// Having no code is a normal answer, not a failure. Both outcomes set the field and the status
// together, so the two always describe the same read.
void KioskTab::refresh_mobile_company_code()
{
    run_job(
        QStringLiteral("company-code"),
        [&setup = m_services.kiosk_setup] { return setup.mobile_client_code(); },
        [this](const std::optional<std::string>& code) {
            if (code) {
                m_mobile_code_edit->setText(QString::fromStdString(*code));
                m_mobile_code_status->setText(QStringLiteral("Definido por la Central y sincronizado correctamente."));
            } else {
                m_mobile_code_edit->clear();
                m_mobile_code_status->setText(
                    QStringLiteral("Pendiente: defina el ID en Clientes dentro de la Central."));
            }
        });
}

// Shows a reference at once from what is already known, then reads the installation id and shows
// it again. With no id and the company "Sol 24" the field reads "LOCAL-SOL24" until an id arrives.
void KioskTab::refresh_client_code()
{
    m_client_code_edit->setText(pc_reference_code(m_installation_id, m_company_edit->text()));
    // With neither flag set, no job is started and the text from the first step stays.
    if (!m_loaded && !m_lent) {
        return;
    }
    run_job(
        QStringLiteral("installation-id"),
        [&setup = m_services.kiosk_setup] { return setup.installation_id(); },
        [this](const std::optional<std::string>& id) {
            // An empty answer also replaces an id known earlier, so the reference goes back to the
            // company's name.
            m_installation_id = id ? std::optional(QString::fromStdString(*id)) : std::nullopt;
            // The company field is read again here, since its text may have changed while the job
            // ran.
            m_client_code_edit->setText(pc_reference_code(m_installation_id, m_company_edit->text()));
        });
}

void KioskTab::refresh_mobile_event_options()
{
    run_job(
        QStringLiteral("event-types"),
        // Reading puts the stored policy in force: a lone LUNCH_START still reaches the checks.
        [&setup = m_services.kiosk_setup] { return setup.read_mobile_policy().event_types; },
        [this](const domain::MobileEventTypes& types) {
            for (std::size_t i = 0; i < m_event_boxes.size(); ++i) {
                const EventPair& pair = kEventPairs[i];
                // Both halves must be stored for a tick. A lone LUNCH_START shows an unticked box,
                // and the next save then drops it, because the save builds its set from the boxes
                // alone.
                m_event_boxes[i]->setChecked(types.contains(pair.start) && types.contains(pair.end));
            }
            m_events_known = true;
            refresh_group_save_buttons();
        });
}

// Builds the whole set anew from the boxes instead of changing the stored one, so unticking a box
// removes both of its types.
void KioskTab::save_mobile_event_options()
{
    if (refuse_save_before_load(m_events_known, QStringLiteral("Opciones móviles"))) {
        return;
    }
    // These two are in every saved set, as the form's fixed line promises. With only the lunch box
    // ticked, the result is CLOCK_IN, CLOCK_OUT, LUNCH_START and LUNCH_END.
    domain::MobileEventTypes types{MobileEventType::CLOCK_IN, MobileEventType::CLOCK_OUT};
    for (std::size_t i = 0; i < m_event_boxes.size(); ++i) {
        if (m_event_boxes[i]->isChecked()) {
            types.insert(kEventPairs[i].start);
            types.insert(kEventPairs[i].end);
        }
    }
    run_job(
        QStringLiteral("save-event-types"),
        [&setup = m_services.kiosk_setup, types, user = m_user_id] { setup.save_mobile_event_types(types, user); },
        [this] {
            m_prompts->information(this,
                                   QStringLiteral("Opciones móviles"),
                                   QStringLiteral("Las opciones se guardaron. Se aplican de inmediato en el PC y se "
                                                  "entregan a los celulares cuando se vinculan."));
        });
}

// Ticks each box from its own platform's stored methods and picks the radio button from the cloud
// queue flag. It may run again later, and then overwrites choices that weren't saved.
void KioskTab::refresh_mobile_marking_methods()
{
    run_job(
        QStringLiteral("methods"),
        [&setup = m_services.kiosk_setup] { return setup.read_mobile_policy().methods; },
        [this](const domain::MobileMarkingMethods& stored) {
            for (std::size_t i = 0; i < m_method_boxes.size(); ++i) {
                const MethodBox& box = kMethodBoxes[i];
                m_method_boxes[i]->setChecked(stored.of(box.platform).contains(box.method));
            }
            (stored.cloud_queue_enabled ? m_cloud_on : m_cloud_off)->setChecked(true);
            // Only the first successful read changes what may be pressed, so later reads skip
            // this. The flag goes first because refresh_group_save_buttons reads it.
            if (!m_methods_known) {
                m_methods_known = true;
                update_kiosk_button(m_supervisor->state());
                refresh_group_save_buttons();
            }
        });
}

// Collects the ticked methods by platform and the availability mode into one value and saves them
// in one job, so the two parts are handed over together.
void KioskTab::save_mobile_marking_methods()
{
    if (refuse_save_before_load(m_methods_known, QStringLiteral("Metodos moviles"))) {
        return;
    }
    domain::MobileMarkingMethods methods;
    for (std::size_t i = 0; i < m_method_boxes.size(); ++i) {
        if (m_method_boxes[i]->isChecked()) {
            methods.of(kMethodBoxes[i].platform).insert(kMethodBoxes[i].method);
        }
    }
    methods.cloud_queue_enabled = m_cloud_on->isChecked();
    run_job(
        QStringLiteral("save-methods"),
        [&setup = m_services.kiosk_setup, methods, user = m_user_id] { setup.save_mobile_methods(methods, user); },
        [this] {
            m_prompts->information(this,
                                   QStringLiteral("Metodos moviles"),
                                   QStringLiteral("Los permisos y el modo de disponibilidad quedaron guardados. La "
                                                  "Central los recibira en la siguiente sincronizacion automatica."));
        });
}

} // namespace velmora::ui
