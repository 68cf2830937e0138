#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace velmora::ui {

/// The results page's loading row and the busy state it shows. A load, reprocess or export of the page makes it
/// busy; while such a job runs visibly the row shows its text and progress and the tables and action buttons wait,
/// while a silent one leaves the page usable.
class ResultsLoadingRow : public QWidget
{
    Q_OBJECT

public:
    explicit ResultsLoadingRow(QWidget* parent);

    QLabel* label() const
    {
        return m_label;
    }
    QProgressBar* progress() const
    {
        return m_progress;
    }
    QPushButton* cancel_button() const
    {
        return m_cancel;
    }
    bool busy() const
    {
        return m_busy;
    }
    /// True while a job runs that the user waits for.
    bool blocking() const
    {
        return m_busy && !isHidden();
    }

    /// Switches the loading state; `message` replaces the loading text when on, `visible` shows the row.
    void set_loading(bool on, const QString& message, bool visible);
    /// How many of a load's slices are in.
    void show_steps(int done, int count);
    /// How far an export got, in percent; only while busy.
    void show_percent(int value);
    /// Offers to stop the export under way.
    void offer_cancel();

Q_SIGNALS:
    void cancel_requested();
    /// The loading state changed: the page's tables and buttons wait while `blocking`.
    void loading_changed(bool busy, bool blocking);

private:
    bool m_busy = false;
    QLabel* m_label = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace velmora::ui
