/*
 * Builds the phone settings group and moves its values between the widgets and the kiosk setup
 * service. Each refresh reads in a job and fills the widgets in the job's answer; each save
 * collects the ticks on the UI thread and sends a copy to a job. Event types and marking methods
 * each have a "known" flag, set by their first answer, which enables the save button and lets the
 * save through. Two tables tie the check boxes to domain values by position, so table order, box
 * order and the fixed positions in the QR queries must agree.
 */
#include "velmora/ui/kiosk/kiosk_phone_group.h"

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
#include "velmora/domain/mobile_policy.h"
#include "velmora/ui/common/wrapping_button.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/kiosk/kiosk_form.h"
#include "velmora/ui/kiosk/kiosk_texts.h"

namespace velmora::ui {
namespace {

using domain::MobileEventType;
using domain::MobileMethod;
using domain::MobilePlatform;

// The two events that one check box switches together, so a save from this group cannot store a
// start without its end.
struct EventPair
{
    MobileEventType start;
    MobileEventType end;
    const char* label;
};

// Row i belongs to m_event_boxes[i], for building, reading and saving alike. A new row goes at the
// end unless the callers of event_box() are changed too.
const EventPair kEventPairs[] = {
    {MobileEventType::LUNCH_START, MobileEventType::LUNCH_END, "Almuerzo (salida y regreso)"},
    {MobileEventType::BREAK_START, MobileEventType::BREAK_END, "Descanso (inicio y fin)"},
    {MobileEventType::REMOTE_START, MobileEventType::REMOTE_END, "Trabajo remoto (inicio y fin)"},
};

struct MethodBox
{
    MobilePlatform platform;
    MobileMethod method;
    const char* label;
};

// Positions count from 0 and carry meaning: 1 and 4 are read as online QR, 2 and 5 as offline QR.
// Reordering or inserting rows means changing offline_qr_enabled(), online_qr_enabled() and the
// callers of method_box().
const MethodBox kMethodBoxes[] = {
    {MobilePlatform::ANDROID, MobileMethod::GEOFENCE_ONLINE, "Android - Ubicacion y geocerca online"},
    {MobilePlatform::ANDROID, MobileMethod::QR_ONLINE, "Android - QR online de una sola lectura"},
    {MobilePlatform::ANDROID, MobileMethod::QR_OFFLINE, "Android - QR offline con respuesta del celular"},
    {MobilePlatform::PWA, MobileMethod::GEOFENCE_ONLINE, "iPhone PWA - Ubicacion y geocerca online"},
    {MobilePlatform::PWA, MobileMethod::QR_ONLINE, "iPhone PWA - QR online de una sola lectura"},
    {MobilePlatform::PWA, MobileMethod::QR_OFFLINE, "iPhone PWA - QR offline con respuesta del celular"},
};

QLabel* wrapped(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The context is copied, but its members are references, and the company field is kept as a plain
// pointer; what they point to must outlive this group.
KioskPhoneGroup::KioskPhoneGroup(const KioskPageContext& context, const QLineEdit* company_edit, QWidget* parent)
    : QGroupBox(QStringLiteral("Conexión Android de esta empresa"), parent)
    , m_context(context)
    , m_company_edit(company_edit)
{
    auto* form = new QFormLayout(this);
    configure_kiosk_form(form);
    build_identity_rows(form);
    build_event_rows(form);
    build_method_rows(form);
}

// Both codes are read-only here, because they come from the setup service or are derived, and no
// save in this group writes them. The status label starts empty and gets its text from
// refresh_mobile_company_code().
void KioskPhoneGroup::build_identity_rows(QFormLayout* form)
{
    m_mobile_code_edit = new QLineEdit(this);
    m_mobile_code_edit->setReadOnly(true);
    m_mobile_code_edit->setPlaceholderText(QStringLiteral("Pendiente de sincronización con la Central"));
    form->addRow(QStringLiteral("ID de empresa para Android"), m_mobile_code_edit);
    m_mobile_code_status = wrapped({}, this);
    form->addRow(QStringLiteral("Administración"), m_mobile_code_status);
    m_client_code_edit = new QLineEdit(this);
    m_client_code_edit->setReadOnly(true);
    form->addRow(QStringLiteral("Referencia interna del PC"), m_client_code_edit);
    form->addRow(QStringLiteral("Regla de vinculación"),
                 wrapped(QStringLiteral("El celular debe vincularse primero por Internet con el ID de empresa y el ID "
                                        "de empleado. Después podrá marcar por QR sin Internet."),
                         this));
    form->addRow(QStringLiteral("Identidad"),
                 wrapped(QStringLiteral("La Central define este ID y Windows lo recibe automáticamente como solo "
                                        "lectura. En Android basta escribirlo junto con el ID que ya tiene el "
                                        "empleado. El PC comprueba localmente que exista y siga activo. La Central no "
                                        "recibe su nombre. El lector QR sirve para marcar sin Internet únicamente "
                                        "después de completar esa primera vinculación online."),
                         this));
}

void KioskPhoneGroup::build_event_rows(QFormLayout* form)
{
    // One form row per item: a form gives a wrapped text its height only when the text is a row of its own.
    form->addRow(QStringLiteral("Opciones para empleados"),
                 wrapped(QStringLiteral("Ingreso y salida siempre están habilitados."), this));
    for (const EventPair& pair : kEventPairs) {
        auto* box = new WrappingCheckBox(QString::fromUtf8(pair.label), this);
        m_event_boxes.push_back(box);
        form->addRow(box);
    }
    m_save_events_button = new QPushButton(QStringLiteral("Guardar opciones de marcación"), this);
    // Enabled by the first answer of refresh_mobile_event_options(). Until then the boxes show
    // their unticked start state, not the stored choice.
    m_save_events_button->setEnabled(false);
    connect(m_save_events_button, &QPushButton::clicked, this, [this] { save_mobile_event_options(); });
    form->addRow(m_save_events_button);
}

void KioskPhoneGroup::build_method_rows(QFormLayout* form)
{
    form->addRow(QStringLiteral("Metodos de registro"),
                 wrapped(QStringLiteral("Defina de forma independiente los metodos disponibles en Android y en la PWA "
                                        "de iPhone. El PC vuelve a validarlos antes de aceptar."),
                         this));
    auto* availability = wrapped(QStringLiteral("Disponibilidad cuando este PC esta apagado"), this);
    availability->setObjectName(QStringLiteral("mobileAvailabilityTitle"));
    form->addRow(availability);
    // Long options wrap in a narrow frame (the settings centre at a large zoom) instead of scrolling sideways.
    m_cloud_off = new WrappingRadioButton(
        QStringLiteral("Solo permitir marcaciones online cuando este PC este conectado"), this);
    m_cloud_on = new WrappingRadioButton(
        QStringLiteral("Permitir geocerca mediante la Central y sincronizar al encender el PC"), this);
    // The group makes the two radio buttons exclude each other, so a refresh needs to check just
    // one of them.
    auto* radios = new QButtonGroup(this);
    radios->addButton(m_cloud_off);
    radios->addButton(m_cloud_on);
    // A starting choice for the time before the stored mode is read; the first answer replaces it.
    m_cloud_off->setChecked(true);
    form->addRow(m_cloud_off);
    form->addRow(m_cloud_on);
    form->addRow(wrapped(
        QStringLiteral("En el segundo modo, la Central valida temporalmente identidad opaca, orden, hora y geocerca. No "
                       "recibe nombres, salarios ni historiales. La ubicacion exacta se usa para validar y no se "
                       "conserva; el sobre cifrado se elimina al ser incorporado por este PC."),
        this));
    for (const MethodBox& box : kMethodBoxes) {
        auto* check = new WrappingCheckBox(QString::fromUtf8(box.label), this);
        m_method_boxes.push_back(check);
        form->addRow(check);
    }
    form->addRow(wrapped(
        QStringLiteral("QR online: el celular lee el codigo breve del PC, lo envia cifrado por la Central y espera "
                       "confirmacion; no muestra un QR de respuesta. QR offline: funciona sin Internet despues de la "
                       "vinculacion y si requiere que la camara del PC lea la respuesta del celular."),
        this));
    m_save_methods_button = new QPushButton(QStringLiteral("Guardar metodos por plataforma"), this);
    m_save_methods_button->setEnabled(false);
    connect(m_save_methods_button, &QPushButton::clicked, this, [this] { save_mobile_marking_methods(); });
    form->addRow(m_save_methods_button);
}

// Reads the boxes as they stand, saved or not. Position 2 is Android and 5 the iPhone PWA, and one
// tick is enough. Before the first read both are unticked, which gives false.
bool KioskPhoneGroup::offline_qr_enabled() const
{
    return m_method_boxes[2]->isChecked() || m_method_boxes[5]->isChecked();
}

bool KioskPhoneGroup::online_qr_enabled() const
{
    return m_method_boxes[1]->isChecked() || m_method_boxes[4]->isChecked();
}

// The job's call touches the service alone; the widgets are changed in the answer, which runs on
// the UI thread. Without a code the field is cleared, so its placeholder shows again.
void KioskPhoneGroup::refresh_mobile_company_code()
{
    m_context.jobs.run(
        QStringLiteral("company-code"),
        [&setup = m_context.services.kiosk_setup] { return setup.mobile_client_code(); },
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

// Takes the company text at the moment of the call, so it has to be called again after the company
// field changes.
void KioskPhoneGroup::show_client_code()
{
    m_client_code_edit->setText(pc_reference_code(m_installation_id, m_company_edit->text()));
}

// Shows a code at once from the identity known so far, then corrects it when the job answers. On
// the first call no identity is known yet, so the code shown first can differ from the final one.
void KioskPhoneGroup::refresh_client_code()
{
    show_client_code();
    m_context.jobs.run(
        QStringLiteral("installation-id"),
        [&setup = m_context.services.kiosk_setup] { return setup.installation_id(); },
        [this](const std::optional<std::string>& id) {
            // An answer without an identity also clears one read earlier, so the code falls back
            // to the company text.
            m_installation_id = id ? std::optional(QString::fromStdString(*id)) : std::nullopt;
            show_client_code();
        });
}

void KioskPhoneGroup::refresh_mobile_event_options()
{
    m_context.jobs.run(
        QStringLiteral("event-types"),
        // Reading puts the stored policy in force: a lone LUNCH_START still reaches the checks.
        [&setup = m_context.services.kiosk_setup] { return setup.read_mobile_policy().event_types; },
        [this](const domain::MobileEventTypes& types) {
            for (std::size_t i = 0; i < m_event_boxes.size(); ++i) {
                const EventPair& pair = kEventPairs[i];
                // A box is ticked only when both events of its pair are stored. With CLOCK_IN,
                // CLOCK_OUT and LUNCH_START stored the lunch box stays unticked, and a save from
                // that state stores neither lunch event.
                m_event_boxes[i]->setChecked(types.contains(pair.start) && types.contains(pair.end));
            }
            m_events_known = true;
            m_save_events_button->setEnabled(true);
        });
}

void KioskPhoneGroup::save_mobile_event_options()
{
    // The button is disabled until the first read, but this method is public and can be called
    // without it, so the check is made here as well.
    if (m_context.refuse_save_before_load(m_events_known, QStringLiteral("Opciones móviles"))) {
        return;
    }
    // Clock-in and clock-out have no box and are put in first, so they are part of each save. With
    // just the break box ticked, the set holds CLOCK_IN, CLOCK_OUT, BREAK_START and BREAK_END.
    domain::MobileEventTypes types{MobileEventType::CLOCK_IN, MobileEventType::CLOCK_OUT};
    for (std::size_t i = 0; i < m_event_boxes.size(); ++i) {
        if (m_event_boxes[i]->isChecked()) {
            types.insert(kEventPairs[i].start);
            types.insert(kEventPairs[i].end);
        }
    }
    // The set and the user id are captured by value, because the job may run after this method has
    // returned and its locals are gone.
    m_context.jobs.run(
        QStringLiteral("save-event-types"),
        [&setup = m_context.services.kiosk_setup, types, user = m_context.user_id] { setup.save_mobile_event_types(types, user); },
        [this] {
            m_context.prompts.information(m_context.page,
                                   QStringLiteral("Opciones móviles"),
                                   QStringLiteral("Las opciones se guardaron. Se aplican de inmediato en el PC y se "
                                                  "entregan a los celulares cuando se vinculan."));
        });
}

// Fills the six method boxes and the cloud mode from one stored policy. Each later refresh
// overwrites ticks that were not saved.
void KioskPhoneGroup::refresh_mobile_marking_methods()
{
    m_context.jobs.run(
        QStringLiteral("methods"),
        [&setup = m_context.services.kiosk_setup] { return setup.read_mobile_policy().methods; },
        [this](const domain::MobileMarkingMethods& stored) {
            for (std::size_t i = 0; i < m_method_boxes.size(); ++i) {
                const MethodBox& box = kMethodBoxes[i];
                m_method_boxes[i]->setChecked(stored.of(box.platform).contains(box.method));
            }
            (stored.cloud_queue_enabled ? m_cloud_on : m_cloud_off)->setChecked(true);
            // The signal goes out on the first answer only; later refreshes update the boxes
            // without it. The flag and the boxes are set before it, so a slot that asks
            // methods_known() or the QR queries sees the stored values.
            if (!m_methods_known) {
                m_methods_known = true;
                m_save_methods_button->setEnabled(true);
                Q_EMIT methods_read();
            }
        });
}

void KioskPhoneGroup::save_mobile_marking_methods()
{
    if (m_context.refuse_save_before_load(m_methods_known, QStringLiteral("Metodos moviles"))) {
        return;
    }
    // Built anew from the boxes and not from the stored policy. Ticks at positions 0 and 5 give
    // Android GEOFENCE_ONLINE and the PWA QR_OFFLINE.
    domain::MobileMarkingMethods methods;
    for (std::size_t i = 0; i < m_method_boxes.size(); ++i) {
        if (m_method_boxes[i]->isChecked()) {
            methods.of(kMethodBoxes[i].platform).insert(kMethodBoxes[i].method);
        }
    }
    // One flag covers both platforms. Since the two radio buttons exclude each other, reading the
    // "on" button is enough.
    methods.cloud_queue_enabled = m_cloud_on->isChecked();
    // Sends methods and cloud mode together; the event types have their own save and are not part
    // of this one.
    m_context.jobs.run(
        QStringLiteral("save-methods"),
        [&setup = m_context.services.kiosk_setup, methods, user = m_context.user_id] { setup.save_mobile_methods(methods, user); },
        [this] {
            m_context.prompts.information(m_context.page,
                                   QStringLiteral("Metodos moviles"),
                                   QStringLiteral("Los permisos y el modo de disponibilidad quedaron guardados. La "
                                                  "Central los recibira en la siguiente sincronizacion automatica."));
        });
}

} // namespace velmora::ui
