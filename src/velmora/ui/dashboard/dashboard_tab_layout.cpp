// The dashboard's layout: zoom, the two layouts by visual profile, the KPI grid and its card heights, and the heights
// the panels aim at (the vertical room itself is shared out in dashboard_tab_splitters.cpp). Resizing, zoom and
// layout switches only ask for one deferred layout pass.
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_layout_math.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

constexpr int kLargest = QWIDGETSIZE_MAX;

void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

void DashboardTab::apply_zoom_layout(int zoom_percent)
{
    apply_zoom_value(zoom_percent);
}

void DashboardTab::apply_zoom_value(double zoom_percent)
{
    const int zoom = dashboard_layout::normalize_zoom(zoom_percent);
    const bool changed = zoom != m_zoom_percent;
    m_zoom_percent = zoom;
    if (changed) {
        int margins = 12;
        int spacing = 12;
        int header_spacing = 8;
        int floor = 100;
        if (zoom >= 150) {
            margins = spacing = 8;
            header_spacing = 6;
            floor = 84;
        } else if (zoom >= 130) {
            margins = spacing = 10;
            header_spacing = 7;
            floor = 90;
        }
        m_root_layout->setContentsMargins(margins, margins, margins, margins);
        m_root_layout->setSpacing(spacing);
        m_filters_layout->setSpacing(header_spacing);
        m_cards_layout->setHorizontalSpacing(spacing);
        m_cards_layout->setVerticalSpacing(spacing);
        fit_metric_cards_to_content(floor);
        m_bottom_splitter->setMinimumHeight(bottom_panel_min_height());
        m_alerts_min_collapsed = dashboard_layout::scale_for_zoom(74, 0.2, 74, zoom);
        m_alerts_min_expanded = dashboard_layout::scale_for_zoom(110, 0.22, 110, zoom);
        m_alerts_panel_min_height = m_alerts_panel->body_collapsed() ? m_alerts_min_collapsed : m_alerts_min_expanded;
        m_alerts_panel->setMinimumHeight(m_alerts_panel_min_height);
        m_content_user_tuned = false;
        m_content_autofit_done = false;
        m_force_next_autofit = true;
        const int row_height = detail_row_height();
        m_table->verticalHeader()->setDefaultSectionSize(row_height);
        m_table->verticalHeader()->setMinimumSectionSize(std::max(44, row_height - 8));
        for (int row = 0; row < m_detail_model->rowCount(); ++row) {
            m_table->setRowHeight(row, row_height);
        }
        m_markings_panel->set_row_height(markings_row_height());
    }
    schedule_responsive_layout();
}

void DashboardTab::apply_theme_profile(const QString& profile)
{
    const QString key = profile.trimmed().toLower();
    const QString previous = property("themeProfile").toString().trimmed().toLower();
    setProperty("themeProfile", key);
    if (key != previous) {
        m_avatars.set_profile(key);
    }
    const bool vantorel = key == QLatin1String("vantorel_dark") || key == QLatin1String("vantorel_light");
    if (vantorel == m_vantorel_mode) {
        setProperty("vantorelDashboard", vantorel);
        if (key != previous && m_last_summary) {
            apply_active_employee_avatars(m_last_summary->hours_by_employee);
        }
        repolish(this);
        return;
    }
    m_vantorel_mode = vantorel;
    setProperty("vantorelDashboard", vantorel);
    m_header_strip->setVisible(!vantorel);
    m_vantorel_active_panel->setVisible(vantorel);
    m_active_title_label->setVisible(!vantorel);
    m_metric_values[0]->setVisible(!vantorel);
    m_recent_card->setVisible(vantorel);
    m_alerts_panel->set_vantorel(vantorel);
    m_detail_subtitle->setVisible(vantorel);
    m_search->setVisible(vantorel);
    m_filter->setVisible(vantorel);
    m_markings_toggle->setVisible(!vantorel);
    for (std::size_t i = 1; i < m_metric_cards.size(); ++i) {
        m_metric_cards[i]->setVisible(!vantorel);
    }

    for (QFrame* card : m_metric_cards) {
        m_cards_layout->removeWidget(card);
    }
    m_cards_layout->removeWidget(m_recent_card);
    for (int column = 0; column < 5; ++column) {
        m_cards_layout->setColumnStretch(column, 1);
    }
    if (vantorel) {
        m_cards_layout->addWidget(m_metric_cards[0], 0, 0, 1, 3);
        m_cards_layout->addWidget(m_recent_card, 0, 3, 1, 2);
        for (QFrame* card : {m_metric_cards[0], m_recent_card}) {
            card->setMinimumHeight(292);
            card->setMaximumHeight(306);
        }
        m_alerts_panel->setMinimumHeight(118);
        m_alerts_panel->setMaximumHeight(270);
        set_content_splitter_sizes(260, 270);
        m_metric_grid_columns = 2;
    } else {
        for (int i = 0; i < 5; ++i) {
            m_cards_layout->addWidget(m_metric_cards[static_cast<std::size_t>(i)], 0, i);
            m_metric_cards[static_cast<std::size_t>(i)]->setMinimumHeight(100);
            m_metric_cards[static_cast<std::size_t>(i)]->setMaximumHeight(kLargest);
        }
        m_alerts_panel->setMaximumHeight(kLargest);
        m_metric_grid_columns = 5;
    }
    configure_detail_table_for_theme();
    if (m_last_summary && !m_last_summary->hours_by_employee.empty()) {
        render_detail_rows();
    }
    if (m_last_summary) {
        apply_alerts(true);
    }
    repolish(this);
    schedule_responsive_layout();
}

void DashboardTab::set_cost_visibility(bool visible)
{
    if (visible == m_show_costs) {
        return;
    }
    m_show_costs = visible;
    m_alerts_panel->set_show_costs(visible);
    if (m_last_summary) {
        apply_summary(*m_last_summary, false);
    }
}

void DashboardTab::set_overtime_negotiation_permission(bool allowed)
{
    if (allowed == m_can_negotiate) {
        return;
    }
    m_can_negotiate = allowed;
    m_alerts_panel->set_can_negotiate(allowed);
    if (m_last_summary) {
        apply_summary(*m_last_summary, false);
    }
}

bool DashboardTab::is_tight_layout() const
{
    return m_zoom_percent >= 125 || available_width() < 1180;
}

int DashboardTab::available_width() const
{
    return std::max({m_main_scroll->viewport()->width(), m_main_scroll->width(), 320});
}

bool DashboardTab::is_premium_layout() const
{
    const QWidget* top = window();
    if (top == nullptr || top == this) {
        return false;
    }
    return top->property("premiumLayout").toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

int DashboardTab::metric_card_base_min_height() const
{
    return m_zoom_percent >= 150 ? 80 : m_zoom_percent >= 130 ? 86 : 92;
}

int DashboardTab::detail_row_height() const
{
    return m_vantorel_mode ? dashboard_layout::scale_for_zoom(46, 0.24, 42, m_zoom_percent)
                           : dashboard_layout::scale_for_zoom(54, 0.3, 50, m_zoom_percent);
}

int DashboardTab::markings_row_height() const
{
    return dashboard_layout::scale_for_zoom(44, 0.28, 42, m_zoom_percent);
}

int DashboardTab::bottom_panel_min_height() const
{
    const int base = dashboard_layout::scale_for_zoom(96, 0.45, 96, m_zoom_percent);
    return is_tight_layout() ? std::max(base, dashboard_layout::scale_for_zoom(148, 0.2, 148, m_zoom_percent)) : base;
}

void DashboardTab::schedule_responsive_layout()
{
    m_layout_pending = true;
    if (m_layout_timer != nullptr && !m_layout_timer->isActive() && !m_closing) {
        m_layout_timer->start(16);
    }
}

void DashboardTab::apply_responsive_layout()
{
    if (m_layout_running) {
        m_layout_pending = true;
        return;
    }
    m_layout_running = true;
    m_layout_pending = false;
    try {
        // The whole date beside the calendar button, in the font and padding the profile and zoom give it.
        m_date_edit->ensurePolished();
        m_date_edit->setMinimumWidth(m_date_edit->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 48);
        reflow_metric_cards();
        fit_metric_cards_to_content(metric_card_base_min_height());
        m_alerts_panel->adjust_heights(m_alerts_panel->dismissed_shown(), m_alerts_panel_min_height);
        // Entering or leaving the tight layout changes the splitter's room as much as a zoom step does; sizes the
        // user chose are kept.
        const bool tight = is_tight_layout();
        if (tight != m_last_pass_tight) {
            m_last_pass_tight = tight;
            m_force_next_autofit = m_force_next_autofit || !m_content_user_tuned;
        }
        const QList<int> sizes = m_content_splitter->sizes();
        if (m_force_next_autofit) {
            m_force_next_autofit = false;
            auto_fit_content_splitter(true);
            m_refit_on_resize = true;
        } else if (sizes.size() >= 2) {
            const int total = std::max({sizes[0] + sizes[1], m_content_splitter->height(), 1});
            const int min_alerts = m_alerts_panel->body_collapsed() ? m_alerts_min_collapsed : m_alerts_min_expanded;
            const int min_bottom = bottom_panel_min_height();
            int alerts = std::max(sizes[0], min_alerts);
            int bottom = std::max(sizes[1], min_bottom);
            if (alerts + bottom > total) {
                bottom = std::max(min_bottom, total - min_alerts);
                alerts = std::max(min_alerts, total - bottom);
            }
            set_content_splitter_sizes(alerts, bottom);
        }
        if (m_markings_expanded && m_markings_panel->isVisibleTo(this)) {
            refit_bottom_splitter_for_content();
        }
        update_scroll_capacity_for_zoom();
    } catch (...) {
        m_layout_running = false;
        throw;
    }
    m_layout_running = false;
    if (m_layout_pending) {
        m_layout_timer->start(16);
    }
}

void DashboardTab::reflow_metric_cards()
{
    if (m_vantorel_mode) {
        m_cards_layout->addWidget(m_metric_cards[0], 0, 0, 1, 3);
        m_cards_layout->addWidget(m_recent_card, 0, 3, 1, 2);
        m_metric_grid_columns = 2;
        return;
    }
    const int columns = dashboard_layout::metric_grid_columns(
        available_width(), m_zoom_percent, is_premium_layout(), is_tight_layout(), m_cards_layout->horizontalSpacing());
    if (columns == m_metric_grid_columns) {
        return;
    }
    for (QFrame* card : m_metric_cards) {
        m_cards_layout->removeWidget(card);
    }
    for (int column = 0; column < 5; ++column) {
        m_cards_layout->setColumnStretch(column, 0);
    }
    const std::vector<dashboard_layout::GridCell> cells = dashboard_layout::metric_card_cells(columns);
    for (std::size_t i = 0; i < cells.size() && i < m_metric_cards.size(); ++i) {
        m_cards_layout->addWidget(m_metric_cards[i], cells[i].row, cells[i].column, 1, cells[i].column_span);
    }
    for (int column = 0; column < columns; ++column) {
        m_cards_layout->setColumnStretch(column, 1);
    }
    m_metric_grid_columns = columns;
}

void DashboardTab::fit_metric_value_font(QLabel* label, int max_text_width)
{
    if (max_text_width <= 0) {
        return;
    }
    QString text = label->text().trimmed();
    if (text.isEmpty()) {
        text = QStringLiteral("0");
    }
    auto base = m_metric_value_base_sizes.find(label);
    if (base == m_metric_value_base_sizes.end()) {
        const double size = label->font().pointSizeF();
        base = m_metric_value_base_sizes.emplace(label, size > 0 ? size : 27.0).first;
    }
    const double minimum = std::max(15.0, 0.58 * base->second);
    QFont font = label->font();
    double chosen = minimum;
    for (double size = base->second; size > minimum; size -= 0.5) {
        font.setPointSizeF(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= max_text_width) {
            chosen = size;
            break;
        }
    }
    font.setPointSizeF(chosen);
    label->setFont(font);
}

void DashboardTab::fit_metric_cards_to_content(std::optional<int> base_min_height)
{
    if (m_vantorel_mode) {
        for (QFrame* card : {m_metric_cards[0], m_recent_card}) {
            card->setMinimumHeight(218);
            card->setMaximumHeight(248);
        }
        return;
    }
    const int columns = std::max(m_metric_grid_columns, 1);
    const QMargins margins = m_root_layout->contentsMargins();
    const int usable = std::max(available_width() - margins.left() - margins.right(), 300);
    const int column_width =
        std::max(152, (usable - m_cards_layout->horizontalSpacing() * (columns - 1)) / columns);
    const int text_width = std::max(94, column_width - 24);
    int target = base_min_height.value_or(metric_card_base_min_height());
    for (std::size_t i = 0; i < m_metric_cards.size(); ++i) {
        QFrame* card = m_metric_cards[i];
        QLabel* value = m_metric_values[i];
        fit_metric_value_font(value, text_width);
        auto* title = card->findChild<QLabel*>(QStringLiteral("metricTitle"));
        const QFontMetrics title_metrics(title->font());
        const int title_height =
            std::max(title_metrics.height(),
                     title_metrics.boundingRect(QRect(0, 0, text_width, 200), Qt::TextWordWrap, title->text()).height());
        const int value_height = std::max(QFontMetrics(value->font()).height(), value->sizeHint().height());
        const auto* layout = card->layout();
        const QMargins card_margins = layout->contentsMargins();
        target = std::max(target,
                          card_margins.top() + title_height + layout->spacing() + value_height + card_margins.bottom() + 2);
    }
    for (QFrame* card : m_metric_cards) {
        card->setMinimumHeight(target);
        card->setMaximumHeight(target);
    }
}

int DashboardTab::header_block_height() const
{
    return std::max({m_header_strip->sizeHint().height(), m_header_strip->minimumSizeHint().height(), 72});
}

int DashboardTab::metrics_block_height() const
{
    if (m_vantorel_mode) {
        return std::max({m_metric_cards[0]->minimumHeight(), m_recent_card->minimumHeight(), 218});
    }
    const int columns = std::max(m_metric_grid_columns, 1);
    const int rows = (5 + columns - 1) / columns;
    int card = 0;
    for (QFrame* frame : m_metric_cards) {
        card = std::max(card, frame->minimumHeight());
    }
    return rows * card + (rows - 1) * m_cards_layout->verticalSpacing();
}

int DashboardTab::detail_content_target_height() const
{
    const int rows = std::max(static_cast<int>(m_displayed_rows.size()), 1);
    const int table = m_table->horizontalHeader()->height() + rows * detail_row_height() + 18;
    const int header =
        std::max(m_markings_toggle->sizeHint().height(), QFontMetrics(m_table->font()).height() + 18);
    return std::max(bottom_panel_min_height(), 28 + header + 10 + 8 + 8 + table + 10);
}

int DashboardTab::markings_content_target_height() const
{
    if (!m_markings_expanded || !m_markings_panel->isVisibleTo(this)) {
        return 0;
    }
    return m_markings_panel->content_height(markings_row_height());
}

int DashboardTab::bottom_content_target_height() const
{
    return std::max({bottom_panel_min_height(), detail_content_target_height(), markings_content_target_height()});
}

} // namespace velmora::ui
