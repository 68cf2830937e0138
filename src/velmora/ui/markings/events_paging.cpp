/*
 * Offers a choice of rows per page inside the page controls and passes a new choice to the
 * attached list driver. Until attach() is called, choices are ignored.
 */
#include "velmora/ui/markings/events_paging.h"

#include <QComboBox>

#include "velmora/ui/common/page_controls.h"

namespace velmora::ui {

namespace {

constexpr int kPageSizes[] = {10, 25, 50, 100};

} // namespace

EventsPaging::EventsPaging(QWidget* parent)
    : QObject(parent)
{
    m_controls = new PageControls(parent);
    m_page_size = new QComboBox(m_controls);
    m_page_size->setObjectName(QStringLiteral("eventsPageSizeCombo"));
    m_page_size->setToolTip(QStringLiteral("Cantidad de marcaciones visibles por página"));
    for (const int size : kPageSizes) {
        m_page_size->addItem(QStringLiteral("%1 por página").arg(size), size);
    }
    // Selected before the signal is connected, so the default does not count as a choice.
    m_page_size->setCurrentIndex(m_page_size->findData(application::kDefaultModulePageSize));
    m_controls->add_before_next(m_page_size);
    connect(m_page_size, &QComboBox::currentIndexChanged, this, [this](int index) { page_size_chosen(index); });
}

void EventsPaging::attach(PagedListDriver<application::MarkingListRow>& driver)
{
    m_driver = &driver;
}

void EventsPaging::page_size_chosen(int index)
{
    const int size = m_page_size->itemData(index).toInt();
    // With no item selected the index is -1 and its data converts to 0, which stops here; the
    // current size causes no reload.
    if (m_driver == nullptr || size <= 0 || size == m_driver->page_size()) {
        return;
    }
    m_driver->set_page_size(size);
}

} // namespace velmora::ui
