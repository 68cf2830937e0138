#pragma once

#include <QObject>

#include "velmora/application/services/markings/event_service.h"
#include "velmora/ui/common/paged_list_driver.h"

class QComboBox;
class QWidget;

namespace velmora::ui {

class PageControls;

/// The markings tab's page controls with the page-size combo between the page label and "Siguiente".
class EventsPaging : public QObject
{
    Q_OBJECT

public:
    explicit EventsPaging(QWidget* parent);

    /// The loads a chosen page size goes to; before the combo is used.
    void attach(PagedListDriver<application::MarkingListRow>& driver);

    PageControls* controls() const
    {
        return m_controls;
    }
    QComboBox* page_size_combo() const
    {
        return m_page_size;
    }

private:
    void page_size_chosen(int index);

    PagedListDriver<application::MarkingListRow>* m_driver = nullptr;
    PageControls* m_controls = nullptr;
    QComboBox* m_page_size = nullptr;
};

} // namespace velmora::ui
