#include "velmora/ui/common/header_fit.h"

#include <algorithm>
#include <utility>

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
    StretchedTitleKeeper(QTableView* table, std::vector<int> columns)
        : QObject(table)
        , m_table(table)
        , m_columns(std::move(columns))
    {
        table->viewport()->installEventFilter(this);
        table->horizontalHeader()->installEventFilter(this);
        // Columns sized to their contents change with every page of rows.
        connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { schedule(); });
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((watched == m_table->viewport() && type == QEvent::Resize) ||
            (watched == m_table->horizontalHeader() &&
             (type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::Show))) {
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

    bool stretched(int column) const
    {
        return std::find(m_columns.begin(), m_columns.end(), column) != m_columns.end();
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
            if (!stretched(column)) {
                others += header->sectionSize(column);
                continue;
            }
            const int width = (header->*(&HeaderAccess::sectionSizeFromContents))(column).width();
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
    std::vector<int> m_columns;
    bool m_fitting = false;
    bool m_queued = false;
};

} // namespace

void keep_stretched_titles_whole(QTableView* table, std::vector<int> stretched_columns)
{
    new StretchedTitleKeeper(table, std::move(stretched_columns));
}

} // namespace velmora::ui
