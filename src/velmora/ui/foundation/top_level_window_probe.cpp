/*
 * Logs a warning for tiny stray windows as they appear, to help find widgets shown without a
 * parent by mistake. The filter only sees events of the objects it is installed on, and it lets
 * each event pass; a separate environment switch tells callers whether to use it.
 */
#include "velmora/ui/foundation/top_level_window_probe.h"

#include <cstdlib>
#include <string>

#include <QEvent>
#include <QMainWindow>
#include <QWidget>

#include "velmora/diagnostics/logging.h"
#include "velmora/domain/flag_words.h"

namespace velmora::ui {

namespace {

constexpr int kTinyEdge = 96;

} // namespace

bool top_level_probe_enabled()
{
    const char* raw = std::getenv("ATTENDANCE_DEBUG_TOPLEVEL");
    if (raw == nullptr) {
        return false;
    }
    const std::string value = QString::fromUtf8(raw).trimmed().toStdString();
    // An unset variable or an unknown word leaves the probe off.
    return domain::parse_flag_word(value, domain::kExactDebugSwitchWords).value_or(false);
}

TopLevelWindowProbe::TopLevelWindowProbe(QObject* parent)
    : QObject(parent)
{}

bool TopLevelWindowProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show || watched == nullptr || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    // Child widgets get show events too, but only windows of their own count.
    if (!widget->isWindow() || qobject_cast<QMainWindow*>(widget) != nullptr) {
        return false;
    }
    // Both edges must be small: 96x96 is reported, 97x20 is not.
    if (widget->width() <= kTinyEdge && widget->height() <= kTinyEdge) {
        diagnostics::log_warning(
            "velmora.ui.toplevel",
            std::string("Tiny top-level window detected: class=") + widget->metaObject()->className() +
                " object=" + widget->objectName().toStdString() + " title='" + widget->windowTitle().toStdString() +
                "' size=" + std::to_string(widget->width()) + "x" + std::to_string(widget->height()) +
                " flags=" + std::to_string(static_cast<int>(widget->windowType())));
    }
    return false;
}

} // namespace velmora::ui
