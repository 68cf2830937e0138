#include "table_room.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractItemModel>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

#include "text_room.h"
#include "velmora/ui/common/table_actions_delegate.h"

namespace velmora::ui_shot {
namespace {

QString title(const QTableView& table, int column)
{
    return table.model()->headerData(column, Qt::Horizontal).toString().simplified();
}

bool text_column(const QTableView& table, int column)
{
    return !table.horizontalHeader()->isSectionHidden(column) &&
           qobject_cast<const ui::TableActionsDelegate*>(table.itemDelegateForColumn(column)) == nullptr;
}

/// The rows drawn in the view, first to last; none for an empty view.
std::optional<std::pair<int, int>> shown_rows(const QTableView& table)
{
    const int rows = table.model()->rowCount();
    if (rows == 0) {
        return std::nullopt;
    }
    const int first = std::max(table.rowAt(0), 0);
    const int last = table.rowAt(table.viewport()->height() - 1);
    return std::pair{first, last < 0 ? rows - 1 : last};
}

class TableRoom
{
public:
    explicit TableRoom(const QTableView& table)
        : m_table(table)
        , m_metrics(table.font())
        // The item draws its text this far in from each side.
        , m_margins(2 * (table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1))
    {}

    QString text(int row, int column) const
    {
        return m_table.model()->index(row, column).data(Qt::DisplayRole).toString();
    }

    /// Whether the text fits its cell in as many lines as the row has room for, broken at spaces when the table wraps.
    bool fits(const QString& text, int width, int row_height) const
    {
        const int room = width - m_margins;
        if (m_metrics.horizontalAdvance(text) <= room) {
            return true;
        }
        const int lines = m_table.wordWrap() ? std::max(row_height / m_metrics.lineSpacing(), 1) : 1;
        int used = 1;
        QString line;
        for (const QString& word : text.split(QLatin1Char(' '))) {
            const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (m_metrics.horizontalAdvance(longer) <= room) {
                line = longer;
                continue;
            }
            if (line.isEmpty() || m_metrics.horizontalAdvance(word) > room || ++used > lines) {
                return false;
            }
            line = word;
        }
        return true;
    }

    int single_line_width(const QString& text) const
    {
        return m_metrics.horizontalAdvance(text) + m_margins;
    }

    bool one_line(const QString& text, int width) const
    {
        return !text.contains(QLatin1Char('\n')) && m_metrics.horizontalAdvance(text) + m_margins <= width;
    }

    int line_height() const
    {
        return m_metrics.height();
    }

private:
    const QTableView& m_table;
    QFontMetrics m_metrics;
    int m_margins;
};

void check_sideways_bar(const QTableView& table, const QWidget& window, QStringList& findings)
{
    // Titles only count where they are shown; a bar asked for always is there by design.
    const QHeaderView* header = table.horizontalHeader();
    if (qobject_cast<const QDialog*>(&window) == nullptr || !header->isVisibleTo(&window) ||
        table.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
        !table.horizontalScrollBar()->isVisibleTo(&window)) {
        return;
    }
    int titles = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (!header->isSectionHidden(column)) {
            titles += std::max(header->sectionSizeHint(column), header->minimumSectionSize());
        }
    }
    if (titles <= table.viewport()->width()) {
        findings << QStringLiteral("%1: barra de desplazamiento horizontal aunque los títulos caben (%2 px de %3)")
                        .arg(describe(table, QString()))
                        .arg(titles)
                        .arg(table.viewport()->width());
    }
}

void check_row_heights(const QTableView& table, const TableRoom& room, int first, int last, QStringList& findings)
{
    const QHeaderView* header = table.horizontalHeader();
    for (int row = first; row <= last; ++row) {
        const int height = table.rowHeight(row);
        // A workspace list's rows keep some air around their line (up to 76 px): only a row taller than that and
        // with room for three lines counts.
        if (height <= std::max(3 * room.line_height(), 76)) {
            continue;
        }
        bool one_line = true;
        for (int column = 0; column < header->count() && one_line; ++column) {
            one_line = !text_column(table, column) ||
                       (table.indexWidget(table.model()->index(row, column)) == nullptr &&
                        room.one_line(room.text(row, column), table.columnWidth(column)));
        }
        if (one_line) {
            findings << QStringLiteral("%1: fila de una línea de %2 px de alto (la línea mide %3)")
                            .arg(describe(table, QString()))
                            .arg(height)
                            .arg(room.line_height());
            return;
        }
    }
}

void check_cut_columns(const QTableView& table, const TableRoom& room, int first, int last, QStringList& findings)
{
    const QHeaderView* header = table.horizontalHeader();
    // The columns whose texts are cut, with the width their widest text needs, and the widest column shown whole.
    std::vector<std::pair<int, int>> cut_columns;
    int whole_column = -1;
    for (int column = 0; column < header->count(); ++column) {
        if (!text_column(table, column)) {
            continue;
        }
        bool cut = false;
        bool shows_text = false;
        int needed = 0;
        for (int row = first; row <= last; ++row) {
            const QString text = room.text(row, column);
            shows_text = shows_text || !text.trimmed().isEmpty();
            cut = cut || !room.fits(text, table.columnWidth(column), table.rowHeight(row));
            needed = std::max(needed, room.single_line_width(text));
        }
        if (cut) {
            cut_columns.emplace_back(column, needed);
        } else if (shows_text && (whole_column < 0 || table.columnWidth(column) > table.columnWidth(whole_column))) {
            whole_column = column;
        }
    }
    if (whole_column < 0) {
        return;
    }
    const int whole = table.columnWidth(whole_column);
    for (const auto& [column, needed] : cut_columns) {
        // Only where the two columns' room together would show the cut texts whole: a long free text is elided
        // anyway.
        const int width = table.columnWidth(column);
        if (whole >= 2 * width && needed <= width + whole) {
            findings << QStringLiteral("%1: columna \"%2\" recortada a %3 px mientras \"%4\" ocupa %5 px")
                            .arg(describe(table, QString()), title(table, column))
                            .arg(width)
                            .arg(title(table, whole_column))
                            .arg(whole);
            return;
        }
    }
}

} // namespace

void check_table_room(const QWidget& window, QStringList& findings)
{
    for (const QTableView* table : window.findChildren<QTableView*>()) {
        // A view pinned over a table's edge shows that table's columns, checked with the table; Qt's own views (a
        // calendar's month grid) are no tables of records.
        if (table->model() == nullptr || !table->isVisibleTo(&window) || table->viewport()->width() <= 0 ||
            qobject_cast<const QTableView*>(table->parentWidget()) != nullptr ||
            table->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        check_sideways_bar(*table, window, findings);
        const std::optional<std::pair<int, int>> rows = shown_rows(*table);
        if (!rows) {
            continue;
        }
        const TableRoom room(*table);
        check_row_heights(*table, room, rows->first, rows->second, findings);
        check_cut_columns(*table, room, rows->first, rows->second, findings);
    }
}

} // namespace velmora::ui_shot
