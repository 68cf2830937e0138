#pragma once

#include <functional>

#include <QObject>
#include <QString>

class QToolButton;
class QWidget;

namespace velmora::ui {

class FlowLayout;

/// What the markings toolbar's buttons start.
struct EventsToolbarActions
{
    std::function<void()> register_event;
    std::function<void()> refresh;
    /// Called with "csv" or "xlsx".
    std::function<void(const QString&)> export_events;
    std::function<void()> review_pending;
};

/// The markings tab's action buttons: registration, refresh, the two exports and the pending requests, shown and
/// enabled as the user's rights and the running work allow, and laid out for the zoom.
class EventsToolbar : public QObject
{
    Q_OBJECT

public:
    /// The buttons are children of `parent` and go into `row` in their order.
    EventsToolbar(QWidget* parent, FlowLayout& row, EventsToolbarActions actions);

    /// Registration needs the create right, the pending requests the edit right.
    void apply_rights(bool can_create, bool can_edit);
    /// A page is loading: another refresh would only queue behind it.
    void set_loading(bool loading);
    /// One export at a time.
    void set_exporting(bool exporting);
    /// Icon-only buttons sized for the zoom; `compact` when the page is narrow for it.
    void apply_zoom(int zoom, bool compact);

private:
    QToolButton* m_create = nullptr;
    QToolButton* m_refresh = nullptr;
    QToolButton* m_export_csv = nullptr;
    QToolButton* m_export_excel = nullptr;
    QToolButton* m_pending = nullptr;
};

} // namespace velmora::ui
