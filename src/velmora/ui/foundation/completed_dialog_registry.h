#pragma once

#include <cstddef>
#include <map>

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

namespace velmora::ui {

/// Deletes the modal dialogs a view creates over and over once their exec has returned, through the event loop,
/// and proves at shutdown that all of them are gone. UI thread only.
class CompletedDialogRegistry : public QObject
{
    Q_OBJECT

public:
    /// Throws domain::ValueError "El registro de diálogos requiere un propietario" for a blank owner.
    CompletedDialogRegistry(QObject* view, const QString& owner);

    /// Schedules the finished dialog's deletion. Throws std::runtime_error after shutdown, for a destroyed dialog and
    /// for one already retired.
    void retire(const QPointer<QDialog>& dialog);
    /// Retired dialogs still alive.
    std::size_t pending() const
    {
        return m_retired.size();
    }
    /// Once: deletes the retired dialogs still alive at once; throws std::runtime_error when Qt leaves any behind.
    void shutdown();

private:
    void release(quintptr token);

    QString m_owner;
    std::map<quintptr, QPointer<QDialog>> m_retired;
    bool m_closing = false;
};

} // namespace velmora::ui
