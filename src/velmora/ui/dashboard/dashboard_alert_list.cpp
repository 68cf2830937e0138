#include "velmora/ui/dashboard/dashboard_alert_list.h"

#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/theme/zoom_followers.h"

namespace velmora::ui {
namespace {

/// Cards are kept ready this far above and below the visible part, at least: a wheel step shows no empty room.
constexpr int kLeastReach = 120;
// About a millisecond each: what one turn of the event loop builds at most.
constexpr std::size_t kNewCardsPerTurn = 6;

} // namespace

DashboardAlertList::DashboardAlertList(DashboardAlertActions& actions,
                                       bool dismissed,
                                       const std::vector<application::DashboardAlert>& rows,
                                       QScrollArea& scroll,
                                       QWidget* parent)
    : QWidget(parent)
    , m_actions(actions)
    , m_dismissed(dismissed)
    , m_rows(rows)
    , m_scroll(scroll)
{
    setObjectName(QStringLiteral("alertCardList"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_measure = new DashboardAlertRow(m_actions, m_dismissed, this);
    m_measure->setObjectName(QStringLiteral("alertCardMeasure"));
    m_measure->hide();
    m_scroll.viewport()->installEventFilter(this);
    connect(m_scroll.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place_cards(); });
    // The zoom gives the cards other fixed sizes (avatar, badge, buttons) after it gave them other fonts.
    follow_interface_zoom(this, [this](int) { schedule_remeasure(); });
}

QSize DashboardAlertList::sizeHint() const
{
    return {0, m_total};
}

QSize DashboardAlertList::minimumSizeHint() const
{
    return {0, m_total};
}

void DashboardAlertList::rows_changed()
{
    measure_and_place();
}

void DashboardAlertList::set_vantorel(bool vantorel)
{
    m_vantorel = vantorel;
    forget_measures();
    mark_stale();
    measure_and_place();
}

void DashboardAlertList::mark_stale()
{
    for (DashboardAlertRow* card : m_pool) {
        card->mark_stale();
    }
    m_measure->mark_stale();
}

void DashboardAlertList::refresh_avatars()
{
    for (DashboardAlertRow* card : m_shown) {
        card->refresh_avatar();
    }
}

DashboardAlertList::Shape& DashboardAlertList::shape_for(const application::DashboardAlert& row,
                                                         const AlertCardTexts& texts)
{
    const auto found = m_shapes.find(texts.severity);
    if (found != m_shapes.end()) {
        return *found;
    }
    Shape& shape = m_shapes[texts.severity];
    const int width = m_calibrated_width;
    m_measure->update_row(row, m_vantorel);
    m_measure->ensurePolished();
    // A hidden card's layout keeps the sizes its items measured for the texts it showed before.
    for (QWidget* child : m_measure->findChildren<QWidget*>()) {
        child->updateGeometry();
    }
    QLayout* layout = m_measure->layout();
    const auto lay_out = [this, layout, width] {
        layout->invalidate();
        m_measure->resize(width, std::max(1, m_measure->heightForWidth(width)));
        layout->invalidate();
        layout->activate();
    };
    // No block narrower than a word it shows, which would be cut; the titles keep one line where the blocks together
    // have the room for them.
    std::array<int, 4> floors = m_words;
    m_measure->hold_widths(floors, 0);
    lay_out();
    int room = 0;
    std::array<int, 4> titles{};
    for (std::size_t block = 0; block < 4; ++block) {
        room += m_measure->metric_block(static_cast<int>(block))->width();
        titles[block] = std::max(floors[block], m_measure->title_width(static_cast<int>(block)));
    }
    const int all_titles = titles[0] + titles[1] + titles[2] + titles[3];
    if (all_titles <= room) {
        floors = titles;
        // The names and positions take the room they need, as far as the card has it beside every title on one line
        // and a note of a few words a line: what the blocks would leave free must not cut a name.
        const int identity = m_measure->identity()->width();
        const int note = std::max(titles[3], m_measure->note_floor());
        const int beside = all_titles - titles[3] + note;
        if (m_identity_need > identity && beside < room) {
            shape.identity_width = std::min(m_identity_need, room + identity - beside);
            floors[3] = note;
        }
    }
    shape.block_floors = floors;
    m_measure->hold_widths(floors, shape.identity_width);
    lay_out();
    for (int block = 0; block < 4; ++block) {
        shape.block_widths[block] = m_measure->metric_block(block)->width();
        shape.title_heights[block] = m_measure->metric_title(block)->heightForWidth(shape.block_widths[block]);
    }
    // What the card's row needs besides the blocks, measured as the row's layout measures its items.
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        QWidget* widget = item->widget();
        const bool block = widget != nullptr && widget->objectName() == QLatin1String("vantorelAlertMetric");
        if (block || item->isEmpty()) {
            continue;
        }
        shape.fixed_height = std::max(shape.fixed_height,
                                      item->hasHeightForWidth() ? item->heightForWidth(item->geometry().width())
                                                                : item->sizeHint().height());
    }
    // Margins and frame: the measuring card's whole height less what its row needs.
    const int whole = m_measure->heightForWidth(width);
    shape.chrome_height = whole - card_height(shape, texts);
    return shape;
}

int DashboardAlertList::value_height(Shape& shape, int block, const QString& text)
{
    QHash<QString, int>& known = shape.value_heights[block];
    const auto found = known.constFind(text);
    if (found != known.constEnd()) {
        return *found;
    }
    QLabel* label = m_measure->metric_value(block);
    label->setText(text);
    const int height = label->heightForWidth(shape.block_widths[block]);
    ++m_measurements;
    known.insert(text, height);
    return height;
}

int DashboardAlertList::card_height(Shape& shape, const AlertCardTexts& texts)
{
    int inner = shape.fixed_height;
    for (int block = 0; block < 4; ++block) {
        inner = std::max(inner, shape.title_heights[block] + value_height(shape, block, texts.values[block]));
    }
    return shape.chrome_height + inner;
}

std::array<int, 4> DashboardAlertList::widest_words(const std::vector<AlertCardTexts>& texts)
{
    m_measure->ensurePolished();
    std::array<int, 4> widest{};
    for (std::size_t block = 0; block < 4; ++block) {
        // A wrapped label's least width is its longest word.
        widest[block] = m_measure->metric_title(static_cast<int>(block))->minimumSizeHint().width();
        QLabel* value = m_measure->metric_value(static_cast<int>(block));
        QHash<QString, int>& known = m_words_known[block];
        for (const AlertCardTexts& card : texts) {
            auto found = known.constFind(card.values[block]);
            if (found == known.constEnd()) {
                value->setText(card.values[block]);
                found = known.insert(card.values[block], value->minimumSizeHint().width());
            }
            widest[block] = std::max(widest[block], *found);
        }
    }
    return widest;
}

int DashboardAlertList::identity_need(const std::vector<AlertCardTexts>& texts)
{
    m_measure->ensurePolished();
    int widest = 0;
    for (const AlertCardTexts& card : texts) {
        const QString key = card.name + QLatin1Char('\n') + card.position;
        auto found = m_identity_known.constFind(key);
        if (found == m_identity_known.constEnd()) {
            found = m_identity_known.insert(key, m_measure->identity_width(card));
        }
        widest = std::max(widest, *found);
    }
    return widest;
}

void DashboardAlertList::forget_measures()
{
    m_calibrated_width = -1;
    m_shapes.clear();
    m_identity_known.clear();
    m_words_known = {};
}

void DashboardAlertList::measure_and_place()
{
    const std::size_t count = m_rows.size();
    m_tops.assign(count, 0);
    m_heights.assign(count, 0);
    m_block_floors.assign(count, {});
    m_identity_widths.assign(count, 0);
    int total = 0;
    if (count > 0) {
        const int width = std::max(1, this->width());
        std::vector<AlertCardTexts> texts;
        texts.reserve(count);
        for (const application::DashboardAlert& row : m_rows) {
            texts.push_back(alert_card_texts(row, m_dismissed));
        }
        const int need = identity_need(texts);
        const std::array<int, 4> words = widest_words(texts);
        if (width != m_calibrated_width || need != m_identity_need || words != m_words) {
            m_calibrated_width = width;
            m_identity_need = need;
            m_words = words;
            m_shapes.clear();
        }
        for (std::size_t row = 0; row < count; ++row) {
            m_tops[row] = total;
            Shape& shape = shape_for(m_rows[row], texts[row]);
            m_heights[row] = card_height(shape, texts[row]);
            m_block_floors[row] = shape.block_floors;
            m_identity_widths[row] = shape.identity_width;
            total += m_heights[row] + (row + 1 < count ? kSpacing : 0);
        }
    }
    if (total != m_total) {
        m_total = total;
        updateGeometry();
    }
    place_cards();
}

void DashboardAlertList::place_cards()
{
    const std::size_t count = m_rows.size();
    long first = 0;
    long last = 0; // past the last alert given a card
    long in_view = 0; // the first alert in the visible part
    if (isVisible() && count > 0) {
        const QWidget* viewport = m_scroll.viewport();
        const int top = -mapTo(viewport, QPoint(0, 0)).y();
        const int reach = std::max(kLeastReach, viewport->height() / 2);
        first = first_row_ending_below(top - reach);
        in_view = first_row_ending_below(top);
        last = static_cast<long>(std::lower_bound(m_tops.begin(), m_tops.end(), top + viewport->height() + reach) -
                                 m_tops.begin());
        last = std::max(last, first);
        in_view = std::clamp(in_view, first, last);
    }
    // Cards whose alert left the range are free for the alerts entering it.
    std::vector<DashboardAlertRow*> by_row(static_cast<std::size_t>(last - first), nullptr);
    std::vector<std::size_t> free;
    for (std::size_t index = 0; index < m_pool.size(); ++index) {
        const long row = m_card_rows[index];
        if (row >= first && row < last) {
            by_row[static_cast<std::size_t>(row - first)] = m_pool[index];
        } else {
            release_card(index, free);
        }
    }
    // A few new cards a turn of the event loop (a placement may run several times in one: shown, resized), from the
    // visible part outwards, so a tall tray never holds the interface while its cards are built: the rest come at the
    // next turns.
    const auto give_card = [&](long row) {
        DashboardAlertRow*& card = by_row[static_cast<std::size_t>(row - first)];
        if (card != nullptr) {
            return true;
        }
        if (free.empty()) {
            if (m_built_in_turn == kNewCardsPerTurn) {
                return false;
            }
            ++m_built_in_turn;
            m_pool.push_back(new DashboardAlertRow(m_actions, m_dismissed, this));
            m_card_rows.push_back(-1);
            free.push_back(m_pool.size() - 1);
        }
        const std::size_t index = free.back();
        free.pop_back();
        card = m_pool[index];
        m_card_rows[index] = row;
        return true;
    };
    long from = in_view;
    long to = in_view;
    while (to < last && give_card(to)) {
        ++to;
    }
    while (from > first && give_card(from - 1)) {
        --from;
    }
    // The cards shown stay one run of alerts: a card left outside it waits with the free ones.
    for (std::size_t index = 0; index < m_pool.size(); ++index) {
        const long row = m_card_rows[index];
        if (row >= 0 && (row < from || row >= to)) {
            release_card(index, free);
        }
    }
    m_shown.clear();
    m_first_shown = static_cast<std::size_t>(from);
    for (long row = from; row < to; ++row) {
        DashboardAlertRow* card = by_row[static_cast<std::size_t>(row - first)];
        const auto at = static_cast<std::size_t>(row);
        if (!card->shows(m_rows[at], m_vantorel)) {
            card->update_row(m_rows[at], m_vantorel);
        }
        // Again at every placement: a new font gives the titles other widths.
        card->hold_widths(m_block_floors[at], m_identity_widths[at]);
        card->setGeometry(0, m_tops[at], width(), m_heights[at]);
        if (card->isHidden()) {
            card->show();
        }
        m_shown.push_back(card);
    }
    if ((from > first || to < last || m_built_in_turn > 0) && !std::exchange(m_placement_pending, true)) {
        // The next turn may build again: the rest of the range, or what a later placement of this turn left.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_placement_pending = false;
                m_built_in_turn = 0;
                place_cards();
            },
            Qt::QueuedConnection);
    }
}

long DashboardAlertList::first_row_ending_below(int y) const
{
    // The first alert whose card ends below `y`.
    const auto begin = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    long row = std::max<long>(0, static_cast<long>(begin - m_tops.begin()) - 1);
    if (row < static_cast<long>(m_tops.size()) &&
        m_tops[static_cast<std::size_t>(row)] + m_heights[static_cast<std::size_t>(row)] <= y) {
        ++row;
    }
    return row;
}

void DashboardAlertList::release_card(std::size_t index, std::vector<std::size_t>& free)
{
    if (m_card_rows[index] >= 0 && !m_pool[index]->isHidden()) {
        m_pool[index]->hide();
    }
    free.push_back(index);
    m_card_rows[index] = -1;
}

void DashboardAlertList::schedule_remeasure()
{
    if (std::exchange(m_remeasure_pending, true)) {
        return;
    }
    // After the whole change: the application font, then the sheet, then the sizes the widgets hold.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_remeasure_pending = false;
            forget_measures();
            measure_and_place();
        },
        Qt::QueuedConnection);
}

bool DashboardAlertList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll.viewport() && event->type() == QEvent::Resize) {
        place_cards();
    }
    return QWidget::eventFilter(watched, event);
}

void DashboardAlertList::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        schedule_remeasure();
    }
}

void DashboardAlertList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (width() != m_calibrated_width && !m_rows.empty()) {
        measure_and_place();
    } else {
        place_cards();
    }
}

void DashboardAlertList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    place_cards();
}

} // namespace velmora::ui
