#pragma once

#include <vector>

#include <QObject>

class QColor;
class QFrame;
class QGridLayout;
class QPalette;
class QString;
class QWidget;

namespace velmora::ui {

/// The legend above the month grid: a chip per day status in the attendance view, one per pay colour in the
/// negotiation view, in as many columns as the left panel's width holds, tinted for the dialog's surface.
class CalendarLegend : public QObject
{
    Q_OBJECT

public:
    /// The chips take `palette`'s surface and text (the dialog's, as the profiles colour it).
    CalendarLegend(const QPalette& palette, QWidget* parent);

    QWidget* widget() const
    {
        return m_widget;
    }
    const std::vector<QFrame*>& attendance_legend_chips() const
    {
        return m_attendance_chips;
    }
    const std::vector<QFrame*>& overtime_legend_chips() const
    {
        return m_overtime_chips;
    }

    /// Shows the view's chips in the columns `width` holds; the others are hidden.
    void relayout(int width, bool overtime_mode);
    /// The chips read the palette's surface and text again.
    void restyle(const QPalette& palette);

private:
    QFrame* build_chip(const QString& text, const QColor& colour, const QPalette& palette);
    static void style_chip(QFrame* chip, const QPalette& palette);

    QWidget* m_widget = nullptr;
    QGridLayout* m_layout = nullptr;
    std::vector<QFrame*> m_attendance_chips;
    std::vector<QFrame*> m_overtime_chips;
};

} // namespace velmora::ui
