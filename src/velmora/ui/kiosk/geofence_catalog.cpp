// The geofence editor's catalogue of saved geofences: its rows, its height, and the row taken into the form.
#include "velmora/ui/kiosk/geofence_catalog.h"

#include <algorithm>
#include <utility>

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/kiosk/geofence_catalog_model.h"
#include "velmora/ui/kiosk/kiosk_form.h"

namespace velmora::ui {

// Adds title, empty note, table and edit button to the layout in that order, all as children of
// the parent widget. edit_selected receives no row; current_branch tells which one is current.
GeofenceCatalog::GeofenceCatalog(QWidget* parent, QVBoxLayout& layout, std::function<void()> edit_selected)
    : QObject(parent)
{
    auto* catalog_title = new QLabel(QStringLiteral("Ubicaciones sincronizadas"), parent);
    QFont semibold = catalog_title->font();
    semibold.setWeight(QFont::DemiBold);
    catalog_title->setFont(semibold);
    layout.addWidget(catalog_title);
    m_empty_note = kiosk_wrapped_label(
        QStringLiteral("Todavía no hay ubicaciones. Complete el formulario de arriba y pulse «Guardar nueva "
                       "geocerca» para agregar una; las ubicaciones creadas en la Central aparecen aquí solas cuando "
                       "esta instalación tiene enlace con ella."),
        parent);
    m_empty_note->setObjectName(QStringLiteral("geofenceCatalogEmptyNote"));
    // Hidden until show_geofences has been given a list, so the page does not claim to be empty
    // before that.
    m_empty_note->setVisible(false);
    layout.addWidget(m_empty_note);
    m_model = new GeofenceCatalogModel(parent);
    m_table = new QTableView(parent);
    m_table->setObjectName(QStringLiteral("geofenceCatalogTable"));
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    // Fixed rows of one height make the header's length the row count times that height, which
    // fit_height builds on.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(workspace_row_height(*m_table));
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->horizontalHeader()->setStretchLastSection(false);
    // Per-column modes need existing columns, so the model has to be set before this point. The
    // first two columns share the spare width; columns 2 to 4 take what their contents need.
    for (int column = 2; column < 5; ++column) {
        m_table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    m_table->setWordWrap(false);
    m_table->setMinimumHeight(150);
    // This lambda copies edit_selected and the button's lambda below moves it. Moving it here
    // would leave the button with an emptied function.
    connect(m_table, &QTableView::doubleClicked, this, [edit_selected] { edit_selected(); });
    m_table->installEventFilter(this);
    layout.addWidget(m_table);
    auto* edit = new QPushButton(QStringLiteral("Editar ubicación seleccionada"), parent);
    connect(edit, &QPushButton::clicked, this, [edit_selected = std::move(edit_selected)] { edit_selected(); });
    layout.addWidget(edit, 0, Qt::AlignLeft);
}

void GeofenceCatalog::show_geofences(const std::vector<application::BranchGeofence>& geofences)
{
    // As tall as the rows of every other list, at the font of the moment.
    m_table->verticalHeader()->setDefaultSectionSize(workspace_row_height(*m_table));
    (void)m_model->replace(geofences);
    m_empty_note->setVisible(geofences.empty());
    // Comes after the model is replaced, because the height is computed from the new rows.
    fit_height();
}

std::optional<QString> GeofenceCatalog::current_branch() const
{
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid()) {
        return std::nullopt;
    }
    // No value means that no row is current; an empty string means that a row is current but the
    // model gives no branch for it. Callers need to tell the two apart.
    return m_model->branch_at(current.row()).value_or(QString());
}

void GeofenceCatalog::clear_selection()
{
    m_table->clearSelection();
}

bool GeofenceCatalog::eventFilter(QObject* watched, QEvent* event)
{
    // A resize can bring up or remove the horizontal scroll bar, which changes the height needed.
    // The event is only observed here and still reaches the table through the base class's answer.
    if (watched == m_table && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        fit_height();
    }
    return QObject::eventFilter(watched, event);
}

void GeofenceCatalog::fit_height()
{
    // Every row in view: the page scrolls, not the short table inside it.
    int height = std::max(m_table->horizontalHeader()->height(), m_table->horizontalHeader()->sizeHint().height()) +
                 m_table->verticalHeader()->length() + 2 * m_table->frameWidth() + 4;
    // The scroll bar takes its height from inside the table, so without this it would cover part
    // of the last row.
    if (m_table->horizontalScrollBar()->isVisible()) {
        height += m_table->horizontalScrollBar()->height();
    }
    // With a header of 28, rows of 30 and a frame of 1, three rows need 28 + 90 + 2 + 4 = 124 and
    // get the minimum of 150, while ten rows need and get 334.
    m_table->setMinimumHeight(std::max(150, height));
}

} // namespace velmora::ui
