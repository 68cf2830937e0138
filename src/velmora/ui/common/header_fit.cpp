#include "velmora/ui/common/header_fit.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QTimer>

#include "velmora/ui/common/queued_call.h"
#include "velmora/ui/common/table_actions_delegate.h"
#include "velmora/ui/common/wrapping_header_view.h"

namespace velmora::ui {
namespace {

// The header's own measure of a section's title, as it lays itself out.
struct HeaderAccess : QHeaderView
{
    using QHeaderView::sectionSizeFromContents;
};

// A column that gives way: the width it keeps at least and the width that shows it whole.
struct Need
{
    const StretchedColumn* column = nullptr;
    int floor = 0;
    int want = 0;
};

// Every column at its floor, and the room left shared out towards what each would show whole: the highest rank
// first, evenly within a rank.
std::vector<int> shared_widths(const std::vector<Need>& needs, int left)
{
    std::vector<int> widths;
    int top = 0;
    for (const Need& need : needs) {
        widths.push_back(need.floor);
        top = std::max(top, need.column->rank);
    }
    for (int rank = top; rank >= 0 && left > 0; --rank) {
        while (left > 0) {
            int hungry = 0;
            for (std::size_t i = 0; i < needs.size(); ++i) {
                hungry += needs[i].column->rank == rank && widths[i] < needs[i].want ? 1 : 0;
            }
            if (hungry == 0) {
                break;
            }
            const int share = std::max(left / hungry, 1);
            for (std::size_t i = 0; i < needs.size() && left > 0; ++i) {
                if (needs[i].column->rank != rank) {
                    continue;
                }
                const int grant = std::min({share, needs[i].want - widths[i], left});
                if (grant > 0) {
                    widths[i] += grant;
                    left -= grant;
                }
            }
        }
    }
    return widths;
}

// The header shares the room of stretched columns evenly. Where an even share would give one less than its whole
// width, that one keeps it and the others share the rest, the others whole: empty when even shares give every column
// at least that.
std::vector<int> levelled_widths(const std::vector<Need>& needs, int room)
{
    std::vector<int> widths(needs.size(), 0);
    std::vector<bool> settled(needs.size(), false);
    int pool = room;
    int sharing = 0;
    for (std::size_t i = 0; i < needs.size(); ++i) {
        if (needs[i].column->stretches) {
            ++sharing;
        } else {
            widths[i] = needs[i].want;
            settled[i] = true;
            pool -= needs[i].want;
        }
    }
    bool cut = false;
    for (bool changed = true; changed && sharing > 0;) {
        changed = false;
        const int share = pool / sharing;
        for (std::size_t i = 0; i < needs.size(); ++i) {
            if (!settled[i] && needs[i].want > share) {
                widths[i] = needs[i].want;
                settled[i] = true;
                pool -= needs[i].want;
                --sharing;
                changed = true;
                cut = true;
            }
        }
    }
    if (!cut) {
        return {};
    }
    for (std::size_t i = 0; i < needs.size() && sharing > 0; ++i) {
        if (!settled[i]) {
            widths[i] = pool / sharing;
            pool -= widths[i];
            --sharing;
        }
    }
    return widths;
}

// The widths with room for every floor, the columns that do not stretch whole: the stretched ones share the rest by
// what they hold. With room for each of them whole, each keeps its whole width and the rest is shared evenly (empty
// when an even share does it, as the header's own stretch); short of that, the room above their floors goes to the
// highest rank first and then evenly towards each one's whole width, so no column keeps room it does not fill while
// another is cut.
std::vector<int> roomy_widths(const std::vector<Need>& needs, int room)
{
    int pool = room;
    int wants = 0;
    int floors = 0;
    std::vector<Need> stretched;
    for (const Need& need : needs) {
        if (need.column->stretches) {
            wants += need.want;
            floors += need.floor;
            stretched.push_back(need);
        } else {
            pool -= need.want;
        }
    }
    if (wants <= pool) {
        return levelled_widths(needs, room);
    }
    const std::vector<int> shared = shared_widths(stretched, std::max(pool - floors, 0));
    std::vector<int> widths;
    std::size_t next = 0;
    for (const Need& need : needs) {
        widths.push_back(need.column->stretches ? shared[next++] : need.want);
    }
    return widths;
}

class StretchedTitleKeeper : public QObject
{
public:
    StretchedTitleKeeper(QTableView* table, std::vector<StretchedColumn> columns)
        : QObject(table)
        , m_table(table)
        , m_columns(std::move(columns))
    {
        const bool text_floor = std::any_of(m_columns.begin(), m_columns.end(), [](const StretchedColumn& stretched) {
            return stretched.floor == StretchFloor::TitleAndTexts || stretched.floor == StretchFloor::TwoLines ||
                   stretched.rank > 0 || stretched.cap_characters > 0 || stretched.floor_characters > 0;
        });
        table->viewport()->installEventFilter(this);
        table->horizontalHeader()->installEventFilter(this);
        // Columns sized to their contents change with every page of rows.
        connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { schedule(); });
        if ((text_floor || qobject_cast<WrappingHeaderView*>(table->horizontalHeader()) != nullptr) &&
            table->model() != nullptr) {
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
        if ((type == QEvent::FontChange || type == QEvent::StyleChange) && !m_fitting &&
            watched == m_table->horizontalHeader()) {
            // A new zoom or theme: the roomy titles are measured again.
            m_remeasure = true;
        }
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
        m_queued.post();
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
        if (auto* wrapping = qobject_cast<WrappingHeaderView*>(header)) {
            if (m_remeasure) {
                wrapping->set_compact(false);
            }
            wrapping->set_compact(roomy_need(*wrapping) > m_table->viewport()->width());
        }
        m_remeasure = false;
        int others = 0;
        for (int column = 0; column < header->count(); ++column) {
            if (!header->isSectionHidden(column) && stretched(column) == nullptr) {
                // Read from the contents: a section that follows them may not have been laid out again yet.
                others += header->sectionResizeMode(column) == QHeaderView::ResizeToContents
                              ? std::max(title_width(column), content_width(column))
                              : header->sectionSize(column);
            }
        }
        const int room = m_table->viewport()->width() - others;
        // Caps that hold only while short of room are lifted when every column fits whole without them.
        Needs measured = measure(true);
        if (room < measured.wanted) {
            measured = measure(false);
        }
        const std::vector<Need>& needs = measured.needs;
        const int floors = measured.floors;
        const int wanted = measured.wanted;
        const std::vector<int> floored = room >= wanted ? roomy_widths(needs, room) : std::vector<int>();
        if (!floored.empty()) {
            for (std::size_t i = 0; i < needs.size(); ++i) {
                header->setSectionResizeMode(needs[i].column->column, QHeaderView::Interactive);
                header->resizeSection(needs[i].column->column, floored[i]);
            }
        } else if (room >= wanted) {
            for (const Need& need : needs) {
                if (need.column->stretches) {
                    header->setSectionResizeMode(need.column->column, QHeaderView::Stretch);
                } else if (need.column->cap_characters > 0) {
                    // Its contents may run past the cap: held at what it claims.
                    header->setSectionResizeMode(need.column->column, QHeaderView::Interactive);
                    header->resizeSection(need.column->column, need.want);
                } else {
                    header->setSectionResizeMode(need.column->column, QHeaderView::ResizeToContents);
                }
            }
        } else {
            const std::vector<int> widths = short_widths(needs, std::max(room - floors, 0));
            for (std::size_t i = 0; i < needs.size(); ++i) {
                header->setSectionResizeMode(needs[i].column->column, QHeaderView::Interactive);
                header->resizeSection(needs[i].column->column, widths[i]);
            }
        }
        m_fitting = false;
    }

    struct Needs
    {
        std::vector<Need> needs;
        int floors = 0;
        int wanted = 0;
    };

    /// What the listed columns keep at least and want whole; `relaxed` lifts the caps that hold only while short.
    Needs measure(bool relaxed) const
    {
        const QHeaderView* header = m_table->horizontalHeader();
        Needs measured;
        for (const StretchedColumn& stretch : m_columns) {
            if (stretch.column < 0 || stretch.column >= header->count() || header->isSectionHidden(stretch.column)) {
                continue;
            }
            const int title = title_width(stretch.column);
            const int cap = relaxed && stretch.cap_while_short ? 0 : stretch.cap_characters;
            const int want = std::max(title, capped(cap, content_width(stretch.column)));
            const int floor = std::max(floor_of(stretch, title, want),
                                       stretch.floor_characters > 0 ? capped(stretch.floor_characters, want) : 0);
            measured.needs.push_back({&stretch, floor, want});
            measured.floors += floor;
            // A stretched column takes what is left, so only its floor has to fit, unless it comes first.
            measured.wanted += stretch.stretches && stretch.rank == 0 ? floor : want;
        }
        // In the header's order, as the room is shared out.
        std::sort(measured.needs.begin(), measured.needs.end(), [](const Need& a, const Need& b) {
            return a.column->column < b.column->column;
        });
        return measured;
    }

    /// The header's width of a section's title; the header never makes a section narrower than its minimum.
    int title_width(int column) const
    {
        const QHeaderView* header = m_table->horizontalHeader();
        return std::max((header->*(&HeaderAccess::sectionSizeFromContents))(column).width(),
                        header->minimumSectionSize());
    }

    /// The widths while short of room. Once a two-line column is broken, the rows are two lines tall: the ranked
    /// columns then claim no more than their texts broken onto two lines, and that column stays broken so they keep
    /// their second line; what is left goes to the stretched column.
    std::vector<int> short_widths(std::vector<Need> needs, int left) const
    {
        std::vector<int> widths = shared_widths(needs, left);
        bool broken = false;
        for (std::size_t i = 0; i < needs.size(); ++i) {
            broken = broken || (needs[i].column->floor == StretchFloor::TwoLines && widths[i] < needs[i].want);
        }
        if (!broken) {
            return widths;
        }
        for (Need& need : needs) {
            if (need.column->floor == StretchFloor::TwoLines) {
                need.want = need.floor;
            } else if (need.column->rank > 0) {
                const int column = need.column->column;
                need.want = std::max(need.floor, std::min(need.want, two_lines_width(column, content_width(column))));
            }
        }
        widths = shared_widths(needs, left);
        int spare = left;
        for (std::size_t i = 0; i < needs.size(); ++i) {
            spare -= widths[i] - needs[i].floor;
        }
        for (std::size_t i = 0; i < needs.size() && spare > 0; ++i) {
            if (needs[i].column->stretches) {
                widths[i] += spare;
                spare = 0;
            }
        }
        return widths;
    }

    /// A width of texts, at most that many average characters of the table's font (and the item's margins); no
    /// bound for 0 characters.
    int capped(int characters, int width) const
    {
        if (characters <= 0) {
            return width;
        }
        const QFontMetrics metrics(m_table->font());
        const int margins = 2 * (m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1);
        return std::min(width, characters * metrics.averageCharWidth() + margins);
    }

    int floor_of(const StretchedColumn& stretch, int title, int want) const
    {
        switch (stretch.floor) {
        case StretchFloor::TitleAndTexts:
            return want;
        case StretchFloor::Buttons:
            return std::max(title, buttons_width(stretch.column));
        case StretchFloor::TwoLines:
            return std::max(title, two_lines_width(stretch.column, want));
        case StretchFloor::Title:
            break;
        }
        return title;
    }

    /// The widest row of buttons of the column at their 100 % size.
    int buttons_width(int column) const
    {
        const auto* buttons = qobject_cast<const TableActionsDelegate*>(m_table->itemDelegateForColumn(column));
        const QAbstractItemModel* model = m_table->model();
        if (buttons == nullptr || model == nullptr) {
            return 0;
        }
        int widest = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            widest = std::max(widest, buttons->compact_width(model->index(row, column)));
        }
        return widest;
    }

    int two_lines_width(int column, int single_line) const
    {
        return two_line_width(*m_table, column, single_line);
    }

    int content_width(int column) const
    {
        return static_cast<const QAbstractItemView*>(m_table)->sizeHintForColumn(column);
    }

    /// What the columns need with single-line titles in the theme's padding.
    int roomy_need(const WrappingHeaderView& header) const
    {
        int total = 0;
        for (int column = 0; column < header.count(); ++column) {
            if (header.isSectionHidden(column)) {
                continue;
            }
            const int title = std::max(header.roomy_title_width(column), header.minimumSectionSize());
            const StretchedColumn* stretch = stretched(column);
            if (stretch != nullptr) {
                // A column that comes first claims its texts, as the fit counts it.
                total += stretch->floor == StretchFloor::Title && stretch->rank == 0
                             ? title
                             : std::max(title, capped(stretch->cap_characters, content_width(column)));
            } else if (header.sectionResizeMode(column) == QHeaderView::ResizeToContents) {
                total += std::max(title, content_width(column));
            } else {
                total += header.sectionSize(column);
            }
        }
        return total;
    }

    QTableView* m_table;
    std::vector<StretchedColumn> m_columns;
    bool m_remeasure = false;
    bool m_fitting = false;
    QueuedCall m_queued{this, [this] { fit(); }};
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

int two_line_width(const QTableView& table, int column, int single_line)
{
    const QAbstractItemModel* model = table.model();
    if (model == nullptr) {
        return single_line;
    }
    const QFontMetrics metrics(table.font());
    int widest_line = 0;
    int widest_broken = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString text = model->index(row, column).data(Qt::DisplayRole).toString();
        const int whole = metrics.horizontalAdvance(text);
        int broken = whole;
        for (qsizetype space = text.indexOf(QLatin1Char(' ')); space > 0;
             space = text.indexOf(QLatin1Char(' '), space + 1)) {
            broken = std::min(broken,
                              std::max(metrics.horizontalAdvance(text.left(space)),
                                       metrics.horizontalAdvance(text.mid(space + 1))));
        }
        widest_line = std::max(widest_line, whole);
        widest_broken = std::max(widest_broken, broken);
    }
    // A couple of pixels more: the text layout's rounding must not push a line's last character onto the next.
    return std::min(single_line, single_line - (widest_line - widest_broken) + 2);
}

int two_line_row_height(const QTableView& table, int column, int one_line)
{
    const QAbstractItemModel* model = table.model();
    const int single_line = static_cast<const QAbstractItemView&>(table).sizeHintForColumn(column);
    if (model == nullptr || model->rowCount() == 0 || table.columnWidth(column) >= single_line) {
        return one_line;
    }
    return std::max(one_line, 2 * QFontMetrics(table.font()).height() + 8);
}

void after_sections_settle(QTableView* table, std::function<void()> fit)
{
    // A child of the table's header: nothing runs once the table is gone.
    class SectionsSettle : public QObject
    {
    public:
        SectionsSettle(QHeaderView* header, std::function<void()> fit)
            : QObject(header)
            , m_call(this, std::move(fit))
        {
            connect(header, &QHeaderView::sectionResized, this, [this] { m_call.post(); });
        }

    private:
        QueuedCall m_call;
    };
    new SectionsSettle(table->horizontalHeader(), std::move(fit));
}

} // namespace velmora::ui
