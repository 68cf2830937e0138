#pragma once

#include <utility>

#include <QAbstractButton>

namespace velmora::ui {

/// A painted two-position toggle: unchecked is the left view ("Asistencia"), checked the right one ("Negociación").
class EmployeeCalendarViewSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    EmployeeCalendarViewSwitch(const QString& left_label = {}, const QString& right_label = {}, QWidget* parent = nullptr);

    std::pair<QString, QString> labels() const
    {
        return {m_left_label, m_right_label};
    }
    /// 0.0 left .. 1.0 right.
    double thumb_position() const
    {
        return m_thumb_position;
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_left_label;
    QString m_right_label;
    double m_thumb_position = 0.0;
};

} // namespace velmora::ui
