#pragma once

#include <optional>

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QSize>

class QBoxLayout;
class QDialog;
class QLabel;
class QTimer;

namespace velmora::ui {

struct ResponsiveDialogOptions
{
    /// How many of the root layout's last items stay below the scroll area (negative counts as 0).
    int fixed_bottom_items = 1;
    /// None leaves the dialog's minimum size alone.
    std::optional<QSize> minimum_size = QSize(360, 260);
    bool allow_horizontal_scroll = true;
};

/// Called last in a dialog's constructor, once its root layout is filled: makes the dialog resizable with a minimum
/// size, moves all but the last items into a scroll area so the buttons stay visible, and turns minimising into a
/// compact bar that names the dialog, so a modal dialog never vanishes while it blocks the main window. When first
/// shown, the dialog grows from its opening size until its content fits without scrolling, as far as the screen allows.
void enable_dialog_responsive_layout(QDialog* dialog, QBoxLayout* root_layout, ResponsiveDialogOptions options = {});

/// Replaces minimising a dialog with a compact bar; lives until the dialog finishes.
class DialogMinimizeController : public QObject
{
    Q_OBJECT

public:
    DialogMinimizeController(QDialog* dialog, QWidget* content_host);

    QFrame* compact_bar() const
    {
        return m_bar;
    }
    bool compact() const
    {
        return m_compact;
    }
    bool active() const
    {
        return m_active;
    }

    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Once, when the dialog finishes: the controller reacts to nothing afterwards.
    void shutdown();

private:
    bool usable(bool require_visible) const;
    void schedule_compact();
    void enter_compact();
    void restore();

    QPointer<QDialog> m_dialog;
    QPointer<QWidget> m_content_host;
    QPointer<QFrame> m_bar;
    QPointer<QLabel> m_label;
    QSize m_normal_minimum;
    QSize m_normal_maximum;
    bool m_compact = false;
    bool m_pending = false;
    int m_let_through = 0;
    QTimer* m_timer;
    bool m_active = true;
};

} // namespace velmora::ui
