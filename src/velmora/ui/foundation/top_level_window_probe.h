#pragma once

#include <QObject>

class QEvent;

namespace velmora::ui {

/// Whether ATTENDANCE_DEBUG_TOPLEVEL is exactly "1", "YES", "yes", "TRUE" or "true" after trimming.
bool top_level_probe_enabled();

/// Warns about top-level windows (other than main windows) shown at 96 by 96 pixels or less. Never consumes events.
class TopLevelWindowProbe : public QObject
{
    Q_OBJECT

public:
    explicit TopLevelWindowProbe(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace velmora::ui
