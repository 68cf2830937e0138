/*
 * Maps each kind of change to the pages it concerns and merges bursts of change notices into one
 * handler call. `notify` records the kind in a flag and restarts a single-shot timer; when that
 * runs out, `fire` clears the flags and calls the handler once.
 */
#include "velmora/ui/shell/change_propagation.h"

#include <utility>

#include <QTimer>

namespace velmora::ui {

std::vector<WorkspacePage> pages_concerned_by(ChangeKind kind)
{
    if (kind == ChangeKind::Structure) {
        return {WorkspacePage::Dashboard,
                WorkspacePage::Events,
                WorkspacePage::Employees,
                WorkspacePage::Schedules,
                WorkspacePage::Results,
                WorkspacePage::Audit};
    }
    // Attendance changes leave out the Employees and Schedules pages.
    return {WorkspacePage::Dashboard, WorkspacePage::Events, WorkspacePage::Results, WorkspacePage::Audit};
}

ChangeCoalescer::ChangeCoalescer(std::function<void(ChangeKind)> handle, QObject* parent)
    : QObject(parent)
    , m_handle(std::move(handle))
{}

void ChangeCoalescer::notify(ChangeKind kind)
{
    if (kind == ChangeKind::Structure) {
        m_structure = true;
    } else {
        m_attendance = true;
    }
    // Created with the first notice, so `timer()` returns null until then.
    if (m_timer == nullptr) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setInterval(kDelayMs);
        connect(m_timer, &QTimer::timeout, this, &ChangeCoalescer::fire);
    }
    // Starting a running timer begins the wait anew: notices at 0, 30 and 60 ms lead to one call
    // at about 105 ms.
    m_timer->start();
}

void ChangeCoalescer::stop()
{
    m_structure = false;
    m_attendance = false;
    if (m_timer != nullptr) {
        m_timer->stop();
    }
}

void ChangeCoalescer::fire()
{
    // Cleared before handling, so a notice raised by a page during the refresh waits for its own turn.
    const bool structure = std::exchange(m_structure, false);
    const bool attendance = std::exchange(m_attendance, false);
    if (structure) {
        m_handle(ChangeKind::Structure);
    } else if (attendance) {
        m_handle(ChangeKind::Attendance);
    }
}

} // namespace velmora::ui
