#include "velmora/ui/common/header_fit.h"

#include <algorithm>
#include <utility>

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

namespace velmora::ui {
namespace {

// The header's own measure of a section's title, as it lays itself out.
struct HeaderAccess : QHeaderView
{
    using QHeaderView::sectionSizeFromContents;
};

class StretchedTitleKeeper : public QObject
{
public:
    StretchedTitleKeeper(QTableView* table, std::vector<StretchedColumn> columns)
        : QObject(table)
        , m_table(table)
        , m_columns(std::move(columns))
    {
        const bool text_floor = std::any_of(m_columns.begin(), m_columns.end(), [](const StretchedColumn& stretched) {
            return stretched.floor == StretchFloor::TitleAndTexts;
        });
        table->viewport()->installEventFilter(this);
        table->horizontalHeader()->installEventFilter(this);
        // Columns sized to their contents change with every page of rows.
        connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { schedule(); });
        if (text_floor && table->model() != nullptr) {
            // New texts may be wider than the old ones.
            const QAbstractItemModel* model = table->model();
            connect(model, &QAbstractItemModel::modelReset, this, [this] { schedule(); });
            connect(model, &QAbstractItemModel::layoutChanged, this, [this] { schedule(); });
            connect(model, &QAbstractItemModel::rowsInserted, this, [this] { schedule(); });
            connect(model, &QAbstractItemModel::dataChanged, this, [this] { schedule(); });
        }
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type first: the table sends its filters events while it is destroyed, when its members may no longer
        // be called.
        const QEvent::Type type = event->type();
        if ((type == QEvent::Resize && watched == m_table->viewport()) ||
            ((type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::Show) &&
             watched == m_table->horizontalHeader())) {
            schedule();
        }
        return false;
    }

private:
    void schedule()
    {
        if (m_queued) {
            return;
        }
        m_queued = true;
        QTimer::singleShot(0, this, [this] {
            m_queued = false;
            fit();
        });
    }

    const StretchedColumn* stretched(int column) const
    {
        const auto found = std::find_if(m_columns.begin(), m_columns.end(), [column](const StretchedColumn& stretched) {
            return stretched.column == column;
        });
        return found == m_columns.end() ? nullptr : &*found;
    }

    void fit()
    {
        QHeaderView* header = m_table->horizontalHeader();
        if (m_table->model() == nullptr || m_fitting) {
            return;
        }
        m_fitting = true;
        int others = 0;
        int titles = 0;
        std::vector<std::pair<int, int>> needed;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) {
                continue;
            }
            const StretchedColumn* stretch = stretched(column);
            if (stretch == nullptr) {
                others += header->sectionSize(column);
                continue;
            }
            int width = (header->*(&HeaderAccess::sectionSizeFromContents))(column).width();
            if (stretch->floor == StretchFloor::TitleAndTexts) {
                width = std::max(width, static_cast<const QAbstractItemView*>(m_table)->sizeHintForColumn(column));
            }
            needed.emplace_back(column, width);
            titles += width;
        }
        const bool room = m_table->viewport()->width() - others >= titles;
        for (const auto& [column, width] : needed) {
            if (room) {
                header->setSectionResizeMode(column, QHeaderView::Stretch);
            } else {
                header->setSectionResizeMode(column, QHeaderView::Interactive);
                header->resizeSection(column, width);
            }
        }
        m_fitting = false;
    }

    QTableView* m_table;
    std::vector<StretchedColumn> m_columns;
    bool m_fitting = false;
    bool m_queued = false;
};

} // namespace

void keep_stretched_titles_whole(QTableView* table, std::vector<int> stretched_columns, StretchFloor floor)
{
    std::vector<StretchedColumn> columns;
    columns.reserve(stretched_columns.size());
    for (const int column : stretched_columns) {
        columns.push_back({column, floor});
    }
    keep_stretched_columns_whole(table, std::move(columns));
}

void keep_stretched_columns_whole(QTableView* table, std::vector<StretchedColumn> stretched_columns)
{
    new StretchedTitleKeeper(table, std::move(stretched_columns));
}

} // namespace velmora::ui
