/*
 * Assembles the modal employee form from four sections and decides when it may be accepted. The
 * constructor builds the rows, applies the initial values, lays a draft over them and only then
 * settles the dependent states. Saving resolves the code first, at once in edit mode or through a
 * possibly delayed look-up in create mode, and then continue_validation checks the sections and
 * accepts. After that get_payload gathers the result from the same widgets, so it has to be called
 * while the dialog still exists.
 */
#include "velmora/ui/employees/employee_dialog.h"

#include <stdexcept>
#include <utility>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "velmora/application/app_clock.h"
#include "velmora/application/session_state.h"
#include "velmora/support/clock.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/employees/employee_form_values.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

QString from_std(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

EmployeeDialog::EmployeeDialog(EmployeeDialogInput input,
                               application::ApplicationSessionState* session_state,
                               UiPrompts& prompts,
                               EmployeeDialogOptions options,
                               QWidget* parent)
    : QDialog(parent)
    , m_employee(std::move(input.employee))
    , m_session_state(session_state)
    , m_prompts(prompts)
    , m_options(options)
{
    // Checked before any widget is built, since apply_initial_values and continue_validation use
    // the pointer without a test.
    if (m_session_state == nullptr) {
        throw std::invalid_argument("EmployeeDialog requiere el estado de sesión de la aplicación");
    }
    setObjectName(QStringLiteral("employeeDialog"));
    setModal(true);
    setWindowTitle(create_mode() ? QStringLiteral("Crear empleado") : QStringLiteral("Editar empleado"));

    // The order matters: the sections must exist before values are set, and the draft must come
    // after the initial values to win over them. Settling and the document state come last, when
    // no more values will be written.
    build_form(input);
    apply_initial_values();
    if (input.draft) {
        apply_draft(*input.draft);
    }
    m_schedule->settle(input.draft);
    m_identity->refresh_document_state();
    enable_dialog_responsive_layout(this, qobject_cast<QVBoxLayout*>(layout()), {1, QSize(430, 320)});
}

EmployeeDialog::~EmployeeDialog() = default;

void EmployeeDialog::build_form(EmployeeDialogInput& input)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 10, 12, 10);
    root->setSpacing(10);
    auto* form = new QFormLayout();
    form->setSpacing(8);

    m_codes = new EmployeeCodeSection(create_mode(), std::move(input.next_code_resolver), input.saved_prefixes, this);
    m_codes->add_rows(form);

    m_identity = new EmployeeIdentityFields(this);
    m_identity->add_rows(form);

    m_photo = new EmployeePhotoPanel(m_prompts, m_options.task_runner, this, m_options.employees);
    form->addRow(QStringLiteral("Foto:"), m_photo->row());

    m_schedule = new EmployeeScheduleSection(std::move(input.schedules), std::move(input.current_assignment), this);
    m_schedule->add_rows(form);
    root->addLayout(form);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("dialogCancelButton"));
    // Push buttons in a QDialog are auto-default, so Enter on a focused Cancel would press it;
    // with this off, Enter goes to the default button, Guardar.
    cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Guardar"), this);
    m_save->setObjectName(QStringLiteral("dialogSaveButton"));
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    root->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { validate_and_accept(); });
    resize(560, 620);
}

domain::LocalDate EmployeeDialog::today() const
{
    return m_options.clock != nullptr ? m_options.clock->local_now().date : application::app_today();
}

void EmployeeDialog::apply_initial_values()
{
    QDate remembered = to_qdate(today());
    // The start date of the last accepted dialog takes the place of today as the suggested date;
    // the real today is passed to the section separately.
    if (const auto date = m_session_state->recall_ui_date(kEmployeeDialogMemoryKey)) {
        remembered = to_qdate(*date);
    }
    m_schedule->apply_initial(m_employee, remembered, to_qdate(today()));

    if (create_mode()) {
        m_identity->apply_initial(std::nullopt);
        m_codes->apply_initial(QString());
        // Asked for explicitly because apply_initial triggers a look-up only if it changes the
        // combo's text. A second request does no harm: it outdates the first.
        m_codes->refresh_preview();
        return;
    }
    m_codes->apply_initial(from_std(m_employee->employee_id));
    m_identity->apply_initial(m_employee);
    show_photo(from_std(m_employee->photo_data));
}

void EmployeeDialog::apply_draft(const EmployeePayload& draft)
{
    m_codes->apply_draft(draft);
    m_identity->apply_draft(draft);
    show_photo(from_std(draft.photo_data));
    m_schedule->apply_draft(draft);
    // The draft's code came from the refused attempt, so on creation a new look-up replaces it.
    if (create_mode()) {
        m_codes->refresh_preview();
    }
}

void EmployeeDialog::validate_and_accept()
{
    // Stops a second save while the look-up for the first is unanswered.
    if (m_validating) {
        return;
    }
    if (!create_mode()) {
        continue_validation(normalize_code_text(m_codes->code_edit()->text()));
        return;
    }
    // On creation the previewed code is not used for saving; the code is looked up anew from the
    // prefix.
    const QString prefix = m_codes->selected_prefix();
    if (prefix.isEmpty()) {
        m_prompts.warning(this, QStringLiteral("Validacion"), QStringLiteral("El prefijo de codigo es obligatorio"));
        return;
    }
    // Both must be set before the call. resolve_code may answer before it returns, and the
    // callback undoes them; set afterwards, they would leave Guardar disabled for good.
    m_validating = true;
    m_save->setEnabled(false);
    m_codes->resolve_code(prefix, [this](NextCodeAnswer answer) {
        m_validating = false;
        m_save->setEnabled(true);
        // Unlike the preview, saving has no "-001" fallback for a refusal: its text is shown and
        // the dialog stays open.
        if (!answer.code) {
            m_prompts.warning(this, QStringLiteral("Validacion"), answer.error);
            return;
        }
        const QString code = normalize_code_text(from_std(*answer.code));
        m_codes->write_code(code);
        continue_validation(code);
    });
}

void EmployeeDialog::continue_validation(const QString& code)
{
    const auto refuse = [this](const QString& text) {
        m_prompts.warning(this, QStringLiteral("Validacion"), text);
    };
    if (code.isEmpty()) {
        refuse(QStringLiteral("El codigo interno es obligatorio"));
        return;
    }
    m_codes->write_code(code);
    // The first refusal ends the check, so the user sees one message at a time: code, then
    // identity, then schedule.
    if (const std::optional<QString> refusal = m_identity->validate()) {
        refuse(*refusal);
        return;
    }
    if (const std::optional<QString> refusal = m_schedule->refusal()) {
        refuse(*refusal);
        return;
    }
    // Reached only when every check has passed, so a refused attempt leaves the remembered date
    // alone. The next dialog picks it up in apply_initial_values.
    m_session_state->remember_ui_value(kEmployeeDialogMemoryKey, to_local_date(m_schedule->start_date()));
    accept();
}

EmployeePayload EmployeeDialog::get_payload() const
{
    EmployeePayload payload;
    m_codes->fill(payload);
    m_identity->fill(payload);
    payload.photo_data = m_photo->photo().toStdString();
    m_schedule->fill(payload, today());
    return payload;
}

void EmployeeDialog::done(int result)
{
    // Any end of the dialog drops a photo read still running; its result is never applied.
    m_photo->shutdown();
    // Both accept and reject end here. The base call emits finished and accepted or rejected, so
    // the photo is shut down before their handlers run.
    QDialog::done(result);
}

} // namespace velmora::ui
