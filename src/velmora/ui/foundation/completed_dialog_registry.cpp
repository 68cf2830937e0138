/*
 * Tracks finished dialogs from the moment they are handed over until Qt has really destroyed them.
 * retire records a dialog and posts its deletion, and release drops the record when the destroyed
 * signal arrives. shutdown refuses further dialogs, forces the pending deletions and throws if a
 * record remains.
 */
#include "velmora/ui/foundation/completed_dialog_registry.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>

#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.dialog";

} // namespace

CompletedDialogRegistry::CompletedDialogRegistry(QObject* view, const QString& owner)
    : QObject(view)
    , m_owner(owner.trimmed())
{
    if (m_owner.isEmpty()) {
        throw domain::ValueError("El registro de diálogos requiere un propietario");
    }
}

// Each check throws before anything is recorded or posted, so a refused dialog is left as it was.
void CompletedDialogRegistry::retire(const QPointer<QDialog>& dialog)
{
    if (m_closing) {
        throw std::runtime_error("El propietario de dialogos Qt ya esta cerrado");
    }
    if (dialog.isNull()) {
        throw std::runtime_error("No se puede retirar un diálogo Qt ya destruido");
    }
    // The address serves as key because it outlives the dialog: when destroyed fires, the QPointer
    // is already null. release frees the key, so a later dialog at the same address is accepted.
    const auto token = reinterpret_cast<quintptr>(dialog.data());
    if (m_retired.contains(token)) {
        throw std::runtime_error("El diálogo Qt ya fue retirado");
    }
    m_retired.emplace(token, dialog);
    connect(dialog.data(), &QObject::destroyed, this, [this, token] { release(token); });
    diagnostics::log_info(kLogger,
                          "dialog.retired owner=" + m_owner.toStdString() + " dialog_id=" + std::to_string(token) +
                              " title=\"" + dialog->windowTitle().toStdString() +
                              "\" pending=" + std::to_string(m_retired.size()));
    dialog->deleteLater();
}

void CompletedDialogRegistry::shutdown()
{
    if (m_closing) {
        return;
    }
    // Set before any deletion, so a dialog's destruction cannot retire another; a second shutdown
    // returns at once, even after one that threw.
    m_closing = true;
    diagnostics::log_info(kLogger,
                          "dialog.registry_closed owner=" + m_owner.toStdString() +
                              " pending=" + std::to_string(m_retired.size()));
    // Copied because each deletion calls release, which erases from m_retired and would upset a
    // loop over it.
    std::vector<QPointer<QDialog>> alive;
    for (const auto& [token, dialog] : m_retired) {
        if (!dialog.isNull()) {
            alive.push_back(dialog);
        }
    }
    for (const auto& dialog : alive) {
        // Tested again, since an earlier deletion may have destroyed this dialog as its child.
        if (!dialog.isNull()) {
            QCoreApplication::sendPostedEvents(dialog.data(), QEvent::DeferredDelete);
        }
    }
    if (!m_retired.empty()) {
        throw std::runtime_error("Qt no destruyo " + std::to_string(m_retired.size()) +
                                 " dialogos finalizados del propietario " + m_owner.toStdString());
    }
}

void CompletedDialogRegistry::release(quintptr token)
{
    if (m_retired.erase(token) == 0) {
        return;
    }
    diagnostics::log_info(kLogger,
                          "dialog.destroyed owner=" + m_owner.toStdString() + " dialog_id=" + std::to_string(token) +
                              " pending=" + std::to_string(m_retired.size()));
}

} // namespace velmora::ui
