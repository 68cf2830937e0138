// How wide the settings centre's section list and pages are: fixed for one opening and font, whatever page shows.
#include <algorithm>
#include <vector>

#include <QEvent>
#include <QLayout>
#include <QListWidget>
#include <QStackedWidget>

#include "velmora/ui/settings/appearance_dialog.h"

namespace velmora::ui {

namespace {

int depth_below(const QWidget* widget, const QWidget* top)
{
    int depth = 0;
    for (const QWidget* at = widget; at != nullptr && at != top; at = at->parentWidget()) {
        ++depth;
    }
    return depth;
}

/// A hidden page's layouts keep the sizes of the font they were last laid out with (a stylesheet's zoom reaches them
/// only when polished, and a hidden widget is never laid out again): they are redone innermost first, so the page's
/// hint is the one it shows with.
void settle_layouts(QWidget* page)
{
    page->ensurePolished();
    std::vector<QWidget*> widgets;
    for (QWidget* child : page->findChildren<QWidget*>()) {
        if (child->layout() != nullptr) {
            widgets.push_back(child);
        }
    }
    std::stable_sort(widgets.begin(), widgets.end(), [page](const QWidget* a, const QWidget* b) {
        return depth_below(a, page) > depth_below(b, page);
    });
    widgets.push_back(page);
    for (QWidget* widget : widgets) {
        if (QLayout* layout = widget->layout()) {
            layout->invalidate();
            layout->activate();
        }
    }
}

} // namespace

void AppearanceDialog::fit_section_list()
{
    // Every name, the station's too, so a centre without the station page has the same list.
    int widest = 0;
    for (const char* name : kSectionNames) {
        widest = std::max(widest, m_sections->fontMetrics().horizontalAdvance(QString::fromUtf8(name)));
    }
    // Frame, the item's padding and the scroll bar's room: a larger zoom widens the list rather than cutting names.
    const int width = std::max(200, widest + 2 * m_sections->frameWidth() + 24);
    if (m_sections->minimumWidth() != width || m_sections->maximumWidth() != width) {
        m_sections->setFixedWidth(width);
    }
}

void AppearanceDialog::fit_page_width()
{
    int widest = 0;
    for (int i = 0; i < m_pages->count(); ++i) {
        QWidget* page = m_pages->widget(i);
        settle_layouts(page);
        widest = std::max(widest, page->minimumSizeHint().width());
    }
    if (m_pages->minimumWidth() != widest) {
        m_pages->setMinimumWidth(widest);
    }
}

bool AppearanceDialog::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // Before the first show: the stylesheet's fonts are known, and the dialog opens as wide as its widest page.
    if (event->type() == QEvent::Polish) {
        fit_section_list();
        fit_page_width();
    }
    return handled;
}

void AppearanceDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // A stylesheet or zoom reaching the open centre.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fit_section_list();
        fit_page_width();
    }
}

} // namespace velmora::ui
