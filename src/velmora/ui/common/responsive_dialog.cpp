#include "velmora/ui/common/responsive_dialog.h"

#include <algorithm>
#include <string>

#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "velmora/diagnostics/logging.h"
#include "velmora/ui/common/button_fit.h"
#include "velmora/ui/common/screen_room.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.dialog";

std::string identity_of(const QObject* object)
{
    return std::to_string(reinterpret_cast<quintptr>(object));
}

// Moves the first item of `from` to the end of `to`, keeping what it is: a widget keeps its alignment (not its
// stretch), a nested layout or a spacer moves as it is.
void move_first_item(QBoxLayout* from, QBoxLayout* to)
{
    QLayoutItem* item = from->takeAt(0);
    if (item == nullptr) {
        return;
    }
    if (QWidget* widget = item->widget()) {
        const Qt::Alignment alignment = item->alignment();
        delete item;
        to->addWidget(widget, 0, alignment);
    } else if (QLayout* layout = item->layout()) {
        to->addLayout(layout);
    } else {
        to->addItem(item);
    }
}

// Grows the dialog until its scrolled content fits, up to the screen's free area: on its first show, and again when
// the content grows while it is shown (a field that appears for one kind of marking). The size a dialog opens at is
// where it starts; its content scrolls only when the screen has no more room (a large zoom on a small screen).
class FitContentToScreen : public QObject
{
public:
    FitContentToScreen(QDialog* dialog, QScrollArea* scroll)
        : QObject(dialog)
        , m_dialog(dialog)
        , m_scroll(scroll)
    {
        dialog->installEventFilter(this);
        scroll->widget()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type first: the dialog and its content send their filters events while they are destroyed, when
        // their members may no longer be called.
        const QEvent::Type type = event->type();
        if (type == QEvent::Show && watched == m_dialog) {
            fit();
        } else if (type == QEvent::LayoutRequest && (watched == m_scroll->widget() || watched == m_dialog) &&
                   m_dialog->isVisible() && !m_queued) {
            // The content's new size (or the button row's, after a font change) is known once its layout has run.
            m_queued = true;
            QTimer::singleShot(0, this, [this] {
                m_queued = false;
                fit();
            });
        }
        return false;
    }

private:
    void fit()
    {
        // A minimised dialog shows only its compact bar.
        if (!m_scroll->isVisibleTo(m_dialog)) {
            return;
        }
        // The rows kept below the scroll area (the buttons) never scroll: the dialog is at least as wide as they
        // need, or a zoomed button row overlaps itself, since the dialog's own minimum size lets it be narrower.
        int fixed_rows_extra = 0;
        if (QLayout* layout = m_dialog->layout()) {
            layout->activate();
            fixed_rows_extra = std::max(layout->totalMinimumSize().width() - m_dialog->width(), 0);
        }
        QWidget* content = m_scroll->widget();
        const QSize viewport = m_scroll->viewport()->size();
        // Without a horizontal scroll bar, content narrower than its minimum would be cut on the right.
        const int extra_width =
            std::max(std::max(content->minimumSizeHint().width() - viewport.width(), 0), fixed_rows_extra);
        const int width = viewport.width() + extra_width;
        const int needed_height =
            content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        const int extra_height = std::max(needed_height - viewport.height(), 0);
        if (extra_width == 0 && extra_height == 0) {
            return;
        }
        QSize target = m_dialog->size() + QSize(extra_width, extra_height);
        if (const QRect room = screen_room(*m_dialog); !room.isEmpty()) {
            target = target.boundedTo(room.size() * 0.92);
        }
        m_dialog->resize(target.expandedTo(m_dialog->size()));
    }

    QDialog* m_dialog;
    QScrollArea* m_scroll;
    bool m_queued = false;
};

// Bounds a window to its screen's free area on every show and resize, and places it inside the area when it shows
// or when its frame turns out other than it was counted (see keep_window_on_screen).
class KeepOnScreen : public QObject
{
public:
    explicit KeepOnScreen(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QString::fromLatin1(kName));
        window->installEventFilter(this);
    }

    static constexpr const char* kName = "keepWindowOnScreen";

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched != m_window || m_fitting) {
            return false;
        }
        // A window manager frames a window after it has shown, and the platform then moves it: a frame other than
        // the one it was fitted with fits and places it again, so its title bar and bottom stay on the screen.
        const bool reframed = type == QEvent::Move && m_window->isVisible() && window_frame(*m_window) != m_frame;
        if (type == QEvent::Show || type == QEvent::Resize || reframed) {
            m_fitting = true;
            fit(type != QEvent::Resize);
            m_fitting = false;
        }
        return false;
    }

private:
    void fit(bool place)
    {
        if (!m_window->isWindow() || (m_window->windowState() & (Qt::WindowMinimized | Qt::WindowFullScreen))) {
            return;
        }
        const QRect area = screen_room(*m_window);
        if (area.isEmpty()) {
            return;
        }
        // The title bar and borders come on top of the client size.
        m_frame = window_frame(*m_window);
        const QSize room = client_room(*m_window);
        const QSize minimum = m_window->minimumSize();
        if (minimum.width() > room.width() || minimum.height() > room.height()) {
            m_window->setMinimumSize(minimum.boundedTo(room));
        }
        if (m_window->width() > room.width() || m_window->height() > room.height()) {
            m_window->resize(m_window->size().boundedTo(room));
        }
        // Placed inside the area when it shows; the user may move it anywhere afterwards.
        if (!place) {
            return;
        }
        const QRect placed = m_window->geometry().marginsAdded(m_frame);
        QPoint corner = placed.topLeft();
        corner.setX(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() + 1 - placed.width())));
        corner.setY(std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height())));
        if (corner != placed.topLeft()) {
            m_window->move(corner);
        }
    }

    QWidget* m_window;
    QMargins m_frame;
    bool m_fitting = false;
};

// Keeps a window within its screen's available area: whenever it is shown or resized, its size (and its minimum
// size, so a large zoom cannot hold it open past the screen) is bounded to the area, and it shows inside it. The one
// place dialogs fit the screen; installing it twice does nothing more.
void keep_window_on_screen(QWidget* window)
{
    if (window == nullptr ||
        window->findChild<QObject*>(QString::fromLatin1(KeepOnScreen::kName), Qt::FindDirectChildrenOnly) != nullptr) {
        return;
    }
    new KeepOnScreen(window);
}

} // namespace

void enable_dialog_responsive_layout(QDialog* dialog, QBoxLayout* root_layout, ResponsiveDialogOptions options)
{
    dialog->setSizeGripEnabled(true);
    dialog->setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    dialog->setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    if (options.minimum_size) {
        dialog->setMinimumSize(*options.minimum_size);
    }
    const int spacing = std::max(root_layout->spacing(), 0);

    auto* host = new QWidget(dialog);
    host->setObjectName(QStringLiteral("dialogNormalContent"));
    auto* host_layout = new QVBoxLayout(host);
    host_layout->setContentsMargins(0, 0, 0, 0);
    host_layout->setSpacing(spacing);
    while (root_layout->count() > 0) {
        move_first_item(root_layout, host_layout);
    }
    root_layout->addWidget(host, 1);

    auto* controller = new DialogMinimizeController(dialog, host);
    root_layout->addWidget(controller->compact_bar());
    QObject::connect(dialog, &QDialog::finished, controller, &DialogMinimizeController::shutdown);
    keep_window_on_screen(dialog);

    const int scrolling = std::max(host_layout->count() - std::max(options.fixed_bottom_items, 0), 0);
    if (scrolling == 0) {
        return;
    }
    auto* scroll = new QScrollArea(host);
    scroll->setObjectName(QStringLiteral("dialogContentScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(options.allow_horizontal_scroll ? Qt::ScrollBarAsNeeded
                                                                         : Qt::ScrollBarAlwaysOff);
    auto* container = new QWidget();
    container->setObjectName(QStringLiteral("dialogContentContainer"));
    container->setAttribute(Qt::WA_StyledBackground, true);
    auto* container_layout = new QVBoxLayout(container);
    container_layout->setContentsMargins(0, 0, 0, 0);
    container_layout->setSpacing(spacing);
    for (int i = 0; i < scrolling; ++i) {
        move_first_item(host_layout, container_layout);
    }
    scroll->setWidget(container);
    host_layout->insertWidget(0, scroll, 1);
    new FitContentToScreen(dialog, scroll);
    refresh_button_text_fit(dialog);
}

DialogMinimizeController::DialogMinimizeController(QDialog* dialog, QWidget* content_host)
    : QObject(dialog)
    , m_dialog(dialog)
    , m_content_host(content_host)
    , m_timer(new QTimer(this))
{
    m_bar = new QFrame(dialog);
    m_bar->setObjectName(QStringLiteral("dialogCompactBar"));
    auto* bar_layout = new QHBoxLayout(m_bar);
    bar_layout->setContentsMargins(12, 10, 12, 10);
    bar_layout->setSpacing(8);
    m_label = new QLabel(QStringLiteral("Ventana minimizada"), m_bar);
    m_label->setObjectName(QStringLiteral("dialogCompactLabel"));
    m_label->setWordWrap(true);
    bar_layout->addWidget(m_label, 1);
    m_bar->hide();

    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &DialogMinimizeController::enter_compact);
    dialog->installEventFilter(this);
    diagnostics::log_info(kLogger,
                          "dialog.lifecycle_open dialog_id=" + identity_of(dialog) + " controller_id=" +
                              identity_of(this) + " title=\"" + dialog->windowTitle().toStdString() + "\"");
}

bool DialogMinimizeController::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: a dying dialog still sends its filters events, and reading the pointer to it then is a
    // downcast of what is no longer a dialog.
    if (event->type() == QEvent::WindowStateChange && m_active && watched == m_dialog) {
        if (m_let_through > 0) {
            --m_let_through;
        } else if (m_dialog->windowState().testFlag(Qt::WindowMinimized)) {
            schedule_compact();
        } else if (m_compact) {
            restore();
        }
    }
    return false;
}

void DialogMinimizeController::shutdown()
{
    if (!m_active) {
        return;
    }
    m_active = false;
    m_pending = false;
    m_timer->stop();
    if (!m_dialog.isNull()) {
        m_dialog->removeEventFilter(this);
        diagnostics::log_info(kLogger,
                              "dialog.lifecycle_closed dialog_id=" + identity_of(m_dialog.data()) +
                                  " controller_id=" + identity_of(this));
    }
    m_dialog.clear();
    m_content_host.clear();
    m_bar.clear();
    m_label.clear();
}

bool DialogMinimizeController::usable(bool require_visible) const
{
    if (!m_active || m_dialog.isNull() || m_content_host.isNull() || m_bar.isNull()) {
        return false;
    }
    return !require_visible || m_dialog->isVisible();
}

void DialogMinimizeController::schedule_compact()
{
    if (m_compact || m_pending || !usable(true)) {
        return;
    }
    m_pending = true;
    m_timer->start();
}

void DialogMinimizeController::enter_compact()
{
    m_pending = false;
    if (m_compact || !usable(true)) {
        return;
    }
    m_compact = true;
    m_normal_minimum = m_dialog->minimumSize();
    m_normal_maximum = m_dialog->maximumSize();
    // The steps below change the window state themselves.
    m_let_through = std::max(m_let_through, 3);
    m_dialog->setWindowState(m_dialog->windowState() & ~Qt::WindowMinimized);
    if (!m_label.isNull()) {
        m_label->setText(m_dialog->windowTitle() + QStringLiteral(" minimizada"));
    }
    m_content_host->hide();
    m_bar->show();
    const QSize hint = m_bar->sizeHint();
    const QSize compact_size(std::max(hint.width() + 24, 320), hint.height() + 24);
    m_dialog->setMinimumSize(compact_size);
    m_dialog->setMaximumSize(compact_size);
    m_dialog->resize(compact_size);
    m_dialog->showNormal();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void DialogMinimizeController::restore()
{
    m_compact = false;
    if (!usable(false)) {
        return;
    }
    m_bar->hide();
    m_content_host->show();
    m_dialog->setMaximumSize(m_normal_maximum);
    m_dialog->setMinimumSize(m_normal_minimum);
    m_dialog->adjustSize();
    m_dialog->raise();
    m_dialog->activateWindow();
}

} // namespace velmora::ui
