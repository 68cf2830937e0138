// The selected employee's markings beside the detail table, the latest markings and the active-employee avatars.
#include <QLabel>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include "velmora/domain/date_time.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/dashboard/dashboard_layout_math.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/dashboard/dashboard_text.h"
#include "velmora/ui/theme/icon_contrast.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

QString text_of(const std::string& value)
{
    return QString::fromStdString(value);
}

QIcon recent_marking_icon(const QTableView* table, const dashboard_text::MarkingType& type)
{
    // The icon files are drawn in a dark ink; the card may be dark. The marking's own colour, made to read on the
    // card, ties the icon to its label.
    const QIcon icon = get_icon(type.icon, table, QStyle::SP_ArrowRight);
    const QWidget* viewport = table->viewport();
    const QColor ground =
        painted_ground(viewport).value_or(table->palette().color(QPalette::Active, QPalette::Base));
    const QColor colour = readable_icon_colour(ground, {type.colour});
    return tint_icon(icon, QIcon(), colour, table->iconSize().width()).value_or(icon);
}

} // namespace

std::optional<MarkingsRequest> DashboardTab::selected_markings_request() const
{
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid() || current.row() >= static_cast<int>(m_displayed_rows.size())) {
        return std::nullopt;
    }
    const application::DashboardEmployeeHours& entry = displayed_row(static_cast<std::size_t>(current.row()));
    const std::optional<domain::LocalDate> work_date = domain::parse_date(entry.work_date);
    if (!work_date) {
        return std::nullopt;
    }
    return MarkingsRequest{entry.employee_id,
                           *work_date,
                           dashboard_text::employee_label(text_of(entry.employee), text_of(entry.employee_code)),
                           text_of(entry.work_date),
                           m_detail_model->identity_at(current.row())};
}

void DashboardTab::show_selected_employee_markings()
{
    m_markings_panel->load_selected();
}

void DashboardTab::on_detail_selection_changed()
{
    const bool has_current = m_table->currentIndex().isValid();
    m_markings_toggle->setEnabled(has_current);
    if (!has_current) {
        m_markings_panel->clear();
        set_markings_panel_expanded(false);
        sync_markings_toggle_state();
        return;
    }
    if (m_suspend_markings_auto_expand) {
        return;
    }
    if (m_vantorel_mode) {
        if (m_markings_expanded) {
            show_selected_employee_markings();
        }
        return;
    }
    if (!m_markings_expanded) {
        set_markings_panel_expanded(true);
        sync_markings_toggle_state();
    }
    show_selected_employee_markings();
}

void DashboardTab::toggle_selected_employee_detail()
{
    if (!m_table->currentIndex().isValid()) {
        return;
    }
    set_markings_panel_expanded(!m_markings_expanded);
    sync_markings_toggle_state();
    if (m_markings_expanded) {
        show_selected_employee_markings();
    }
}

void DashboardTab::apply_recent_markings(const std::vector<application::DashboardRecentMarking>& markings)
{
    std::vector<DashboardRow> rows;
    std::vector<QVariant> identities;
    const std::size_t count = std::min<std::size_t>(markings.size(), 6);
    for (std::size_t i = 0; i < count; ++i) {
        const application::DashboardRecentMarking& marking = markings[i];
        const QString time = dashboard_text::marking_clock_text(text_of(marking.event_time));
        const dashboard_text::MarkingType type = dashboard_text::marking_type(text_of(marking.event_type));
        DashboardRow row(4);
        row[0].foreground = type.colour;
        row[1].text = time;
        if (marking.id) {
            row[1].user_data = static_cast<qlonglong>(*marking.id);
        }
        row[2].text = marking.employee_name.empty() ? QStringLiteral("Empleado") : text_of(marking.employee_name);
        row[2].tooltip = plain_text_tooltip(row[2].text);
        row[2].icon = QIcon(employee_avatar(
            {marking.employee_id, text_of(marking.employee_photo_data), text_of(marking.employee_name)},
            kRecentAvatarPictureSize));
        row[3].text = type.recent_label;
        row[3].icon = recent_marking_icon(m_recent_table, type);
        row[3].foreground = type.colour;
        rows.push_back(std::move(row));
        identities.push_back(marking.id ? QVariant(static_cast<qlonglong>(*marking.id))
                                        : QVariant(QVariantList{time, text_of(marking.event_type).toUpper()}));
    }
    m_recent_model->replace_rows(std::move(rows), std::move(identities));
}

void DashboardTab::apply_active_employee_avatars(const std::vector<application::DashboardEmployeeHours>& employees)
{
    // Only the shown avatars take their photo and name: a large day has hundreds of photos working at once.
    std::vector<AvatarSubject> shown;
    std::size_t working = 0;
    for (const application::DashboardEmployeeHours& entry : employees) {
        if (!entry.is_currently_working) {
            continue;
        }
        if (shown.size() < m_avatar_stack->maximum_visible()) {
            shown.push_back({entry.employee_id, text_of(entry.employee_photo_data), text_of(entry.employee)});
        }
        ++working;
    }
    m_avatar_stack->update_rows(
        shown,
        working,
        [this](const AvatarSubject& subject, int size) { return employee_avatar(subject, size); },
        [this](const QPixmap& picture) { return m_avatars.shows_photo(picture); });
}

void DashboardTab::open_recent_marking(int row)
{
    if (row < 0 || row >= m_recent_model->rowCount() || !m_options.on_open_event_requested) {
        return;
    }
    bool ok = false;
    const qlonglong id = m_recent_model->data(m_recent_model->index(row, 1), Qt::UserRole).toLongLong(&ok);
    if (ok) {
        m_options.on_open_event_requested(id);
    }
}

void DashboardTab::sync_markings_toggle_state()
{
    const QSignalBlocker blocker(m_markings_toggle);
    m_markings_toggle->setChecked(m_markings_expanded);
    set_palette_icon(m_markings_toggle,
                     m_markings_expanded ? QStringLiteral("chevron_down") : QStringLiteral("chevron_right"),
                     m_markings_expanded ? QStyle::SP_ArrowDown : QStyle::SP_ArrowRight,
                     16);
    m_markings_toggle->setText(m_markings_expanded ? QStringLiteral("Ocultar marcaciones")
                                                   : QStringLiteral("Mostrar marcaciones"));
}

void DashboardTab::toggle_markings_panel(bool checked)
{
    if (checked && !m_table->currentIndex().isValid()) {
        const QSignalBlocker blocker(m_markings_toggle);
        m_markings_toggle->setChecked(false);
        sync_markings_toggle_state();
        return;
    }
    set_markings_panel_expanded(checked);
    sync_markings_toggle_state();
    if (checked) {
        show_selected_employee_markings();
    }
}

void DashboardTab::set_markings_panel_expanded(bool expanded)
{
    const QList<int> sizes = m_bottom_splitter->sizes();
    int total = 0;
    for (int size : sizes) {
        total += size;
    }
    if (sizes.isEmpty() || total <= 0) {
        total = std::max(m_bottom_splitter->width(), 1);
    }
    m_suppress_bottom_events = true;
    if (expanded) {
        m_markings_panel->show();
        const int right = dashboard_layout::preferred_markings_panel_width(
            total, m_markings_panel->content_width_hint(), m_zoom_percent, is_tight_layout());
        const int left = std::max(total - right, 280);
        m_markings_expanded = true;
        m_bottom_splitter->setSizes({left, right});
    } else {
        m_markings_expanded = false;
        m_bottom_splitter->setSizes({total, 0});
        m_markings_panel->hide();
    }
    m_suppress_bottom_events = false;
    // The toggle always names what a click would do, whoever opened or closed the card.
    sync_markings_toggle_state();
}

void DashboardTab::on_bottom_splitter_moved()
{
    const QList<int> sizes = m_bottom_splitter->sizes();
    if (m_suppress_bottom_events || sizes.size() < 2) {
        return;
    }
    if (sizes[1] > 120) {
        if (!m_markings_expanded) {
            m_markings_expanded = true;
            sync_markings_toggle_state();
        }
        if (m_markings_panel->model()->rowCount() > 0) {
            m_markings_panel->resize_columns();
        }
    } else if (m_markings_expanded) {
        m_markings_expanded = false;
        m_markings_panel->hide();
        sync_markings_toggle_state();
    }
    update_scroll_capacity_for_zoom();
}

void DashboardTab::refit_bottom_splitter_for_content()
{
    if (!m_markings_expanded || !m_markings_panel->isVisibleTo(this)) {
        return;
    }
    const QList<int> sizes = m_bottom_splitter->sizes();
    int total = 0;
    for (int size : sizes) {
        total += size;
    }
    if (total <= 0) {
        total = std::max(m_bottom_splitter->width(), 1);
    }
    const int right = dashboard_layout::preferred_markings_panel_width(
        total, m_markings_panel->content_width_hint(), m_zoom_percent, is_tight_layout());
    const int left = std::max(total - right, 280);
    m_suppress_bottom_events = true;
    m_bottom_splitter->setSizes({left, right});
    m_suppress_bottom_events = false;
    update_scroll_capacity_for_zoom();
}

} // namespace velmora::ui
