#pragma once

#include <utility>
#include <vector>

#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace velmora::ui {

/// A dialog's busy state while a step it waits for runs: its inputs closed, a busy text shown and the busy cursor.
/// Only the inputs open when it starts are closed, and only those are opened again, so what the dialog closed on
/// purpose (a phase not reached yet) stays closed. UI thread only.
class BusyInputs
{
public:
    /// `dialog` and `label` own or outlive the inputs; null inputs are skipped.
    BusyInputs(QWidget& dialog, QLabel& label, std::vector<QWidget*> inputs)
        : m_dialog(dialog)
        , m_label(label)
        , m_inputs(std::move(inputs))
    {}

    bool busy() const
    {
        return m_busy;
    }

    /// False when the state was that already.
    bool set(bool busy)
    {
        if (busy == m_busy) {
            return false;
        }
        m_busy = busy;
        if (busy) {
            m_held.clear();
            for (QWidget* input : m_inputs) {
                if (input != nullptr && !input->testAttribute(Qt::WA_ForceDisabled)) {
                    m_held.emplace_back(input);
                    input->setEnabled(false);
                }
            }
            m_dialog.setCursor(Qt::BusyCursor);
        } else {
            for (const QPointer<QWidget>& input : m_held) {
                if (input) {
                    input->setEnabled(true);
                }
            }
            m_held.clear();
            m_dialog.unsetCursor();
        }
        m_label.setVisible(busy);
        return true;
    }

private:
    QWidget& m_dialog;
    QLabel& m_label;
    std::vector<QWidget*> m_inputs;
    std::vector<QPointer<QWidget>> m_held;
    bool m_busy = false;
};

} // namespace velmora::ui
