#pragma once

#include <QList>
#include <QObject>

class QGroupBox;
class QScrollArea;
class QSplitter;
class QWidget;

namespace velmora::ui {

/// The geofence editor's three panels side by side in their splitter, and their re-flow: the splitter as tall as its
/// wrapped texts need, each panel no narrower than its layout, and the technical details under the other two when
/// the page (which cannot scroll sideways) is too narrow for them beside the map.
class GeofencePanels : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTechnicalPanelMinimumWidth = 205;
    static constexpr int kLocationPanelMinimumWidth = 225;
    static constexpr int kMapPanelMinimumWidth = 330;

    /// The splitter is a child of `group`, which lays it out.
    explicit GeofencePanels(QGroupBox* group);

    QSplitter* splitter() const
    {
        return m_splitter;
    }
    /// The panels, which must be the splitter's children; `technical_panel` is the details inside their column.
    void add_panels(QWidget* location, QWidget* map_panel, QWidget* technical_column, QWidget* technical_panel);
    void attach_to_page(QScrollArea* page);
    QScrollArea* page() const
    {
        return m_page;
    }
    /// Nothing moves any more (the editor closes).
    void stop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit_panels();
    void place_technical_details();

    QSplitter* m_splitter = nullptr;
    QWidget* m_location_panel = nullptr;
    QWidget* m_map_panel = nullptr;
    QWidget* m_technical_column = nullptr;
    QWidget* m_technical_panel = nullptr;
    QScrollArea* m_page = nullptr;
    bool m_technical_placement_queued = false;
    bool m_stopped = false;
};

} // namespace velmora::ui
