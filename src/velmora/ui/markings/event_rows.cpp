/*
 * Turns marking records into what the markings table shows: the headers, one row of display cells
 * per record, and the test that decides whether a record matches the search text. Each data cell
 * pairs its visible text with a separate sort value, so ordering does not depend on formatting.
 * The row builder and the filter read the same record independently, sharing the helpers for
 * optional and time text.
 */
#include "velmora/ui/markings/event_rows.h"

#include <QDateTime>
#include <QStyle>

#include "velmora/domain/date_time.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/common/search_text.h"

namespace velmora::ui {

namespace {

QString text_of(const std::optional<std::string>& value)
{
    // A missing value and an empty one become the same empty string, so the fallbacks in the
    // callers apply to both.
    return QString::fromStdString(value.value_or(std::string()));
}

QString time_text(const domain::LocalDateTime& value)
{
    return QString::fromStdString(domain::format_date(value.date) + " " + domain::format_time(domain::time_of(value)));
}

QDateTime sortable_time(const domain::LocalDateTime& value)
{
    // QTime holds milliseconds, so the microseconds are divided down: 250999 becomes 250. Markings
    // within the same millisecond compare as equal.
    return QDateTime(QDate(value.date.year, value.date.month, value.date.day),
                     QTime(value.hour, value.minute, value.second, value.microsecond / 1000));
}

QString employee_text(const application::MarkingListRow& row)
{
    QString name = text_of(row.employee_name);
    // Name and code fall back separately. Employee id 7 with neither gets the name "Empleado 7"
    // and the code "7".
    if (name.isEmpty()) {
        name = QStringLiteral("Empleado %1").arg(row.employee_id);
    }
    QString code = text_of(row.employee_code);
    if (code.isEmpty()) {
        code = QString::number(row.employee_id);
    }
    return name + QLatin1Char('(') + code + QLatin1Char(')');
}

QString registered_by_text(const application::MarkingListRow& row, const EventRowContext& context)
{
    // The stored name wins. Without one, a marking with no registrar gives an empty text, one
    // registered by the current user gets that user's full name from the context, and any other
    // shows the bare id.
    const QString name = text_of(row.registered_by_name);
    if (!name.isEmpty()) {
        return name;
    }
    if (!row.registered_by) {
        return {};
    }
    if (context.user_id && *row.registered_by == *context.user_id) {
        return context.user_full_name;
    }
    return QString::number(*row.registered_by);
}

RecordCell text_cell(const QString& text, QVariant sort_value)
{
    RecordCell cell;
    cell.text = text;
    cell.sort_value = std::move(sort_value);
    cell.tooltip = plain_text_tooltip(text);
    return cell;
}

QString folded(const QString& text)
{
    return text.toCaseFolded();
}

} // namespace

QStringList event_table_headers()
{
    // The order must match the cells built in event_table_row: seven data cells, then the action
    // cell.
    return {QStringLiteral("ID"),
            QStringLiteral("Empleado"),
            QStringLiteral("Fecha/hora"),
            QStringLiteral("Tipo"),
            QStringLiteral("Metodo"),
            QStringLiteral("Observacion"),
            QStringLiteral("Registrado por"),
            QStringLiteral("Accion")};
}

RecordRow event_table_row(const application::MarkingListRow& row, const EventRowContext& context)
{
    const QString employee = employee_text(row);
    const QString type = QString::fromStdString(row.event_type);
    const QString method = QString::fromStdString(row.method);
    const QString reason = QString::fromStdString(row.adjustment_reason);
    QString observation = QString::fromStdString(row.observation);
    // For a voided marking the column shows the voiding, with its reason if there is one, in place
    // of the record's own observation.
    if (row.is_voided) {
        observation = reason.isEmpty() ? QStringLiteral("ANULADA") : QStringLiteral("ANULADA · %1").arg(reason);
    }
    const QString registered_by = registered_by_text(row, context);

    // The id sorts as a number, so 9 comes before 10, and the time as a date-time. The other
    // columns sort by case-folded text, which keeps upper and lower case together.
    RecordRow cells{text_cell(QString::number(row.id), QVariant::fromValue<qlonglong>(row.id)),
                    text_cell(employee, folded(employee)),
                    text_cell(time_text(row.event_time), sortable_time(row.event_time)),
                    text_cell(type, folded(type)),
                    text_cell(method, folded(method)),
                    text_cell(observation, folded(observation)),
                    text_cell(registered_by, folded(registered_by))};
    if (row.is_voided) {
        const QString tooltip = reason.isEmpty()
                                    ? QString()
                                    : plain_text_tooltip(QStringLiteral("Marcación anulada. Motivo: %1").arg(reason));
        // Runs before the action cell is added, so that cell keeps its own look. Without a reason,
        // the cells keep the tooltips of their own text.
        for (RecordCell& cell : cells) {
            cell.foreground = kVoidedMarkingColour;
            if (!tooltip.isEmpty()) {
                cell.tooltip = tooltip;
            }
        }
    }

    RecordCell action;
    action.alignment = Qt::AlignCenter;
    // The action is added to every row; this flag only carries whether it applies, which takes the
    // edit right and a marking not yet voided.
    const bool voidable = context.can_edit && !row.is_voided;
    action.actions.append(TableAction{action_kind(EventAction::RequestVoid),
                                      QStringLiteral("trash"),
                                      QStringLiteral("Solicitar anulación de la marcación #%1").arg(row.id),
                                      QStyle::SP_TrashIcon,
                                      voidable,
                                      voidable});
    cells.push_back(std::move(action));
    return cells;
}

bool event_passes_filter(const application::MarkingListRow& row, const QString& filter)
{
    // The search covers the record's stored fields, not the finished cells: the original
    // observation of a voided marking is still searched, and the registrar's id is included even
    // when a name is shown. The time is matched in the form the table displays.
    return query_matches_text(filter,
                              QStringList{text_of(row.employee_name),
                                          text_of(row.employee_code),
                                          QString::fromStdString(row.event_type),
                                          QString::fromStdString(row.method),
                                          QString::fromStdString(row.observation),
                                          time_text(row.event_time),
                                          text_of(row.registered_by_name),
                                          row.registered_by ? QString::number(*row.registered_by) : QString()});
}

} // namespace velmora::ui
