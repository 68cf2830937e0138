#pragma once

#include <QStringList>

class QWidget;

namespace velmora::ui_shot {

/// A records table's key columns, its row buttons (a `TableActionsDelegate`) and its "Estado", lie wholly inside the
/// table's visible area: one finding a line added to `findings` for each that a sideways scroll bar leaves partly or
/// wholly out of view. A view pinned over the table that shows the column whole keeps it in view.
void check_key_columns(const QWidget& window, QStringList& findings);

} // namespace velmora::ui_shot
