#pragma once

class QWidget;

namespace velmora::ui {

/// The calendar dialog's zoom, read from its font: the pixel sizes its parts hold themselves grow with it.
class CalendarZoom
{
public:
    explicit CalendarZoom(QWidget* dialog)
        : m_dialog(dialog)
    {
    }

    /// How much larger the dialog's font is than the normal zoom's 10 points; never below 1.
    double scale() const;
    /// A pixel size of the normal zoom at the dialog's zoom.
    int scaled(int pixels) const;
    /// The icon buttons and the month arrows grow with a zoomed font, as the main window's own do.
    void scale_icon_buttons() const;

private:
    QWidget* m_dialog = nullptr;
};

} // namespace velmora::ui
