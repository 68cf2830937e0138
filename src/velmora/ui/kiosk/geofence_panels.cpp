// The geofence editor's panels and the way they re-flow when a large zoom widens them or the page narrows.
#include "velmora/ui/kiosk/geofence_panels.h"

#include <algorithm>

#include <QBoxLayout>
#include <QEvent>
#include <QGroupBox>
#include <QLayout>
#include <QScrollArea>
#include <QSplitter>

namespace velmora::ui {
namespace {

/// How the splitter first shares its width: location, map, technical details.
const QList<int> kPanelShares{245, 460, 225};

/// A panel held to a set minimum width still takes the width its layout needs: a splitter gives a pane no less.
void follow_layout_minimum(QWidget* panel, int floor)
{
    const int width = std::max(floor, panel->layout()->minimumSize().width());
    if (width != panel->minimumWidth()) {
        panel->setMinimumWidth(width);
    }
}

} // namespace

GeofencePanels::GeofencePanels(QGroupBox* group)
    : QObject(group)
{
    m_splitter = new QSplitter(Qt::Horizontal, group);
    m_splitter->setObjectName(QStringLiteral("geofenceEditorSplitter"));
    m_splitter->setChildrenCollapsible(false);
}

void GeofencePanels::add_panels(QWidget* location,
                                QWidget* map_panel,
                                QWidget* technical_column,
                                QWidget* technical_panel)
{
    m_location_panel = location;
    m_map_panel = map_panel;
    m_technical_column = technical_column;
    m_technical_panel = technical_panel;
    m_splitter->addWidget(location);
    m_splitter->addWidget(map_panel);
    m_splitter->addWidget(technical_column);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 2);
    m_splitter->setStretchFactor(2, 1);
    m_splitter->setSizes(kPanelShares);
    // A splitter asks its panels for no height for their width: wrapped texts would be cut in narrow panels.
    for (QWidget* panel : {location, map_panel, technical_column}) {
        panel->installEventFilter(this);
    }
}

void GeofencePanels::attach_to_page(QScrollArea* page)
{
    m_page = page;
    // The page cannot scroll sideways: its width decides where the technical details go.
    m_page->viewport()->installEventFilter(this);
}

void GeofencePanels::stop()
{
    m_stopped = true;
}

bool GeofencePanels::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
        fit_panels();
    }
    return QObject::eventFilter(watched, event);
}

void GeofencePanels::fit_panels()
{
    // Their set widths are floors: the coordinates' labels, the examples in the location's fields and the map's
    // attribution stay whole when a large zoom widens them.
    follow_layout_minimum(m_technical_panel, kTechnicalPanelMinimumWidth);
    follow_layout_minimum(m_location_panel, kLocationPanelMinimumWidth);
    follow_layout_minimum(m_map_panel, kMapPanelMinimumWidth);
    // A splitter asks its panels for no height for their width: wrapped texts would be cut in narrow panels.
    int needed = 0;
    for (int i = 0; i < m_splitter->count(); ++i) {
        QWidget* panel = m_splitter->widget(i);
        needed = std::max(needed, panel->minimumSizeHint().height());
        if (panel->layout() != nullptr && panel->layout()->hasHeightForWidth() && panel->width() > 0) {
            needed = std::max(needed, panel->layout()->totalHeightForWidth(panel->width()));
        }
    }
    if (needed != m_splitter->minimumHeight()) {
        m_splitter->setMinimumHeight(needed);
    }
    // Later, never while Qt walks the widgets being shown or laid out: the move changes their children.
    if (!m_technical_placement_queued) {
        m_technical_placement_queued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_technical_placement_queued = false;
                if (!m_stopped) {
                    place_technical_details();
                }
            },
            Qt::QueuedConnection);
    }
}

void GeofencePanels::place_technical_details()
{
    const QWidget* content = m_page != nullptr ? m_page->widget() : nullptr;
    if (content == nullptr || !m_page->viewport()->isVisible() || m_splitter->width() <= 0) {
        return; // not laid out yet
    }
    // Beside the map while the three panels fit the page (which cannot scroll sideways), under the location and the
    // map when a large zoom makes them wider than that.
    const auto least = [](const QWidget* panel) {
        return std::max(panel->minimumWidth(), panel->minimumSizeHint().width());
    };
    const int room = m_page->viewport()->width() - (content->width() - m_splitter->width());
    const int beside =
        least(m_location_panel) + least(m_map_panel) + least(m_technical_column) + 2 * m_splitter->handleWidth();
    const bool in_splitter = m_technical_column->parentWidget() == m_splitter;
    if (beside <= room && !in_splitter) {
        m_splitter->addWidget(m_technical_column);
        m_splitter->setStretchFactor(2, 1);
        m_splitter->setSizes(kPanelShares);
        m_technical_column->show();
    } else if (beside > room && in_splitter) {
        auto* group_layout = static_cast<QBoxLayout*>(m_splitter->parentWidget()->layout());
        group_layout->insertWidget(group_layout->indexOf(m_splitter) + 1, m_technical_column);
        m_technical_column->show();
    }
}

} // namespace velmora::ui
