#include "velmora/ui/calendar/calendar_panel_parts.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

#include "velmora/ui/common/records_table_model.h"

namespace velmora::ui {

QFrame* calendar_surface_frame(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("markingsTableSurface"));
    return frame;
}

QLabel* calendar_wrapping_label(const QString& object_name, QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(object_name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    return label;
}

QTableView* calendar_records_table(RecordsTableBase* model, QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->setVisible(false);
    return table;
}

} // namespace velmora::ui
