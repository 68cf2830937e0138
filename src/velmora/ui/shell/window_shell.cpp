/*
 * Builds the widget tree from the outside in and returns plain pointers to the parts that callers
 * adjust later. Each widget gets its parent when it is created, so Qt's parent chain owns
 * everything and the pointers stay valid only while those widgets live. Stretch factors decide who
 * gets spare room: the content column across, the pages' host down.
 */
#include "velmora/ui/shell/window_shell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/top_bar.h"

namespace velmora::ui {

WindowShell build_window_shell(QMainWindow& window, bool development_clock)
{
    WindowShell parts;
    auto* central = new QWidget(&window);
    central->setObjectName(QStringLiteral("mainCentral"));
    parts.central_layout = new QVBoxLayout(central);
    parts.central_layout->setContentsMargins(8, 8, 8, 8);
    parts.central_layout->setSpacing(8);

    auto* shell = new QWidget(central);
    shell->setObjectName(QStringLiteral("mainShell"));
    parts.shell_layout = new QHBoxLayout(shell);
    parts.shell_layout->setContentsMargins(0, 0, 0, 0);
    parts.shell_layout->setSpacing(10);

    parts.sidebar = new Sidebar(shell);
    parts.shell_layout->addWidget(parts.sidebar);

    auto* content_shell = new QWidget(shell);
    content_shell->setObjectName(QStringLiteral("mainContentShell"));
    parts.content_layout = new QVBoxLayout(content_shell);
    parts.content_layout->setContentsMargins(0, 0, 0, 0);
    parts.content_layout->setSpacing(8);
    parts.shell_layout->addWidget(content_shell, 1);

    // The collapse button floats over the sidebar's edge, so it leaves the sidebar's header for the shell.
    QToolButton* toggle = parts.sidebar->toggle_button();
    // Changing the parent hides a widget, so it has to be shown again. The button joins no layout
    // here, so its position must be set by hand, and raising it keeps it above the content column
    // created before it.
    toggle->setParent(shell);
    toggle->show();
    toggle->raise();

    parts.top_bar = new TopBar(development_clock, content_shell);
    parts.content_layout->addWidget(parts.top_bar);

    parts.close_notice = new QLabel(content_shell);
    parts.close_notice->setObjectName(QStringLiteral("closeDeferredNotice"));
    // Plain text shows any markup characters in the message literally.
    parts.close_notice->setTextFormat(Qt::PlainText);
    parts.close_notice->setWordWrap(true);
    // A hidden widget takes no room in the layout, so the pages move up until the notice is shown.
    parts.close_notice->hide();
    parts.content_layout->addWidget(parts.close_notice);

    // A tab widget lays its pages out over its whole rectangle: the room kept for the collapse button is its host's.
    auto* pages_host = new QWidget(content_shell);
    pages_host->setObjectName(QStringLiteral("mainPagesHost"));
    parts.pages_layout = new QVBoxLayout(pages_host);
    parts.pages_layout->setContentsMargins(0, 0, 0, 0);
    parts.pages_layout->setSpacing(0);
    parts.content_layout->addWidget(pages_host, 1);

    parts.tabs = new QTabWidget(pages_host);
    parts.tabs->setObjectName(QStringLiteral("mainTabs"));
    parts.tabs->tabBar()->setObjectName(QStringLiteral("mainTabsBar"));
    // Tabs keep their own width instead of filling the bar; when they don't fit, scroll buttons
    // appear.
    parts.tabs->tabBar()->setExpanding(false);
    parts.tabs->tabBar()->setUsesScrollButtons(true);
    parts.tabs->tabBar()->setElideMode(Qt::ElideRight);
    parts.pages_layout->addWidget(parts.tabs, 1);

    parts.central_layout->addWidget(shell, 1);
    // The window takes ownership of the central widget, and with it the whole tree.
    window.setCentralWidget(central);
    return parts;
}

} // namespace velmora::ui
