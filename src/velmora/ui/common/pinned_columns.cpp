#include "velmora/ui/common/pinned_columns.h"

#include <algorithm>
#include <utility>

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include "velmora/ui/common/queued_call.h"
#include "velmora/ui/common/wrapping_header_view.h"

namespace velmora::ui {
namespace {

// The themes draw tables in translucent colours over the page: the pinned view lies on the colour the table shows
// where no cell is drawn, so the columns that scroll beneath it never shine through, and a thin shadow over the cells
// beside it marks its edge.
class PinnedGround : public QWidget
{
public:
    static constexpr int kShadow = 2;

    explicit PinnedGround(QTableView* table)
        : QWidget(table)
        , m_table(table)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    /// Takes the colour the table shows in its view's lower right corner, under this widget, as the page and the
    /// table draw it there; never while a window is painted.
    void take_table_ground()
    {
        QWidget* window = m_table->window();
        const QWidget* viewport = m_table->viewport();
        const QPoint corner = viewport->mapTo(window, QPoint(viewport->width() - 3, viewport->height() - 3));
        QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        probe.fill(m_table->palette().color(QPalette::Base));
        const bool shown = isVisible();
        setVisible(false);
        {
            QPainter painter(&probe);
            window->render(&painter, QPoint(0, 0), QRegion(QRect(corner, QSize(1, 1))));
        }
        setVisible(shown);
        m_ground = probe.pixelColor(0, 0);
        m_ground.setAlpha(255);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect().adjusted(kShadow, 0, 0, 0), m_ground);
        QColor shadow = m_table->palette().color(QPalette::Shadow);
        shadow.setAlpha(60);
        painter.fillRect(QRect(0, 0, kShadow, height()), shadow);
    }

private:
    QTableView* m_table;
    QColor m_ground;
};

class PinnedColumns : public QObject
{
public:
    PinnedColumns(QTableView* table, std::vector<int> columns)
        : QObject(table)
        , m_table(table)
        , m_columns(std::move(columns))
        , m_ground(new PinnedGround(table))
        , m_view(new QTableView(table))
    {
        m_ground->hide();
        m_view->setObjectName(table->objectName() + QStringLiteral("Pinned"));
        m_view->setModel(table->model());
        m_view->setSelectionModel(table->selectionModel());
        m_view->setSelectionBehavior(table->selectionBehavior());
        m_view->setSelectionMode(table->selectionMode());
        m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_view->setAlternatingRowColors(table->alternatingRowColors());
        m_view->setShowGrid(table->showGrid());
        m_view->setMouseTracking(true);
        // The table keeps the keyboard; the pinned cells are reached by the pointer.
        m_view->setFocusPolicy(Qt::NoFocus);
        m_view->setFrameShape(QFrame::NoFrame);
        // The table's frame, corners and ground stay the table's: the pinned view sits inside them, on its ground.
        m_view->setStyleSheet(
            QStringLiteral("QTableView { border: none; border-radius: 0px; background: transparent; }"));
        m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view->setVerticalScrollMode(table->verticalScrollMode());
        m_view->verticalHeader()->setVisible(false);
        // The same kind of header, so its titles are measured and painted as the table's.
        if (qobject_cast<WrappingHeaderView*>(table->horizontalHeader()) != nullptr) {
            m_view->setHorizontalHeader(new WrappingHeaderView(m_view));
        }
        QHeaderView* header = m_view->horizontalHeader();
        header->setSectionsClickable(false);
        header->setHighlightSections(true);
        header->setMinimumSectionSize(0);
        m_view->setItemDelegate(table->itemDelegate());
        m_view->hide();

        QScrollBar* rows = table->verticalScrollBar();
        connect(rows, &QScrollBar::valueChanged, m_view->verticalScrollBar(), &QScrollBar::setValue);
        connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, rows, &QScrollBar::setValue);
        connect(m_view, &QTableView::doubleClicked, table, &QTableView::doubleClicked);
        connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { schedule(); });
        connect(table->horizontalHeader(), &QHeaderView::geometriesChanged, this, [this] { schedule(); });
        connect(table->verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int size) {
            m_view->setRowHeight(row, size);
        });
        connect(table->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { schedule(); });
        if (const QAbstractItemModel* model = table->model()) {
            connect(model, &QAbstractItemModel::modelReset, this, [this] { schedule(); });
            connect(model, &QAbstractItemModel::layoutChanged, this, [this] { schedule(); });
            connect(model, &QAbstractItemModel::rowsInserted, this, [this] { schedule(); });
            connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { schedule(); });
        }
        table->installEventFilter(this);
        table->viewport()->installEventFilter(this);
        table->horizontalHeader()->installEventFilter(this);
        schedule();
    }

    QTableView* view() const
    {
        return m_view;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type first: the table sends its filters events while it is destroyed.
        const QEvent::Type type = event->type();
        if ((type == QEvent::Resize || type == QEvent::Show) &&
            (watched == m_table->viewport() || watched == m_table->horizontalHeader())) {
            schedule();
        }
        // A new theme or zoom: a new ground, new widths.
        if ((type == QEvent::StyleChange || type == QEvent::PaletteChange || type == QEvent::FontChange) &&
            watched == m_table) {
            schedule();
        }
        return false;
    }

private:
    bool pinned(int column) const
    {
        return std::find(m_columns.begin(), m_columns.end(), column) != m_columns.end();
    }

    void schedule()
    {
        m_queued.post();
    }

    void place()
    {
        const QAbstractItemModel* model = m_table->model();
        const QHeaderView* header = m_table->horizontalHeader();
        if (model == nullptr || m_table->horizontalScrollBar()->maximum() <= 0) {
            m_ground->hide();
            m_view->hide();
            return;
        }
        int width = 0;
        for (int column = 0; column < model->columnCount(); ++column) {
            const bool shown = pinned(column) && !header->isSectionHidden(column);
            m_view->setColumnHidden(column, !shown);
            if (!shown) {
                continue;
            }
            m_view->setItemDelegateForColumn(column, m_table->itemDelegateForColumn(column));
            m_view->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
            m_view->horizontalHeader()->resizeSection(column, header->sectionSize(column));
            width += header->sectionSize(column);
        }
        const QRect area = m_table->viewport()->geometry();
        // Key columns wider than half the view would leave the free ones no room to scroll in.
        if (width <= 0 || width > area.width() / 2) {
            m_ground->hide();
            m_view->hide();
            return;
        }
        const QHeaderView* rows = m_table->verticalHeader();
        m_view->verticalHeader()->setDefaultSectionSize(rows->defaultSectionSize());
        for (int row = 0; row < model->rowCount(); ++row) {
            m_view->setRowHeight(row, rows->sectionSize(row));
        }
        const auto* wrapping = qobject_cast<const WrappingHeaderView*>(header);
        if (auto* own = qobject_cast<WrappingHeaderView*>(m_view->horizontalHeader());
            own != nullptr && wrapping != nullptr) {
            own->set_compact(wrapping->compact());
        }
        m_view->horizontalHeader()->setVisible(header->isVisible());
        m_view->horizontalHeader()->setFixedHeight(header->height());
        const int top = header->isVisible() ? header->geometry().top() : area.top();
        // A theme may still give the view a padding of its own around its cells.
        m_view->ensurePolished();
        width += 2 * m_view->frameWidth();
        m_view->setGeometry(area.right() + 1 - width, top, width, area.bottom() + 1 - top);
        m_ground->setGeometry(m_view->geometry().adjusted(-PinnedGround::kShadow, 0, 0, 0));
        m_view->hide();
        m_ground->take_table_ground();
        m_ground->show();
        m_ground->raise();
        m_view->show();
        m_view->raise();
        m_view->verticalScrollBar()->setValue(m_table->verticalScrollBar()->value());
    }

    QTableView* m_table;
    std::vector<int> m_columns;
    PinnedGround* m_ground;
    QTableView* m_view;
    QueuedCall m_queued{this, [this] { place(); }};
};

} // namespace

QTableView* pin_key_columns(QTableView* table, std::vector<int> columns)
{
    return (new PinnedColumns(table, std::move(columns)))->view();
}

} // namespace velmora::ui
