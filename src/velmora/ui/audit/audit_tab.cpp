#include "velmora/ui/audit/audit_tab.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/application/search_limit.h"
#include "velmora/domain/date_time.h"
#include "velmora/ui/common/header_fit.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/search_text.h"
#include "velmora/ui/common/wrapping_header_view.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {

namespace {

const QString kOwner = QStringLiteral("audit");

QString stored_time_text(const domain::LocalDateTime& value)
{
    return QString::fromStdString(domain::format_date(value.date) + " " + domain::format_time(domain::time_of(value)));
}

QString actor_text(const application::AuditListEntry& entry)
{
    const QString name = QString::fromStdString(entry.actor_user_name.value_or(std::string())).trimmed();
    if (!name.isEmpty()) {
        return name;
    }
    return entry.actor_user_id ? QString::number(*entry.actor_user_id) : QString();
}

RecordCell text_cell(const QString& text)
{
    RecordCell cell;
    cell.text = text;
    cell.tooltip = plain_text_tooltip(text);
    return cell;
}

RecordRow entry_cells(const application::AuditListEntry& entry)
{
    const QString entity = QString::fromStdString(entry.entity_type) + QLatin1Char(':') +
                           QString::fromStdString(entry.entity_id.value_or(std::string()));
    RecordRow row{text_cell(QString::number(entry.id)),
                  text_cell(stored_time_text(entry.created_at)),
                  text_cell(actor_text(entry)),
                  text_cell(QString::fromStdString(entry.action)),
                  text_cell(entity),
                  text_cell(QString::fromStdString(entry.metadata_json.value_or(std::string())))};
    row[0].sort_value = QVariant::fromValue<qlonglong>(entry.id);
    return row;
}

// Codes and entity keys break at no space: while the rows are two lines tall (the date broken), the view would
// break them anywhere and elide the first piece. They stay on one line, elided at their end.
class OneLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features &= ~QStyleOptionViewItem::WrapText;
    }
};

} // namespace

AuditTab::AuditTab(application::AuditService& audit, QWidget* parent, AuditTabOptions options)
    : WorkspaceTab(parent)
{
    setObjectName(QStringLiteral("auditTab"));
    if (options.page_loader) {
        m_custom_presenter = std::make_unique<Presenter>(std::move(options.page_loader), nullptr, kPageSize);
        m_presenter = m_custom_presenter.get();
    } else {
        m_service_presenter = std::make_unique<application::AuditPresenter>(audit, nullptr, kPageSize);
        m_presenter = m_service_presenter.get();
    }
    m_lifecycle = new ManagedViewLifecycle(this, kOwner);
    if (options.task_runner != nullptr) {
        m_scope = std::make_unique<ManagedTaskScope>(*options.task_runner, kOwner);
    }
    build_layout();

    PagedListDriver<application::AuditListEntry>::Hooks hooks;
    hooks.filter_text = [this] {
        return m_filter->text();
    };
    hooks.show_rows = [this](const State& state) {
        show_rows(state);
    };
    hooks.show_failure = [this](const application::ErrorInfo& error) {
        m_controls->show_message(QString::fromStdString(error.message));
    };
    m_driver = std::make_unique<PagedListDriver<application::AuditListEntry>>(
        this,
        *m_presenter,
        *m_controls,
        m_scope.get(),
        *m_lifecycle,
        PagedListSettings{QStringLiteral("audit-page-load"),
                          QStringLiteral("No fue posible cargar la auditoría"),
                          QStringLiteral("velmora.ui.audit")},
        std::move(hooks));

    // Editing finished covers Enter too; reacting to both would load twice per edit.
    connect(m_filter, &QLineEdit::editingFinished, this, [this] { m_driver->first_page(); });
    connect(m_refresh, &QToolButton::clicked, this, [this] { refresh_data(); });
    if (options.autoload) {
        refresh_data();
    }
}

AuditTab::~AuditTab()
{
    // Closing the widget later (in QWidget's destructor) takes the focus from the filter, whose editing-finished
    // handler would then reach the driver this destructor is about to free.
    QObject::disconnect(m_filter, nullptr, this, nullptr);
    shutdown();
}

void AuditTab::build_layout()
{
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("auditFilterEdit"));
    m_filter->setPlaceholderText(QStringLiteral("Filtrar auditoría…"));
    m_filter->setClearButtonEnabled(true);
    cap_search_field(*m_filter, QString::fromStdString(application::search_too_long_message("auditoría")));
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("auditRefreshButton"));
    configure_icon_button(
        m_refresh, QStringLiteral("refresh"), QStringLiteral("Refrescar auditoría"), QStyle::SP_BrowserReload);
    top->addWidget(m_filter, 1);
    top->addWidget(m_refresh);
    top->addStretch();
    root->addLayout(top);

    m_model = new AuditModel(
        {QStringLiteral("ID"),
         QStringLiteral("Fecha/hora"),
         QStringLiteral("Usuario"),
         QStringLiteral("Acción"),
         QStringLiteral("Entidad"),
         QStringLiteral("Detalle")},
        entry_cells,
        [](const application::AuditListEntry& entry) { return entry.id; },
        this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("auditTable"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSortingEnabled(false);
    // The ID column already names each entry; row numbers beside it only repeat the position.
    m_table->verticalHeader()->setVisible(false);
    auto* header = new WrappingHeaderView(m_table);
    m_table->setHorizontalHeader(header);
    for (int column = 0; column < kDetailColumn; ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    header->setSectionResizeMode(kDetailColumn, QHeaderView::Stretch);
    // The detail is the one long free text: it takes the room left, from a floor that still shows its start. While
    // the table is short of room, who did what comes first, then the entity, each up to a cap of characters (a long
    // code is elided, its tooltip whole), so a rare long code does not take the room of every row; the date and its
    // time go onto two lines before any of them is cut.
    keep_stretched_columns_whole(m_table,
                                 {{kTimeColumn, StretchFloor::TwoLines, false},
                                  {kUserColumn, StretchFloor::Title, false, 2, kUserCapCharacters, 0, true},
                                  {kActionColumn, StretchFloor::Title, false, 2, kActionCapCharacters, 0, true},
                                  {kEntityColumn, StretchFloor::Title, false, 1, kEntityCapCharacters, 0, true},
                                  {kDetailColumn, StretchFloor::Title, true, 0, 0, kDetailFloorCharacters}});
    after_sections_settle(m_table, [this] { fit_row_height(); });
    auto* one_line = new OneLineDelegate(m_table);
    m_table->setItemDelegateForColumn(kActionColumn, one_line);
    m_table->setItemDelegateForColumn(kEntityColumn, one_line);
    fit_row_height();
    root->addWidget(m_table, 1);

    m_controls = new PageControls(this);
    root->addWidget(m_controls);
}

bool AuditTab::offers(WorkspaceOperation operation) const
{
    return operation == WorkspaceOperation::RefreshData || operation == WorkspaceOperation::Shutdown;
}

void AuditTab::refresh_data()
{
    m_driver->refresh();
}

void AuditTab::show_rows(const State& state)
{
    std::optional<std::int64_t> selected;
    if (const QModelIndex current = m_table->currentIndex(); current.isValid()) {
        selected = m_model->id_at(current.row());
    }
    m_model->replace_rows(state.rows);
    if (!selected) {
        return;
    }
    if (const std::optional<int> row = m_model->row_for_id(*selected)) {
        const QModelIndex index = m_model->index(*row, 0);
        m_table->selectionModel()->setCurrentIndex(index,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        m_table->selectionModel()->clearCurrentIndex();
        m_table->clearSelection();
    }
}

void AuditTab::shutdown()
{
    if (!m_driver || m_driver->closing()) {
        return;
    }
    m_driver->begin_shutdown();
    m_lifecycle->shutdown();
    if (m_scope) {
        m_scope->shutdown();
    }
}

void AuditTab::changeEvent(QEvent* event)
{
    WorkspaceTab::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_table != nullptr) {
        fit_row_height();
    }
}

void AuditTab::fit_row_height()
{
    // 30 px at the usual font: the text's line plus the cell's padding and grid line; two lines while the date and
    // its time are broken.
    const int height = two_line_row_height(*m_table, kTimeColumn, QFontMetrics(m_table->font()).height() + 15);
    m_table->verticalHeader()->setMinimumSectionSize(height);
    m_table->verticalHeader()->setDefaultSectionSize(height);
}

void AuditTab::closeEvent(QCloseEvent* event)
{
    shutdown();
    WorkspaceTab::closeEvent(event);
}

} // namespace velmora::ui
