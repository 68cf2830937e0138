// The dashboard's panels built: the header, the KPI cards, the alerts panel, and the bottom row with the detail
// table and the markings panel.
#include <algorithm>
#include <stdexcept>

#include <QAction>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/application/message_bus.h"
#include "velmora/application/services/dashboard/dashboard_queries.h"
#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/support/clock.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/header_fit.h"
#include "velmora/ui/common/placeholder_width.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"
#include "velmora/ui/foundation/error_text.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/zoom_followers.h"

namespace velmora::ui {
namespace {

QLabel* named_label(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

void DashboardTab::build_header()
{
    m_header_strip = new QFrame(m_scroll_content);
    m_header_strip->setObjectName(QStringLiteral("dashboardHeaderStrip"));
    m_filters_layout = new QHBoxLayout(m_header_strip);
    m_filters_layout->setContentsMargins(12, 10, 12, 10);
    m_filters_layout->setSpacing(8);
    m_filters_layout->addWidget(new QLabel(QStringLiteral("Fecha:"), m_header_strip));
    m_date_edit = new FocusDateEdit(m_header_strip);
    m_date_edit->setObjectName(QStringLiteral("dashboardDateEdit"));
    m_date_edit->setCalendarPopup(true);
    m_date_edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    const domain::LocalDate today = m_clock.today();
    m_date_edit->setDate(QDate(today.year, static_cast<int>(today.month), static_cast<int>(today.day)));
    connect(m_date_edit, &QDateEdit::dateChanged, this, [this] { guarded("dashboard.date", [this] { refresh_data(); }); });
    m_filters_layout->addWidget(m_date_edit);
    m_filters_layout->addStretch(1);
    auto* time_card = new QFrame(m_header_strip);
    time_card->setObjectName(QStringLiteral("dashboardCurrentTimeCard"));
    auto* time_layout = new QVBoxLayout(time_card);
    time_layout->setContentsMargins(12, 8, 12, 8);
    time_layout->setSpacing(0);
    m_time_label = named_label(QStringLiteral("dashboardCurrentTimeValue"), QString(), time_card);
    m_date_label = named_label(QStringLiteral("dashboardCurrentDateValue"), QString(), time_card);
    m_time_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_date_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    time_layout->addWidget(m_time_label);
    time_layout->addWidget(m_date_label);
    m_filters_layout->addWidget(time_card);
    m_root_layout->addWidget(m_header_strip);

    m_load_status = named_label(QStringLiteral("dashboardLoadStatus"), QString(), m_scroll_content);
    m_load_status->setWordWrap(true);
    m_load_status->setTextFormat(Qt::PlainText);
    m_load_status->hide();
    m_root_layout->addWidget(m_load_status);
}

QFrame* DashboardTab::build_metric_card(int column, const QString& title, const QString& tone, QLabel** value)
{
    auto* card = new QFrame(m_scroll_content);
    card->setObjectName(QStringLiteral("metricCard"));
    card->setProperty("metricTone", tone);
    card->setProperty("metricState", QStringLiteral("normal"));
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(5);
    card->setMinimumHeight(100);
    auto* title_label = named_label(QStringLiteral("metricTitle"), title, card);
    title_label->setWordWrap(true);
    layout->addWidget(title_label);
    *value = named_label(QStringLiteral("metricValue"), QStringLiteral("0"), card);
    (*value)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    (*value)->setWordWrap(false);
    (*value)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(*value);
    m_cards_layout->addWidget(card, 0, column);
    return card;
}

void DashboardTab::build_metric_cards()
{
    m_cards_layout = new QGridLayout();
    m_cards_layout->setHorizontalSpacing(12);
    m_cards_layout->setVerticalSpacing(12);
    for (int column = 0; column < 5; ++column) {
        m_cards_layout->setColumnStretch(column, 1);
    }
    const std::pair<const char*, const char*> cards[] = {{"Empleados activos ahora", "active"},
                                                         {"Marcaciones del dia", "primary"},
                                                         {"Horas extra totales", "alert"},
                                                         {"Empleados con extra", "primary"},
                                                         {"Registros incompletos", "neutral"}};
    for (int i = 0; i < 5; ++i) {
        QLabel* value = nullptr;
        m_metric_cards.push_back(build_metric_card(i, QString::fromUtf8(cards[i].first), cards[i].second, &value));
        m_metric_values.push_back(value);
    }
    m_active_title_label = m_metric_cards[0]->findChild<QLabel*>(QStringLiteral("metricTitle"));

    // The Vantorel active panel inside the first card.
    m_vantorel_active_panel = new QWidget(m_metric_cards[0]);
    m_vantorel_active_panel->setObjectName(QStringLiteral("vantorelActivePanel"));
    auto* panel = new QVBoxLayout(m_vantorel_active_panel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(12);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(
        named_label(QStringLiteral("vantorelActiveTitle"), QStringLiteral("Empleados activos ahora"), m_vantorel_active_panel));
    header->addStretch(1);
    auto* dot = new QFrame(m_vantorel_active_panel);
    dot->setObjectName(QStringLiteral("activeEmployeesLiveDot"));
    dot->setFixedSize(10, 10);
    header->addWidget(dot, 0, Qt::AlignVCenter);
    header->addWidget(
        named_label(QStringLiteral("activeEmployeesLiveLabel"), QStringLiteral("En tiempo real"), m_vantorel_active_panel));
    panel->addLayout(header);
    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(22);
    auto* count = new QVBoxLayout();
    count->setContentsMargins(0, 0, 0, 0);
    count->setSpacing(0);
    m_vantorel_active_value = named_label(QStringLiteral("vantorelActiveValue"), QStringLiteral("0"), m_vantorel_active_panel);
    m_vantorel_active_value->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    count->addWidget(m_vantorel_active_value);
    count->addWidget(named_label(
        QStringLiteral("activeEmployeesCaption"), QStringLiteral("empleados\nconectados ahora"), m_vantorel_active_panel));
    body->addLayout(count);
    m_avatar_stack = new EmployeeAvatarStack(m_vantorel_active_panel);
    body->addWidget(m_avatar_stack, 1, Qt::AlignVCenter);
    panel->addLayout(body, 1);
    m_metric_cards[0]->layout()->addWidget(m_vantorel_active_panel);
    m_vantorel_active_panel->hide();

    // The latest markings card.
    m_recent_card = new QFrame(m_scroll_content);
    m_recent_card->setObjectName(QStringLiteral("recentMarkingsCard"));
    m_recent_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* recent = new QVBoxLayout(m_recent_card);
    recent->setContentsMargins(14, 12, 14, 12);
    recent->setSpacing(6);
    recent->addWidget(named_label(QStringLiteral("recentMarkingsTitle"), QString::fromUtf8("Últimas marcaciones"), m_recent_card));
    m_recent_table = new QTableView(m_recent_card);
    m_recent_table->setObjectName(QStringLiteral("recentMarkingsTable"));
    m_recent_model = new DashboardTableModel(
        {QString(), QStringLiteral("Hora"), QStringLiteral("Empleado"), QString::fromUtf8("Marcación")}, this);
    m_recent_table->setModel(m_recent_model);
    m_recent_table->setItemDelegateForColumn(0, new IndicatorBarDelegate(m_recent_table));
    m_recent_table->horizontalHeader()->hide();
    m_recent_table->verticalHeader()->hide();
    m_recent_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_recent_table->setColumnWidth(0, 8);
    m_recent_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_recent_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_recent_table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    m_recent_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_recent_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_recent_table->setShowGrid(false);
    // The card's height is fixed (218 to 248 px at every zoom), so its avatars keep their size: grown with the zoom
    // they left room for three rows of the six and cut the names to their first letters.
    m_recent_table->setIconSize(QSize(kRecentAvatarSize, kRecentAvatarSize));
    connect(m_recent_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        guarded("dashboard.recent_marking", [this, index] { open_recent_marking(index.row()); });
    });
    recent->addWidget(m_recent_table, 1);
    m_recent_card->hide();
    m_root_layout->addLayout(m_cards_layout);
}

void DashboardTab::build_alerts_panel()
{
    DashboardAlertsPanel::Wiring wiring;
    wiring.negotiation = &m_negotiation;
    wiring.guarded = [this](const char* action, const std::function<void()>& body) { guarded(action, body); };
    wiring.avatar = [this](const AvatarSubject& subject, int size) { return employee_avatar(subject, size); };
    wiring.reference_day = [this] { return selected_date(); };
    wiring.run_dialog = m_options.run_dialog;
    wiring.actor_user_id = m_user.user_id;
    m_alerts_panel =
        new DashboardAlertsPanel(std::move(wiring), m_scope.get(), *m_lifecycle, *m_prompts, m_content_splitter);
    connect(m_alerts_panel, &DashboardAlertsPanel::refresh_requested, this, [this] { refresh_data(); });
    connect(m_alerts_panel, &DashboardAlertsPanel::focus_requested, this, [this](const application::DashboardAlert& row) {
        focus_detail_from_alert(row);
    });
    connect(m_alerts_panel, &DashboardAlertsPanel::dismissed_toggled, this, [this](bool checked) {
        guarded("dashboard.dismissed_toggle", [this, checked] { toggle_dismissed_panel(checked); });
    });
    connect(m_alerts_panel, &DashboardAlertsPanel::body_toggle_requested, this, [this] {
        guarded("dashboard.alerts_body",
                [this] { set_alerts_body_collapsed(!m_alerts_panel->body_collapsed(), true); });
    });
    connect(m_alerts_panel, &DashboardAlertsPanel::expand_requested, this, [this] {
        guarded("dashboard.alerts_expand", [this] { set_alerts_body_collapsed(false, true); });
    });
    m_content_splitter->addWidget(m_alerts_panel);
}

QHBoxLayout* DashboardTab::build_detail_header()
{
    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    auto* title_box = new QVBoxLayout();
    title_box->setContentsMargins(0, 0, 0, 0);
    title_box->setSpacing(0);
    auto* title = named_label(QStringLiteral("dashboardSectionTitle"), QStringLiteral("Detalle por empleado"), m_detail_panel);
    title->setIndent(0);
    title_box->addWidget(title);
    m_detail_subtitle = named_label(QStringLiteral("dashboardDetailSubtitle"), QString::fromUtf8("Resumen de asistencia del día"), m_detail_panel);
    m_detail_subtitle->setIndent(0);
    m_detail_subtitle->hide();
    title_box->addWidget(m_detail_subtitle);
    header->addLayout(title_box);
    header->addStretch(1);
    m_search = new QLineEdit(m_detail_panel);
    m_search->setObjectName(QStringLiteral("employeeSearchInput"));
    m_search->setPlaceholderText(QStringLiteral("Buscar empleado..."));
    m_search->setClearButtonEnabled(true);
    m_search->setToolTip(QString::fromUtf8("Buscar por nombre o código"));
    set_palette_icon(m_search, QStringLiteral("search"), QStyle::SP_FileDialogContentsView);
    m_search->setMaximumWidth(230);
    keep_placeholder_whole(m_search);
    m_search->hide();
    connect(m_search, &QLineEdit::textChanged, this, [this] { guarded("dashboard.search", [this] { render_detail_rows(); }); });
    header->addWidget(m_search);
    m_filter = new QToolButton(m_detail_panel);
    m_filter->setObjectName(QStringLiteral("dashboardEmployeeFilter"));
    m_filter->setText(QStringLiteral("Filtrar"));
    set_palette_icon(m_filter, QStringLiteral("filter"), QStyle::SP_FileDialogContentsView, 15);
    m_filter->setIconSize(QSize(15, 15));
    m_filter->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_filter->setToolTip(QStringLiteral("Mostrar solo empleados activos"));
    m_filter->setCheckable(true);
    m_filter->hide();
    connect(m_filter, &QToolButton::toggled, this, [this] { guarded("dashboard.filter", [this] { render_detail_rows(); }); });
    header->addWidget(m_filter);
    m_markings_toggle = new QToolButton(m_detail_panel);
    m_markings_toggle->setObjectName(QStringLiteral("markingsToggleButton"));
    m_markings_toggle->setCheckable(true);
    m_markings_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_markings_toggle->setIconSize(QSize(16, 16));
    m_markings_toggle->setCursor(Qt::PointingHandCursor);
    connect(m_markings_toggle, &QToolButton::toggled, this, [this](bool checked) {
        guarded("dashboard.markings_toggle", [this, checked] { toggle_markings_panel(checked); });
    });
    header->addWidget(m_markings_toggle);
    return header;
}

void DashboardTab::build_bottom()
{
    m_bottom_splitter = new QSplitter(Qt::Horizontal, m_content_splitter);
    m_bottom_splitter->setObjectName(QStringLiteral("dashboardBottomSplitter"));
    m_bottom_splitter->setChildrenCollapsible(true);
    m_bottom_splitter->setHandleWidth(2);
    m_bottom_splitter->setMinimumHeight(96);

    m_detail_panel = new QFrame(m_bottom_splitter);
    m_detail_panel->setObjectName(QStringLiteral("detailPanelCard"));
    m_detail_panel->setMinimumHeight(0);
    auto* detail = new QVBoxLayout(m_detail_panel);
    detail->setContentsMargins(12, 10, 12, 10);
    detail->setSpacing(6);
    detail->addLayout(build_detail_header());
    auto* surface = new QFrame(m_detail_panel);
    surface->setObjectName(QStringLiteral("detailTableSurface"));
    surface->setMinimumWidth(0);
    auto* surface_layout = new QVBoxLayout(surface);
    surface_layout->setContentsMargins(0, 5, 0, 0);
    surface_layout->setSpacing(0);
    m_table = new QTableView(surface);
    m_table->setObjectName(QStringLiteral("dashboardDetailTable"));
    m_detail_model = new DashboardTableModel(detail_headers(), this);
    m_table->setModel(m_detail_model);
    m_table->setItemDelegateForColumn(0, new IndicatorBarDelegate(m_table));
    m_table->setItemDelegateForColumn(2, new StatusPillDelegate(m_table));
    m_table->setAlternatingRowColors(false);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(46);
    m_table->verticalHeader()->setMinimumSectionSize(42);
    // The avatars grow with the text, which the rows' height follows.
    follow_interface_zoom(m_table, [table = m_table](int zoom) {
        const int side = zoom_scaled(kDetailAvatarSize, zoom);
        table->setIconSize(QSize(side, side));
    });
    QHeaderView* columns = m_table->horizontalHeader();
    columns->setSectionResizeMode(0, QHeaderView::Fixed);
    columns->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int column = 2; column < kDetailColumns; ++column) {
        columns->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    columns->setStretchLastSection(false);
    // Columns sized to their contents measure a sample of rows, not a 1,000-employee day.
    columns->setResizeContentsPrecision(40);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setMinimumHeight(92);
    // In a narrow window the stretched name column would shrink to a sliver ("plea", "Carla No…"): it keeps its title
    // and the names of the measured rows whole, and the table scrolls sideways instead.
    keep_stretched_titles_whole(m_table, {1}, StretchFloor::TitleAndTexts);
    m_table->setMinimumWidth(0);
    m_table->setColumnWidth(0, 48);
    m_table->setToolTip(QString::fromUtf8("Seleccione un empleado para consultar sus marcaciones del día."));
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        guarded("dashboard.selection", [this] { on_detail_selection_changed(); });
    });
    connect(m_table, &QTableView::doubleClicked, this, [this] {
        guarded("dashboard.detail_double_click", [this] { toggle_selected_employee_detail(); });
    });
    surface_layout->addWidget(m_table);
    detail->addWidget(surface, 1);
    m_bottom_splitter->addWidget(m_detail_panel);

    DashboardMarkingsPanel::Wiring wiring;
    wiring.source = [bus = m_options.query_bus](std::int64_t employee_id, const domain::LocalDate& day) {
        if (bus == nullptr) {
            throw std::logic_error("dashboard query bus missing");
        }
        return bus->dispatch(application::EmployeeMarkingsQuery{employee_id, day});
    };
    wiring.selection = [this] { return selected_markings_request(); };
    if (m_options.on_open_event_requested) {
        wiring.open_marking = [this](std::int64_t id) {
            guarded("dashboard.marking_double_click", [this, id] { m_options.on_open_event_requested(id); });
        };
    }
    wiring.user_id = m_user.user_id;
    wiring.user_name = QString::fromStdString(m_user.full_name);
    m_markings_panel = new DashboardMarkingsPanel(std::move(wiring), m_scope.get(), *m_prompts, m_bottom_splitter);
    connect(m_markings_panel, &DashboardMarkingsPanel::collapse_requested, this, [this] {
        guarded("dashboard.markings_collapse", [this] {
            set_markings_panel_expanded(false);
            sync_markings_toggle_state();
        });
    });
    connect(m_markings_panel, &DashboardMarkingsPanel::reload_wanted, this, [this] {
        if (m_markings_expanded && !m_closing) {
            show_selected_employee_markings();
        }
    });
    connect(m_markings_panel, &DashboardMarkingsPanel::markings_shown, this, [this] {
        refit_bottom_splitter_for_content();
    });
    m_bottom_splitter->addWidget(m_markings_panel);
    m_content_splitter->addWidget(m_bottom_splitter);
}

} // namespace velmora::ui
