// The profiles page of the settings centre: the user profiles with their rights, and their actions.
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
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/settings/appearance_dialog.h"
#include "velmora/ui/settings/profile_editors.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

// Builds the profiles page, a table with four action buttons, and carries out those actions. The
// form stays hidden behind a notice until the section is unlocked; unlocking also starts the first
// load. Rows arrive through a loader callback, are kept in m_profile_rows and go from there to the
// table model, the summary line and the button states. An action reads the selected row, asks the
// user through a dialog or a question, then hands the result to a callback that reports success or
// failure later. The page must be built before any other method here runs, since it creates the
// widgets they all use.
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

    // Two paths: active or selected cells go to the style as usual, while an unselected retired
    // cell is painted by hand so that its colours do not depend on the style or the theme's row
    // colours.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The option handed in is const and carries no cell text yet, so a copy is filled from the
        // index. The override below also makes its font italic, which is why a selected retired
        // row stays italic though the style draws it.
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        if (!retired(index) || (item.state & QStyle::State_Selected) != 0) {
            style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
            return;
        }
        const bool dark = is_dark_theme_profile(widget_theme_profile(widget));
        // The view uses one painter for many cells, so the pen and font set here must be undone or
        // they would leak into the cells drawn next.
        painter->save();
        // Covers the whole cell, including the alternating row colour that the view has already
        // painted beneath it.
        painter->fillRect(item.rect, dark ? kRetiredDarkGround : kRetiredLightGround);
        painter->setPen(dark ? kRetiredDarkText : kRetiredLightText);
        painter->setFont(item.font);
        // The same inset that Qt's common style gives item text, so hand-drawn text lines up with
        // its neighbours. With a metric of 2 the margin is 3, and a cell 100 pixels wide leaves 94
        // for the text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect text_area = item.rect.adjusted(margin, 0, -margin, 0);
        painter->drawText(text_area,
                          static_cast<int>(item.displayAlignment),
                          QFontMetrics(item.font).elidedText(item.text, item.textElideMode, text_area.width()));
        painter->restore();
    }

protected:
    // The base delegate also calls this when it works out size hints, so columns sized to their
    // contents are measured with the italic font that is painted.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (retired(index)) {
            option->font.setItalic(true);
        }
    }

private:
    // Looks for the same word that profile_cells writes into user_data; change both together. Any
    // other value, or none, counts as active.
    static bool retired(const QModelIndex& index)
    {
        return index.data(Qt::UserRole).toString() == QLatin1String("inactive");
    }
};

// Declared ahead because build_profiles_page hands it to the model, while its definition stands
// further down with the role check it needs.
RecordRow profile_cells(const ProfileRow& profile);

} // namespace

// Creates the widgets with the form hidden and loads no rows; that waits for
// unlock_profiles_section. The returned page is already a child of m_pages.
QWidget* AppearanceDialog::build_profiles_page()
{
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("appearanceSectionPage"));
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(page);
    card->setObjectName(QStringLiteral("appearanceCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(settings_label(QStringLiteral("Perfiles y permisos"), "appearanceSectionTitle", card));
    m_profiles_notice = settings_label(
        QStringLiteral("Esta sección requiere validación. Selecciónala para ingresar contraseña."),
        "appearanceHelperText",
        card);
    layout->addWidget(m_profiles_notice);

    m_profiles_form = new QWidget(card);
    m_profiles_form->setObjectName(QStringLiteral("appearanceProfilesForm"));
    auto* form_layout = new QVBoxLayout(m_profiles_form);
    form_layout->setContentsMargins(0, 0, 0, 0);
    // The four headers must keep the order in which profile_cells pushes its cells. The second
    // function gives the model each profile's id.
    m_profiles_model = new ProfilesModel(
        {QStringLiteral("Usuario"), QStringLiteral("Nombre"), QStringLiteral("Permisos"), QStringLiteral("Estado")},
        profile_cells,
        [](const ProfileRow& profile) { return profile.id; },
        this);
    m_profiles_table = new QTableView(m_profiles_form);
    m_profiles_table->setObjectName(QStringLiteral("appearanceProfilesTable"));
    // Setting a model gives the table a new selection model, so the selectionChanged connection
    // below must come after this line, and a later setModel would need that connection made again.
    m_profiles_table->setModel(m_profiles_model);
    m_profiles_table->setAlternatingRowColors(true);
    m_profiles_table->verticalHeader()->setVisible(false);
    m_profiles_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_profiles_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_profiles_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not take ownership of its delegate; the table as parent is what frees it.
    m_profiles_table->setItemDelegate(new InactiveRowDelegate(m_profiles_table));
    auto* header = m_profiles_table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The name column takes whatever width the other three, sized to their contents, leave over.
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    m_profiles_table->setMinimumHeight(140);
    form_layout->addWidget(m_profiles_table, 1);

    auto* buttons = new QHBoxLayout();
    // The order is fixed: the connections below and refresh_profiles_buttons_state reach the
    // buttons by index, 0 create, 1 edit, 2 password, 3 retire. m_profile_buttons must be empty
    // before the loop for those indexes to hold.
    const std::pair<const char*, const char*> actions[] = {
        {"Crear perfil", "Crear un nuevo perfil de acceso"},
        {"Editar perfil", "Editar usuario, nombre, permisos y estado"},
        {"Cambiar contraseña", "Actualizar contraseña del perfil seleccionado"},
        {"Retirar acceso", "Desactivar el perfil conservando su historial de auditoria"},
    };
    for (const auto& [text, tooltip] : actions) {
        auto* button = new QPushButton(QString::fromUtf8(text), m_profiles_form);
        button->setToolTip(QString::fromUtf8(tooltip));
        // Inside a dialog push buttons are auto-default, so Enter could otherwise trigger one of
        // these actions.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        m_profile_buttons.push_back(button);
    }
    buttons->addStretch(1);
    form_layout->addLayout(buttons);
    m_profiles_summary = settings_label(QString(), "appearanceHelperText", m_profiles_form);
    form_layout->addWidget(m_profiles_summary);
    // Locked, it keeps its room: the centre is as wide before the unlock as after it.
    QSizePolicy kept = m_profiles_form->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    m_profiles_form->setSizePolicy(kept);
    m_profiles_form->hide();
    layout->addWidget(m_profiles_form, 1);
    page_layout->addWidget(card, 1);

    connect(m_profile_buttons[0], &QPushButton::clicked, this, [this] { guarded("create", [this] { create_profile(); }); });
    connect(m_profile_buttons[1], &QPushButton::clicked, this, [this] { guarded("edit", [this] { edit_profile(); }); });
    connect(m_profile_buttons[2], &QPushButton::clicked, this, [this] {
        guarded("password", [this] { change_profile_password(); });
    });
    connect(m_profile_buttons[3], &QPushButton::clicked, this, [this] { guarded("retire", [this] { retire_profile(); }); });
    connect(m_profiles_table->selectionModel(),
            &QItemSelectionModel::selectionChanged,
            this,
            &AppearanceDialog::refresh_profiles_buttons_state);
    // Nothing is selected yet, so this leaves only the create button enabled.
    refresh_profiles_buttons_state();
    return page;
}

// Makes no check of its own: the caller must have finished the validation that the notice asks
// for.
void AppearanceDialog::unlock_profiles_section()
{
    m_profiles_notice->hide();
    m_profiles_form->show();
    load_profiles_catalog();
}

// Asks for the full list and replaces the old one when it arrives. Without a loader it just
// redraws the rows already held.
void AppearanceDialog::load_profiles_catalog()
{
    if (!m_callbacks.profiles_loader) {
        refresh_profiles_table();
        return;
    }
    // The answer may come after the dialog is gone. The QPointer turns null when the dialog is
    // destroyed, so a late answer is dropped instead of touching freed memory.
    QPointer<AppearanceDialog> self(this);
    m_callbacks.profiles_loader([self](std::vector<ProfileRow> rows) {
        if (self.isNull()) {
            return;
        }
        self->m_profile_rows = std::move(rows);
        self->refresh_profiles_table();
    });
}

namespace {

// Ignores case and outer spaces, so " supervisor " matches. Every other role is shown as
// "Operador".
bool is_supervisor(const QString& role)
{
    return role.trimmed().toUpper() == QLatin1String("SUPERVISOR");
}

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
        // The mark goes on every cell, not just the state column, because the delegate decides
        // cell by cell and the whole row has to turn grey.
        cell.user_data = profile.is_active ? QString() : QStringLiteral("inactive");
        row.push_back(cell);
    }
    return row;
}

} // namespace

// Retired supervisors count in the total only. An active supervisor, an active operator and a
// retired supervisor give "Perfiles: 3 | Activos: 2 | Administradores activos: 1".
void AppearanceDialog::refresh_profiles_table()
{
    int active = 0;
    int admins = 0;
    for (const ProfileRow& profile : m_profile_rows) {
        active += profile.is_active ? 1 : 0;
        admins += profile.is_active && is_supervisor(profile.role) ? 1 : 0;
    }
    m_profiles_model->replace_rows(m_profile_rows);
    m_profiles_table->resizeRowsToContents();
    m_profiles_summary->setText(QStringLiteral("Perfiles: %1 | Activos: %2 | Administradores activos: %3")
                                    .arg(m_profile_rows.size())
                                    .arg(active)
                                    .arg(admins));
    // Called directly because a Qt model reset clears the selection without emitting
    // selectionChanged, which would leave the buttons enabled for a row no longer selected.
    refresh_profiles_buttons_state();
}

// Returns a copy, so an action can keep using the profile while its dialog is open even if the
// list is reloaded meanwhile. No selection, or a row the model does not know, gives nullopt.
std::optional<ProfileRow> AppearanceDialog::selected_profile_row() const
{
    const QModelIndexList rows = m_profiles_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    const ProfileRow* profile = m_profiles_model->row_at(rows.first().row());
    return profile != nullptr ? std::optional<ProfileRow>(*profile) : std::nullopt;
}

// The explicit refresh covers the case where the row was already selected and no selection signal
// follows.
void AppearanceDialog::select_profile_row(int row)
{
    m_profiles_table->selectRow(row);
    refresh_profiles_buttons_state();
}

void AppearanceDialog::refresh_profiles_buttons_state()
{
    const std::optional<ProfileRow> selected = selected_profile_row();
    m_profile_buttons[0]->setEnabled(true);
    m_profile_buttons[1]->setEnabled(selected.has_value());
    m_profile_buttons[2]->setEnabled(selected.has_value());
    // Retiring needs a profile that is still active; a retired one can still be edited or given a
    // new password.
    m_profile_buttons[3]->setEnabled(selected.has_value() && selected->is_active);
}

// Shared end of the successful actions. The reload is requested before the message is shown, so it
// does not wait for the user to close it.
void AppearanceDialog::after_profile_action(const QString& message, bool reload)
{
    if (reload) {
        load_profiles_catalog();
    }
    m_prompts->information(this, kProfilesCaption, message);
}

void AppearanceDialog::create_profile()
{
    UserProfileFormDialog form(false, std::nullopt, m_permission_definitions, *m_prompts, this, m_callbacks.run_dialog);
    // The form lives on the stack, so its payload is read before this method returns, and the
    // callbacks below capture only the guarded dialog pointer, never the form.
    if (!m_callbacks.run_dialog(form) || !m_callbacks.profile_create_callback) {
        return;
    }
    QPointer<AppearanceDialog> self(this);
    m_callbacks.profile_create_callback(
        form.payload(),
        [self] {
            if (!self.isNull()) {
                self->after_profile_action(QStringLiteral("Perfil creado correctamente."), true);
            }
        },
        [self](const QString& message) {
            // On failure the table is left as it was: only the message is shown, with no reload.
            if (!self.isNull()) {
                self->m_prompts->warning(self, kProfilesCaption, message);
            }
        });
}

void AppearanceDialog::edit_profile()
{
    const std::optional<ProfileRow> selected = selected_profile_row();
    // The button is disabled without a selection, but the selection is read again when the action
    // runs, so an empty one is still handled here.
    if (!selected) {
        m_prompts->information(this, kProfilesCaption, QStringLiteral("Selecciona un perfil para editar."));
        return;
    }
    UserProfileFormDialog form(true, selected, m_permission_definitions, *m_prompts, this, m_callbacks.run_dialog);
    if (!m_callbacks.run_dialog(form) || !m_callbacks.profile_update_callback) {
        return;
    }
    ProfileFormPayload payload = form.payload();
    // The id comes from the row copied before the form opened, so the update goes to that profile
    // whatever is selected by now.
    payload.id = selected->id;
    QPointer<AppearanceDialog> self(this);
    m_callbacks.profile_update_callback(
        payload,
        [self] {
            if (!self.isNull()) {
                self->after_profile_action(QStringLiteral("Perfil actualizado correctamente."), true);
            }
        },
        [self](const QString& message) {
            if (!self.isNull()) {
                self->m_prompts->warning(self, kProfilesCaption, message);
            }
        });
}

// Works on the selected profile and passes on its id, the new password and the recovery address
// from the dialog. Success shows a message without reloading the table, unlike the other three
// actions.
void AppearanceDialog::change_profile_password()
{
    const std::optional<ProfileRow> selected = selected_profile_row();
    if (!selected) {
        m_prompts->information(this, kProfilesCaption, QStringLiteral("Selecciona un perfil para cambiar contraseña."));
        return;
    }
    PasswordResetDialog dialog(selected->username, selected->recovery_configured, *m_prompts, this);
    if (!m_callbacks.run_dialog(dialog) || !m_callbacks.profile_password_callback) {
        return;
    }
    QPointer<AppearanceDialog> self(this);
    m_callbacks.profile_password_callback(
        selected->id,
        dialog.new_password(),
        dialog.recovery_email(),
        [self] {
            if (!self.isNull()) {
                self->after_profile_action(QStringLiteral("Contraseña actualizada correctamente."), false);
            }
        },
        [self](const QString& message) {
            if (!self.isNull()) {
                self->m_prompts->warning(self, kProfilesCaption, message);
            }
        });
}

// Asks for confirmation instead of opening a form, then passes on just the id. On success the
// reload brings the row back in its new state and refreshes the counts.
void AppearanceDialog::retire_profile()
{
    const std::optional<ProfileRow> selected = selected_profile_row();
    if (!selected) {
        m_prompts->information(this, kProfilesCaption, QStringLiteral("Selecciona un perfil para retirar su acceso."));
        return;
    }
    const auto answer = m_prompts->question(
        this,
        QStringLiteral("Retirar acceso"),
        QStringLiteral("Se desactivara el acceso de '%1'.\nSu identidad se conservara en marcaciones y auditorias "
                       "historicas. Deseas continuar?")
            .arg(selected->username),
        QMessageBox::Yes | QMessageBox::No,
        QMessageBox::No);
    if (answer != QMessageBox::Yes || !m_callbacks.profile_delete_callback) {
        return;
    }
    QPointer<AppearanceDialog> self(this);
    m_callbacks.profile_delete_callback(
        selected->id,
        [self] {
            if (!self.isNull()) {
                self->after_profile_action(QStringLiteral("Acceso retirado correctamente."), true);
            }
        },
        [self](const QString& message) {
            if (!self.isNull()) {
                self->m_prompts->warning(self, kProfilesCaption, message);
            }
        });
}

} // namespace velmora::ui
