#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "velmora/application/services/markings/event_service.h"

class QWidget;

namespace velmora::ui {

class ManagedTaskScope;
class UiPrompts;

/// What the export asks of the tab it belongs to.
struct EventsExportHooks
{
    /// True once the tab is closing: nothing more is asked or started.
    std::function<bool()> closing;
    /// Shows a box answering background work, unless one is already open.
    std::function<void(const std::function<void()>&)> show_from_runner;
    /// An export starts or ends: the export buttons wait meanwhile.
    std::function<void(bool)> exporting;
};

/// The export of the markings shown to CSV or Excel: the file is asked for, and the copy of the rows is written in a
/// job of the tab (on the spot without a runner), one export at a time.
class EventsExport : public QObject
{
    Q_OBJECT

public:
    static constexpr int kExportTimeoutMs = 900000;

    /// `scope` is the tab's jobs, none without a runner; `actor` is who signed in.
    EventsExport(QWidget* parent,
                 ManagedTaskScope* scope,
                 application::EventService& events,
                 UiPrompts& prompts,
                 std::optional<std::int64_t> actor,
                 EventsExportHooks hooks);

    bool running() const
    {
        return m_correlation.has_value();
    }
    /// `format` is "csv" or "xlsx"; `rows` gives the rows to write once a file is chosen.
    void export_rows(const QString& format, const std::function<std::vector<application::MarkingListRow>()>& rows);

private:
    void connect_runner();
    void write(const std::vector<application::MarkingListRow>& rows, const QString& path, const QString& format);

    QWidget* m_parent;
    ManagedTaskScope* m_scope;
    application::EventService& m_events;
    UiPrompts& m_prompts;
    std::optional<std::int64_t> m_actor;
    EventsExportHooks m_hooks;
    std::optional<QString> m_correlation;
};

} // namespace velmora::ui
