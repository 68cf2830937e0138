// The profiles page of the settings centre: the user profiles with their rights, and their actions.
#include "velmora/ui/settings/settings_centre_profiles_page.h"

#include <optional>
#include <utility>

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/settings/profile_editors.h"
#include "velmora/ui/settings/settings_centre_page_kit.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

// Lists the user profiles in a read-only table and runs four actions on them: create, edit, change
// password and retire. The constructor builds the widgets with the form hidden; unlock() reveals
// it and asks the loader for rows. Rows arrive in m_rows, from which refresh_profiles_table()
// refills the model, the summary and the button states. An action takes the selected row, opens a
// dialog or a question and hands the result to its callback; on success it shows a message and,
// except after a password change, loads the rows again. Replies may come after the page is gone,
// so they hold it through a QPointer.
const QString kProfilesCaption = QStringLiteral("Perfiles");

// A retired profile's row: grey text on a quiet ground of its own, since the premium profiles paint every row with
// their own colour and a grey chosen for one ground would not read on another. The pairs keep 4.5:1.
const QColor kRetiredLightGround(0xed, 0xf1, 0xf5);
const QColor kRetiredLightText(0x5f, 0x6b, 0x76);
const QColor kRetiredDarkGround(0x24, 0x34, 0x4d);
const QColor kRetiredDarkText(0x9a, 0xab, 0xc2);

/// Draws a retired profile's cells in grey (and italics, for whoever does not tell the grey apart) under every
/// visual profile; a selected row is drawn as any selected row, so it stays readable.
class InactiveRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Active and selected cells go to the style. A retired, unselected cell is painted by hand,
    // ground first and then one line of text, so a style sheet's row colours do not reach it;
    // nothing but the text is drawn, so an icon or check mark added to the model would not show on
    // such a row.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The option comes in const and without the cell's data; the copy is filled with the text,
        // font and alignment of this index.
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        if (!retired(index) || (item.state & QStyle::State_Selected) != 0) {
            style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
            return;
        }
        const bool dark = is_dark_theme_profile(widget_theme_profile(widget));
        // The view paints its cells with the same painter, so the pen and font set here must be
        // undone before the next cell.
        painter->save();
        painter->fillRect(item.rect, dark ? kRetiredDarkGround : kRetiredLightGround);
        painter->setPen(dark ? kRetiredDarkText : kRetiredLightText);
        painter->setFont(item.font);
        // The inset Qt's common style gives item text, so retired text lines up with the rows
        // around it. With a metric of 2 the margin is 3, and a cell 100 wide leaves 94 for the
        // text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect text_area = item.rect.adjusted(margin, 0, -margin, 0);
        painter->drawText(text_area,
                          static_cast<int>(item.displayAlignment),
                          QFontMetrics(item.font).elidedText(item.text, item.textElideMode, text_area.width()));
        painter->restore();
    }

protected:
    // The italics are set here rather than in paint() because the base class also measures cells
    // through this method: the columns sized to their contents then fit the slanted text. A
    // selected retired row is italic too, as paint() calls this before it chooses a branch.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (retired(index)) {
            option->font.setItalic(true);
        }
    }

private:
    // Relies on the model giving out, under Qt::UserRole, the user_data that profile_cells() sets.
    // The word must be the same in both places; an active row carries an empty string and does not
    // match.
    static bool retired(const QModelIndex& index)
    {
        return index.data(Qt::UserRole).toString() == QLatin1String("inactive");
    }
};

// Declared ahead because build() hands it to the model, while the definition stands further down.
RecordRow profile_cells(const ProfileRow& profile);

} // namespace

// Callbacks and permission definitions are copied, but the prompts are kept by reference and must
// outlive the page.
SettingsProfilesPage::SettingsProfilesPage(const std::vector<PermissionDefinition>& permission_definitions,
                                           const AppearanceDialogCallbacks& callbacks,
                                           UiPrompts& prompts,
                                           QWidget* parent)
    : QWidget(parent)
    , m_callbacks(callbacks)
    , m_prompts(prompts)
{
    // The actions call the runner without testing it, so an empty one is replaced before any of
    // them can run.
    if (!m_callbacks.run_dialog) {
        m_callbacks.run_dialog = &exec_dialog;
    }
    // A permission whose text is blank would give the profile form an entry with nothing to read,
    // so it is left out once, here, for both the create and the edit form.
    for (const PermissionDefinition& definition : permission_definitions) {
        if (!permission_text(definition.key).trimmed().isEmpty()) {
            m_permission_definitions.push_back(definition);
        }
    }
    build();
}

// The order matters: the model is set before the header modes and the selection connection, and
// the buttons exist before the closing refresh, which indexes them from 0 to 3.
void SettingsProfilesPage::build()
{
    QWidget* page = this;
    page->setObjectName(QStringLiteral("appearanceSectionPage"));
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(page);
    card->setObjectName(QStringLiteral("appearanceCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(settings_label(QStringLiteral("Perfiles y permisos"), "appearanceSectionTitle", card));
    m_notice = settings_label(
        QStringLiteral("Esta sección requiere validación. Selecciónala para ingresar contraseña."),
        "appearanceHelperText",
        card);
    layout->addWidget(m_notice);

    m_form = new QWidget(card);
    m_form->setObjectName(QStringLiteral("appearanceProfilesForm"));
    auto* form_layout = new QVBoxLayout(m_form);
    form_layout->setContentsMargins(0, 0, 0, 0);
    // The headings stand in the order in which profile_cells() pushes its cells; a new column
    // needs a change in both, and in the resize modes below.
    m_model = new ProfilesModel(
        {QStringLiteral("Usuario"), QStringLiteral("Nombre"), QStringLiteral("Permisos"), QStringLiteral("Estado")},
        profile_cells,
        [](const ProfileRow& profile) { return profile.id; },
        this);
    m_table = new QTableView(m_form);
    m_table->setObjectName(QStringLiteral("appearanceProfilesTable"));
    m_table->setModel(m_model);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not take ownership of its delegate; the table is passed as parent so that the
    // delegate is freed with it.
    m_table->setItemDelegate(new InactiveRowDelegate(m_table));
    auto* header = m_table->horizontalHeader();
    // Modes for single columns need the columns to exist, hence after setModel(). The name column
    // takes the width the other three leave.
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    m_table->setMinimumHeight(140);
    form_layout->addWidget(m_table, 1);

    auto* buttons = new QHBoxLayout();
    // The position is the button's identity: 0 create, 1 edit, 2 password, 3 retire. The handlers
    // below, refresh_profiles_buttons_state() and callers of profile_action() count on this order.
    const std::pair<const char*, const char*> actions[] = {
        {"Crear perfil", "Crear un nuevo perfil de acceso"},
        {"Editar perfil", "Editar usuario, nombre, permisos y estado"},
        {"Cambiar contraseña", "Actualizar contraseña del perfil seleccionado"},
        {"Retirar acceso", "Desactivar el perfil conservando su historial de auditoria"},
    };
    for (const auto& [text, tooltip] : actions) {
        auto* button = new QPushButton(QString::fromUtf8(text), m_form);
        button->setToolTip(QString::fromUtf8(tooltip));
        // Inside a QDialog an auto-default button can be pressed by Enter; these should run on a
        // deliberate click.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        m_buttons.push_back(button);
    }
    buttons->addStretch(1);
    form_layout->addLayout(buttons);
    m_summary = settings_label(QString(), "appearanceHelperText", m_form);
    form_layout->addWidget(m_summary);
    // Locked, it keeps its room: the centre is as wide before the unlock as after it.
    QSizePolicy kept = m_form->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    m_form->setSizePolicy(kept);
    m_form->hide();
    layout->addWidget(m_form, 1);
    page_layout->addWidget(card, 1);

    // Runs parallel to the actions above, entry by entry. The loop is bounded by m_buttons, so a
    // button added there needs its handler here.
    const std::pair<const char*, void (SettingsProfilesPage::*)()> handlers[] = {
        {"create", &SettingsProfilesPage::create_profile},
        {"edit", &SettingsProfilesPage::edit_profile},
        {"password", &SettingsProfilesPage::change_profile_password},
        {"retire", &SettingsProfilesPage::retire_profile},
    };
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        // Copied out of the local array and captured by value, since the array is gone by the time
        // a click arrives.
        const auto [name, handler] = handlers[i];
        connect(m_buttons[i], &QPushButton::clicked, this, [this, name, handler] {
            run_guarded(this, m_prompts, name, [this, handler] { (this->*handler)(); });
        });
    }
    // setModel() installs the selection model, so this connection holds for the model set above;
    // setting another model would need it made again.
    connect(m_table->selectionModel(),
            &QItemSelectionModel::selectionChanged,
            this,
            &SettingsProfilesPage::refresh_profiles_buttons_state);
    refresh_profiles_buttons_state();
}

// Each call loads the rows afresh, so a repeated unlock acts as a refresh.
void SettingsProfilesPage::unlock()
{
    m_unlocked = true;
    m_notice->hide();
    m_form->show();
    load_profiles_catalog();
}

// The rows on show stay until the reply replaces them as a whole. Without a loader the table is
// just redrawn from m_rows, which at the first unlock means no rows and zero counts.
void SettingsProfilesPage::load_profiles_catalog()
{
    if (!m_callbacks.profiles_loader) {
        refresh_profiles_table();
        return;
    }
    QPointer<SettingsProfilesPage> self(this);
    m_callbacks.profiles_loader([self](std::vector<ProfileRow> rows) {
        if (self.isNull()) {
            return;
        }
        self->m_rows = std::move(rows);
        self->refresh_profiles_table();
    });
}

namespace {

// Blanks around the role and its letter case do not count: " supervisor " matches.
bool is_supervisor(const QString& role)
{
    return role.trimmed().toUpper() == QLatin1String("SUPERVISOR");
}

// Turns a profile into its four cells, in the order of the headings in build(). Any role other
// than supervisor, an empty one included, reads "Operador".
RecordRow profile_cells(const ProfileRow& profile)
{
    RecordRow row;
    for (const QString& text :
         {profile.username,
          profile.full_name,
          is_supervisor(profile.role) ? QStringLiteral("Administrador") : QStringLiteral("Operador"),
          profile.is_active ? QStringLiteral("Activo") : QStringLiteral("Inactivo")}) {
        RecordCell cell;
        cell.text = text;
        // The mark is repeated in each cell because the delegate judges every cell by its own
        // index, without looking along the row.
        cell.user_data = profile.is_active ? QString() : QStringLiteral("inactive");
        row.push_back(cell);
    }
    return row;
}

} // namespace

// Brings the model, the summary and the buttons in line with m_rows. With five profiles, four of
// them active, and two supervisors of whom one is retired, the summary reads 5, 4 and 1.
void SettingsProfilesPage::refresh_profiles_table()
{
    int active = 0;
    int admins = 0;
    for (const ProfileRow& profile : m_rows) {
        active += profile.is_active ? 1 : 0;
        // The && binds tighter than the ?:, so this adds one only for a supervisor who is also
        // active.
        admins += profile.is_active && is_supervisor(profile.role) ? 1 : 0;
    }
    m_model->replace_rows(m_rows);
    m_table->resizeRowsToContents();
    m_summary->setText(QStringLiteral("Perfiles: %1 | Activos: %2 | Administradores activos: %3")
                                    .arg(m_rows.size())
                                    .arg(active)
                                    .arg(admins));
    // A reload can change whether the selected profile is active without any selection signal, so
    // the buttons are worked out again here.
    refresh_profiles_buttons_state();
}

// Returns a copy, as the actions keep the profile while a dialog is open and the rows may be
// replaced meanwhile. Empty when nothing is selected or the model has no profile for that row.
std::optional<ProfileRow> SettingsProfilesPage::selected_profile_row() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    const ProfileRow* profile = m_model->row_at(rows.first().row());
    return profile != nullptr ? std::optional<ProfileRow>(*profile) : std::nullopt;
}

// Selecting the row that is already selected sends no selectionChanged, hence the direct refresh.
void SettingsProfilesPage::select_profile_row(int row)
{
    m_table->selectRow(row);
    refresh_profiles_buttons_state();
}

// Creating needs no selection; editing and changing the password need one, retired profiles
// included, so a profile can still be edited after its retirement. Retiring also needs the profile
// to be active.
void SettingsProfilesPage::refresh_profiles_buttons_state()
{
    const std::optional<ProfileRow> selected = selected_profile_row();
    m_buttons[0]->setEnabled(true);
    m_buttons[1]->setEnabled(selected.has_value());
    m_buttons[2]->setEnabled(selected.has_value());
    m_buttons[3]->setEnabled(selected.has_value() && selected->is_active);
}

// The reload is started before the message, so it does not wait for the user to close it. Nothing
// here touches the page after the prompt.
void SettingsProfilesPage::after_profile_action(const QString& message, bool reload)
{
    if (reload) {
        load_profiles_catalog();
    }
    m_prompts.information(this, kProfilesCaption, message);
}

// Cancelling the form, or having no create callback, ends the action without a message. The form
// lives on the stack, so its payload is taken before this method returns.
void SettingsProfilesPage::create_profile()
{
    UserProfileFormDialog form(false, std::nullopt, m_permission_definitions, m_prompts, this, m_callbacks.run_dialog);
    if (!m_callbacks.run_dialog(form) || !m_callbacks.profile_create_callback) {
        return;
    }
    QPointer<SettingsProfilesPage> self(this);
    m_callbacks.profile_create_callback(
        form.payload(),
        [self] {
            if (!self.isNull()) {
                self->after_profile_action(QStringLiteral("Perfil creado correctamente."), true);
            }
        },
        warn_on_failure());
}

void SettingsProfilesPage::edit_profile()
{
    // The button is disabled without a selection, but the method is public and can be called
    // directly, so the check is made again.
    const std::optional<ProfileRow> selected = selected_profile_row();
    if (!selected) {
        m_prompts.information(this, kProfilesCaption, QStringLiteral("Selecciona un perfil para editar."));
        return;
    }
    UserProfileFormDialog form(true, selected, m_permission_definitions, m_prompts, this, m_callbacks.run_dialog);
    if (!m_callbacks.run_dialog(form) || !m_callbacks.profile_update_callback) {
        return;
    }
    ProfileFormPayload payload = form.payload();
    // The id comes from the row chosen before the form opened, so the update goes to that profile
    // whatever is selected by the time the form closes.
    payload.id = selected->id;
    QPointer<SettingsProfilesPage> self(this);
    m_callbacks.profile_update_callback(
        payload,
        [self] {
            if (!self.isNull()) {
                self->after_profile_action(QStringLiteral("Perfil actualizado correctamente."), true);
            }
        },
        warn_on_failure());
}

// Works like edit_profile(), but passes the id, the new password and the recovery address
// separately and does not reload the rows afterwards.
void SettingsProfilesPage::change_profile_password()
{
    const std::optional<ProfileRow> selected = selected_profile_row();
    if (!selected) {
        m_prompts.information(this, kProfilesCaption, QStringLiteral("Selecciona un perfil para cambiar contraseña."));
        return;
    }
    PasswordResetDialog dialog(selected->username, selected->recovery_configured, m_prompts, this);
    if (!m_callbacks.run_dialog(dialog) || !m_callbacks.profile_password_callback) {
        return;
    }
    QPointer<SettingsProfilesPage> self(this);
    m_callbacks.profile_password_callback(
        selected->id,
        dialog.new_password(),
        dialog.recovery_email(),
        [self] {
            if (!self.isNull()) {
                self->after_profile_action(QStringLiteral("Contraseña actualizada correctamente."), false);
            }
        },
        warn_on_failure());
}

void SettingsProfilesPage::retire_profile()
{
    const std::optional<ProfileRow> selected = selected_profile_row();
    if (!selected) {
        m_prompts.information(this, kProfilesCaption, QStringLiteral("Selecciona un perfil para retirar su acceso."));
        return;
    }
    // "No" is the default button, so pressing Enter without reading leaves the access as it is.
    const auto answer = m_prompts.question(
        this,
        QStringLiteral("Retirar acceso"),
        QStringLiteral("Se desactivara el acceso de '%1'.\nSu identidad se conservara en marcaciones y auditorias "
                       "historicas. Deseas continuar?")
            .arg(selected->username),
        QMessageBox::Yes | QMessageBox::No,
        QMessageBox::No);
    // Anything but an explicit Yes stops here. After a successful retirement the reload brings the
    // row back with its new state, and that state decides its colour and whether it can be retired
    // again.
    if (answer != QMessageBox::Yes || !m_callbacks.profile_delete_callback) {
        return;
    }
    QPointer<SettingsProfilesPage> self(this);
    m_callbacks.profile_delete_callback(
        selected->id,
        [self] {
            if (!self.isNull()) {
                self->after_profile_action(QStringLiteral("Acceso retirado correctamente."), true);
            }
        },
        warn_on_failure());
}

// Shared by the four actions. The reply may outlive the page, so it holds a QPointer instead of a
// bare this. A failure does not reload: the table keeps the rows it had.
FailureReply SettingsProfilesPage::warn_on_failure()
{
    return [self = QPointer<SettingsProfilesPage>(this)](const QString& message) {
        if (!self.isNull()) {
            self->m_prompts.warning(self, kProfilesCaption, message);
        }
    };
}

} // namespace velmora::ui
