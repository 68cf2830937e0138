#include "velmora/ui/common/wrapping_header_view.h"

#include <algorithm>

#include <QAbstractItemModel>
#include <QStyleOptionHeader>

namespace velmora::ui {
namespace {

// A small fixed padding: the theme's padding grows with the zoom, which is what runs the columns out of room.
const QString kCompactSheet = QStringLiteral("QHeaderView::section { padding-left: 3px; padding-right: 3px; }");

} // namespace

WrappingHeaderView::WrappingHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    // As the table's own header.
    setSectionsClickable(true);
    setHighlightSections(true);
    // The sort arrow's room follows the sorted section.
    connect(this, &QHeaderView::sortIndicatorChanged, this, [this] {
        if (m_compact) {
            resizeSections();
        }
    });
}

void WrappingHeaderView::set_compact(bool compact)
{
    if (compact == m_compact) {
        return;
    }
    if (compact) {
        // The roomy widths cannot be measured under the compact padding.
        m_roomy_widths.clear();
        for (int section = 0; section < count(); ++section) {
            m_roomy_widths.push_back(sectionSizeFromContents(section).width());
        }
    }
    m_compact = compact;
    setStyleSheet(compact ? kCompactSheet : QString());
    // Drops the cached height and sizes the sections that follow their contents again.
    headerDataChanged(orientation(), 0, std::max(count() - 1, 0));
}

int WrappingHeaderView::roomy_title_width(int logical_index) const
{
    if (!m_compact) {
        return sectionSizeFromContents(logical_index).width();
    }
    if (logical_index >= 0 && logical_index < static_cast<int>(m_roomy_widths.size())) {
        return m_roomy_widths[static_cast<std::size_t>(logical_index)];
    }
    return sectionSizeFromContents(logical_index).width();
}

QString WrappingHeaderView::shown_title(int logical_index) const
{
    if (model() == nullptr) {
        return {};
    }
    const QString title = model()->headerData(logical_index, orientation(), Qt::DisplayRole).toString();
    if (!m_compact) {
        return title;
    }
    QString best = title;
    int best_width = title_size(logical_index, title).width();
    for (qsizetype space = title.indexOf(QLatin1Char(' ')); space > 0; space = title.indexOf(QLatin1Char(' '), space + 1)) {
        QString broken = title;
        broken[space] = QLatin1Char('\n');
        const int width = title_size(logical_index, broken).width();
        if (width < best_width) {
            best = broken;
            best_width = width;
        }
    }
    return best;
}

QSize WrappingHeaderView::title_size(int logical_index, const QString& text) const
{
    // The option QHeaderView measures a section with, apart from the text and the sort arrow.
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.section = logical_index;
    QFont font = this->font();
    const QVariant model_font = model()->headerData(logical_index, orientation(), Qt::FontRole);
    if (model_font.canConvert<QFont>()) {
        font = qvariant_cast<QFont>(model_font);
    }
    font.setBold(true);
    option.fontMetrics = QFontMetrics(font);
    option.text = text;
    const bool arrow = isSortIndicatorShown() && (!m_compact || sortIndicatorSection() == logical_index);
    if (arrow) {
        option.sortIndicator = QStyleOptionHeader::SortDown;
    }
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
}

QSize WrappingHeaderView::sectionSizeFromContents(int logical_index) const
{
    if (model() == nullptr) {
        return QHeaderView::sectionSizeFromContents(logical_index);
    }
    ensurePolished();
    const QVariant hint = model()->headerData(logical_index, orientation(), Qt::SizeHintRole);
    if (hint.isValid()) {
        return qvariant_cast<QSize>(hint);
    }
    return title_size(logical_index, shown_title(logical_index));
}

void WrappingHeaderView::initStyleOptionForIndex(QStyleOptionHeader* option, int logical_index) const
{
    QHeaderView::initStyleOptionForIndex(option, logical_index);
    if (m_compact) {
        option->text = shown_title(logical_index);
    }
}

} // namespace velmora::ui
