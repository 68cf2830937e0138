#pragma once

#include <functional>

#include <QDateTime>
#include <QDialog>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTimer;

namespace velmora::application {
class AppClock;
} // namespace velmora::application

namespace velmora::ui {

/// "Reloj de desarrollo": moves the application clock to a chosen time and freezes or resumes it. The clock changes
/// only on "Aplicar"; "Cancelar" and the close button leave it as it was.
class DevClockDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kRefreshIntervalMs = 300;

    /// `system_now` gives the computer's time ("Tomar hora del sistema"); the real one when empty.
    DevClockDialog(application::AppClock& clock, QWidget* parent = nullptr, std::function<QDateTime()> system_now = {});

    QDateTimeEdit* editor() const
    {
        return m_editor;
    }
    QCheckBox* pause_box() const
    {
        return m_pause;
    }
    QLabel* live_label() const
    {
        return m_live;
    }
    QTimer* refresh_timer() const
    {
        return m_timer;
    }

    /// "Tomar hora del sistema".
    void set_system_now();
    /// "Aplicar".
    void apply_and_accept();
    void refresh_preview();

private:
    application::AppClock& m_clock;
    std::function<QDateTime()> m_system_now;
    QDateTimeEdit* m_editor = nullptr;
    QCheckBox* m_pause = nullptr;
    QLabel* m_live = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace velmora::ui
