/*
 * Keeps a short history of clicks and closes and turns it, with the current windows and thread
 * names, into text for diagnostics. Events arrive through the event filter, which stores one line
 * for each recorded kind; a snapshot later joins those lines with the window and thread
 * descriptions. One mutex guards both the history and the cached window text, so a snapshot can be
 * built on another thread while the filter goes on recording.
 */
#include "velmora/ui/foundation/ui_activity_probe.h"

#include <cstdlib>
#include <string>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QThread>
#include <QWidget>

#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/stack_trace.h"
#include "velmora/diagnostics/technical_diagnostics.h"
#include "velmora/domain/flag_words.h"

namespace velmora::ui {

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString trimmed_env(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? QString() : QString::fromUtf8(value).trimmed();
}

std::string describe_window(const char* prefix, QWidget* widget)
{
    return std::string(prefix) + widget->metaObject()->className() + " title='" + utf8(widget->windowTitle()) +
           "' object='" + utf8(widget->objectName()) + "'";
}

bool on_ui_thread()
{
    auto* app = QCoreApplication::instance();
    // Without an application object there is no UI thread to match, so the answer is false and
    // callers fall back to cached text.
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace

bool ui_activity_recording_enabled()
{
    const std::string value = trimmed_env("ATTENDANCE_DEBUG_UI_ACTIVITY").toStdString();
    return domain::parse_flag_word(value, domain::kDebugSwitchWords).value_or(false);
}

UiActivityProbe::UiActivityProbe(QObject* parent)
    : QObject(parent)
{}

std::string UiActivityProbe::describe_event(QObject* watched, const QEvent* event)
{
    if (watched == nullptr || event == nullptr || !watched->isWidgetType()) {
        return {};
    }
    const char* prefix = nullptr;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        prefix = "click";
        break;
    case QEvent::MouseButtonDblClick:
        prefix = "double_click";
        break;
    case QEvent::Close:
        prefix = "close";
        break;
    // Other events give an empty text, which the event filter takes as nothing to record.
    default:
        return {};
    }
    auto* widget = static_cast<QWidget*>(watched);
    const QString window_title = widget->window() != nullptr ? widget->window()->windowTitle().trimmed() : QString();
    const QString object_name = widget->objectName().trimmed();
    // Typed text, passwords, amounts and dates are never read.
    const bool redacted =
        qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QAbstractSpinBox*>(widget) != nullptr;
    QString label;
    if (!redacted) {
        const QVariant text = widget->property("text");
        // A widget without a "text" property returns an invalid variant, which fails this test and
        // leaves the window title as the label.
        if (text.typeId() == QMetaType::QString) {
            label = text.toString().trimmed();
        }
        if (label.isEmpty()) {
            label = widget->windowTitle().trimmed();
        }
    }
    std::string parts = widget->metaObject()->className();
    if (!object_name.isEmpty()) {
        parts += " | object=" + utf8(object_name);
    }
    if (redacted) {
        parts += " | input=<redacted>";
    }
    if (!label.isEmpty()) {
        parts += " | text='" + utf8(label) + "'";
    }
    if (!window_title.isEmpty()) {
        parts += " | window='" + utf8(window_title) + "'";
    }
    return std::string(prefix) + ": " + parts;
}

bool UiActivityProbe::eventFilter(QObject* watched, QEvent* event)
{
    std::string description;
    try {
        description = describe_event(watched, event);
    } catch (...) {
        description.clear();
    }
    if (!description.empty()) {
        {
            std::lock_guard lock(m_mutex);
            m_actions.push_back(description);
            // Drops the oldest lines: with 30 kept, the 31st action pushes out the first.
            while (m_actions.size() > kMaxRecentActions) {
                m_actions.pop_front();
            }
        }
        diagnostics::log_info("velmora.ui.activity", "UI_ACTIVITY " + description);
    }
    return false;
}

std::vector<std::string> UiActivityProbe::recent_actions() const
{
    std::lock_guard lock(m_mutex);
    return {m_actions.begin(), m_actions.end()};
}

std::string UiActivityProbe::window_lines()
{
    // Widgets may only be touched on the UI thread. Other threads get the text stored by the last
    // call made there, which is empty before the first one.
    if (!on_ui_thread()) {
        std::lock_guard lock(m_mutex);
        return m_cached_window_lines;
    }
    std::string lines;
    // A plain QCoreApplication has no windows; the text then stays empty and replaces the cached
    // one.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        if (QWidget* active = QApplication::activeWindow()) {
            lines += describe_window("Active window: ", active);
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (!lines.empty()) {
                lines += '\n';
            }
            lines += describe_window("Active modal: ", modal);
        }
    }
    // Taken only after the widgets have been read, to keep the lock short.
    std::lock_guard lock(m_mutex);
    m_cached_window_lines = lines;
    return lines;
}

std::string UiActivityProbe::build_snapshot()
{
    std::vector<std::string> lines;
    // Works on a copy, and the lock is released again before window_lines takes it; the mutex is
    // not recursive, so holding it across both calls would deadlock.
    const std::vector<std::string> actions = recent_actions();
    if (!actions.empty()) {
        lines.emplace_back("Recent UI actions:");
        for (const auto& action : actions) {
            lines.push_back("- " + action);
        }
    }
    if (std::string windows = window_lines(); !windows.empty()) {
        lines.push_back(std::move(windows));
    }
    std::string threads;
    for (const auto& thread : diagnostics::live_threads()) {
        if (!threads.empty()) {
            threads += ", ";
        }
        threads += thread.name;
    }
    // Present in each snapshot, even when there are no actions or windows to show.
    lines.push_back("Live threads: " + (threads.empty() ? std::string("none") : threads));

    std::string snapshot;
    for (const auto& line : lines) {
        if (!snapshot.empty()) {
            snapshot += '\n';
        }
        snapshot += line;
    }
    return snapshot;
}

std::string UiActivityProbe::build_safe_snapshot()
{
    return diagnostics::redact_ui_snapshot(build_snapshot());
}

} // namespace velmora::ui
