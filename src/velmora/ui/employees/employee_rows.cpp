/*
 * Turns an employee directory row into the cells of the employees table, names its columns and
 * decides which rows a search keeps. The eight text cells come first and the cell with the buttons
 * last, in the order of the headers, so a column added to one list needs its partner at the same
 * position in the other. Nothing is stored; each call works from its arguments alone.
 */
#include "velmora/ui/employees/employee_rows.h"

#include <QColor>

#include "velmora/ui/common/search_text.h"

namespace velmora::ui {

namespace {

QString from_std(const std::string& text)
{
    return QString::fromStdString(text);
}

// Profiles whose inactive rows take the dark colour pair. The comparison is exact, so the key must
// come lower-cased; an unknown key gets the light pair.
bool dark_inactive_profile(const QString& profile)
{
    return profile == QStringLiteral("premium_mid") || profile == QStringLiteral("premium_dark") ||
           profile == QStringLiteral("vantorel_dark");
}

} // namespace

QStringList employee_table_headers()
{
    return {QStringLiteral("ID"),
            QStringLiteral("Código"),
            QStringLiteral("Nombre"),
            QStringLiteral("Documento"),
            QStringLiteral("Cargo"),
            QStringLiteral("Horario actual"),
            QStringLiteral("Vigencia contrato"),
            QStringLiteral("Estado"),
            QStringLiteral("Acción")};
}

RecordRow employee_table_row(const application::EmployeeDirectoryRow& row, const EmployeeRowContext& context)
{
    const application::EmployeeRecord& employee = row.employee;
    const QString type = from_std(employee.document_type).toUpper();
    // The type goes before the number: "cc" and "123" give "CC 123". An empty type leaves the
    // number alone, without a leading space.
    const QString document =
        type.isEmpty() ? from_std(employee.document_id) : type + QLatin1Char(' ') + from_std(employee.document_id);
    const QStringList texts = {QString::number(employee.id),
                               from_std(employee.employee_id),
                               from_std(employee.full_name),
                               document,
                               from_std(employee.position),
                               from_std(row.current_schedule_name),
                               from_std(row.current_schedule_validity),
                               employee.is_active ? QStringLiteral("Activo") : QStringLiteral("Inactivo")};
    RecordRow cells;
    for (const QString& text : texts) {
        RecordCell cell;
        cell.text = text;
        // Cells of an active employee keep their default colours. The actions cell is added after
        // this loop and is not tinted.
        if (!employee.is_active) {
            const bool dark = dark_inactive_profile(context.theme_profile);
            cell.background = QColor(dark ? "#24344d" : "#edf1f5");
            cell.foreground = QColor(dark ? "#9aabc2" : "#7a858f");
        }
        cells.push_back(std::move(cell));
    }
    // Gives the ID column a number to sort by; as text, "10" would come before "9".
    cells[0].sort_value = QVariant::fromValue<qlonglong>(employee.id);

    RecordCell action;
    action.alignment = Qt::AlignCenter;
    const bool edit = context.can_edit;
    // The calendar is the one action with both closing flags true whatever `can_edit` says.
    action.actions.append(TableAction{action_kind(EmployeeAction::Calendar),
                                      QStringLiteral("calendar"),
                                      QStringLiteral("Ver asistencia mensual"),
                                      QStyle::SP_FileDialogContentsView,
                                      true,
                                      true});
    action.actions.append(TableAction{action_kind(EmployeeAction::Leave),
                                      QStringLiteral("warning"),
                                      QStringLiteral("Registrar incapacidad o permiso"),
                                      QStyle::SP_MessageBoxWarning,
                                      edit,
                                      edit});
    // The two flags differ only here: the first also needs an active employee, the second
    // `mobile_available`. With editing on and mobile available, an inactive employee gives false
    // and true.
    action.actions.append(TableAction{action_kind(EmployeeAction::Mobile),
                                      QStringLiteral("key"),
                                      QStringLiteral("Crear o revocar código de activación móvil"),
                                      QStyle::SP_DialogOkButton,
                                      edit && employee.is_active,
                                      edit && context.mobile_available});
    // The icon shows the present state and the tooltip what a click would do: an active employee
    // gets `toggle_on` with "Desactivar empleado".
    action.actions.append(
        TableAction{action_kind(EmployeeAction::Toggle),
                    employee.is_active ? QStringLiteral("toggle_on") : QStringLiteral("toggle_off"),
                    employee.is_active ? QStringLiteral("Desactivar empleado") : QStringLiteral("Activar empleado"),
                    QStyle::SP_BrowserReload,
                    edit,
                    edit});
    action.actions.append(TableAction{action_kind(EmployeeAction::Delete),
                                      QStringLiteral("trash"),
                                      QStringLiteral("Eliminar empleado"),
                                      QStyle::SP_TrashIcon,
                                      edit,
                                      edit});
    cells.push_back(std::move(action));
    return cells;
}

// Searches the record's fields, not the cells: the numeric ID, the validity and the status are
// left out, and the document type and number are separate entries.
bool employee_matches_search(const application::EmployeeDirectoryRow& row, const QString& search)
{
    const application::EmployeeRecord& employee = row.employee;
    return query_matches_text(search,
                              QStringList{from_std(employee.full_name),
                                          from_std(employee.employee_id),
                                          from_std(employee.document_id),
                                          from_std(employee.document_type),
                                          from_std(employee.position),
                                          from_std(row.current_schedule_name)});
}

} // namespace velmora::ui
