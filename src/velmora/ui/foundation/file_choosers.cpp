#include "velmora/ui/foundation/file_choosers.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLayout>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "velmora/ui/foundation/app_style.h"
#include "velmora/ui/foundation/file_chooser_icons.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

/// Qt's file model writes sizes and dates in the system's locale, the desktop's, which need not be Spanish: the
/// chooser shows them in the program's own locale, like every other size and date on screen. A folder's kind comes
/// from a catalogue context Qt's Spanish texts lack ("Folder"): it is read from the chooser's own context.
class ProgramLocaleFileColumns final : public QIdentityProxyModel
{
public:
    static constexpr int kSizeColumn = 1;
    static constexpr int kKindColumn = 2;
    static constexpr int kDateColumn = 3;

    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files == nullptr || role != Qt::DisplayRole || index.column() < kSizeColumn ||
            index.column() > kDateColumn) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex source = mapToSource(index);
        const QLocale locale;
        switch (index.column()) {
        case kDateColumn:
            return locale.toString(files->lastModified(source), QLocale::ShortFormat);
        case kKindColumn:
            if (!files->isDir(source)) {
                return QIdentityProxyModel::data(index, role);
            }
            return files->fileInfo(source).isRoot() ? QCoreApplication::translate("QFileDialog", "Drive")
                                                    : QCoreApplication::translate("QFileDialog", "Folder");
        default:
            // Folders show no size, as in Qt's own column.
            return files->isDir(source) ? QString() : locale.formattedDataSize(files->size(source));
        }
    }
};

/// Qt builds its own chooser's widgets only where no native one shows; the columns go through the proxy from then on.
void show_sizes_and_dates_in_program_locale(QFileDialog& dialog)
{
    if (dialog.proxyModel() == nullptr && dialog.findChild<QTreeView*>(QStringLiteral("treeView")) != nullptr) {
        dialog.setProxyModel(new ProgramLocaleFileColumns(&dialog));
    }
}

/// The chooser's icons and kinds from `name_only_file_icons`, where Qt's own chooser shows: set before the folder's
/// rows come in, and again at its first show in case its model was made only then.
void use_name_only_icons(QFileDialog& dialog)
{
    QAbstractFileIconProvider& icons = name_only_file_icons();
    if (dialog.iconProvider() != &icons) {
        dialog.setIconProvider(&icons);
    }
}

// `widget`'s icon size grown by the zoom from its size at 100 %, which it keeps from the first time.
QSize zoomed_icon_size(QWidget& widget, const QSize& unzoomed, double zoom)
{
    if (!widget.property("baseIconSize").isValid()) {
        widget.setProperty("baseIconSize", unzoomed);
    }
    const QSize base = widget.property("baseIconSize").toSize();
    return {static_cast<int>(std::lround(base.width() * zoom)), static_cast<int>(std::lround(base.height() * zoom))};
}

// Qt's chooser sizes its columns once, for sample texts in the font it was built with: at a large zoom its titles,
// dates and names were cut, and its path and filter boxes with them. Its file model tells of rows in an order of its
// own (rows, the folder loaded, a filter or sort showing rows with none inserted, a folder entered again), and the
// window manager may size the chooser after it showed: the columns are fitted again after each of these.
class FileDialogFit final : public QObject
{
public:
    static constexpr const char* kName = "fileDialogFit";
    /// How tall the chooser opens at 100 %, grown with the zoom as far as the screen allows: Qt's own showed some
    /// seven rows at 170 %.
    static constexpr int kOpeningHeight = 540;

    explicit FileDialogFit(QFileDialog* dialog)
        : QObject(dialog)
        , m_dialog(dialog)
    {
        setObjectName(QString::fromLatin1(kName));
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_dialog) {
            if (type == QEvent::Show) {
                show_sizes_and_dates_in_program_locale(*m_dialog);
                use_name_only_icons(*m_dialog);
                fit(true);
                // Rows read before the chooser showed are measured once the view has laid them out.
                queue(Pending::Whole);
            } else if ((type == QEvent::FontChange || type == QEvent::StyleChange) && m_dialog->isVisible()) {
                queue(Pending::Whole);
            }
        } else if (type == QEvent::Resize) {
            // The files' room changed (the window manager, the splitter, a scroll bar): the names take what it gives.
            queue(Pending::Columns);
        }
        return false;
    }

private:
    enum class Pending
    {
        None,
        Columns,
        Whole,
    };

    void queue(Pending what)
    {
        const bool idle = m_pending == Pending::None;
        m_pending = std::max(m_pending, what);
        if (!idle) {
            return;
        }
        QTimer::singleShot(0, this, [this] {
            const Pending pending = std::exchange(m_pending, Pending::None);
            if (!m_dialog->isVisible()) {
                return;
            }
            if (pending == Pending::Whole) {
                fit(false);
            } else if (auto* view = m_dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
                share_columns(*view);
            }
        });
    }

    // Each shown column's title and widest text, 0 for a hidden one.
    static std::vector<int> column_needs(QTreeView& view)
    {
        const QHeaderView* header = view.header();
        // Public on the base, where it reaches the tree's own measure of the rows it holds.
        const QAbstractItemView& items = view;
        std::vector<int> needs(static_cast<std::size_t>(header->count()), 0);
        for (int section = 0; section < header->count(); ++section) {
            if (!header->isSectionHidden(section)) {
                needs[static_cast<std::size_t>(section)] =
                    std::max(header->sectionSizeHint(section), items.sizeHintForColumn(section));
            }
        }
        return needs;
    }

    // What the view's frame and its scroll bar leave of its width to the columns.
    static int column_room(const QTreeView& view)
    {
        return view.width() - 2 * view.frameWidth() -
               view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    }

    // Each shown column as wide as its title and its widest text. Where the view has less room, the names give way
    // (elided, down to their title) so the other columns stay whole.
    static void share_columns(QTreeView& view)
    {
        QHeaderView* header = view.header();
        // The room left of a wide view goes to the last column: an empty header end shows the platform's light
        // ground, a bright strip in a dark profile.
        header->setStretchLastSection(true);
        std::vector<int> widths = column_needs(view);
        if (!widths.empty() && !header->isSectionHidden(0)) {
            const int others = std::accumulate(widths.begin() + 1, widths.end(), 0);
            widths[0] = std::min(widths[0], std::max(column_room(view) - others, header->sectionSizeHint(0)));
        }
        for (int section = 0; section < header->count(); ++section) {
            const int width = widths[static_cast<std::size_t>(section)];
            if (!header->isSectionHidden(section) && header->sectionSize(section) != width) {
                header->resizeSection(section, width);
            }
        }
    }

    // Qt builds the chooser's widgets and model when it first shows.
    void follow_model()
    {
        if (m_model != nullptr) {
            return;
        }
        m_model = m_dialog->findChild<QFileSystemModel*>();
        if (m_model != nullptr) {
            // The folder is read on a thread of the model's: its rows arrive after the chooser shows, in batches, and
            // a filter, a sort or a folder entered again shows rows with no insertion at all.
            const auto refit = [this] {
                queue(Pending::Whole);
            };
            connect(m_model, &QFileSystemModel::directoryLoaded, this, refit);
            connect(m_model, &QFileSystemModel::rootPathChanged, this, refit);
            connect(m_model, &QAbstractItemModel::rowsInserted, this, refit);
            connect(m_model, &QAbstractItemModel::layoutChanged, this, refit);
            connect(m_model, &QAbstractItemModel::modelReset, this, refit);
        }
    }

    void follow_view(QTreeView& view)
    {
        if (m_viewport != view.viewport()) {
            m_viewport = view.viewport();
            m_viewport->installEventFilter(this);
        }
    }

    // Qt's side pane is as wide as its first place ("/"): the longer ones (the home folder) were cut. It takes the
    // width of its widest place, up to a third of the chooser; the width it gets, or 0 without a pane. Its icons,
    // drawn at the style's small size whatever the zoom, grow with the text.
    int fit_side_pane()
    {
        auto* pane = m_dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        if (pane == nullptr || pane->model() == nullptr) {
            return 0;
        }
        const int small = pane->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, pane);
        const QSize icon = zoomed_icon_size(
            *pane, pane->iconSize().isValid() ? pane->iconSize() : QSize(small, small), published_zoom_factor());
        if (pane->iconSize() != icon) {
            pane->setIconSize(icon);
        }
        int widest = 0;
        for (int row = 0; row < pane->model()->rowCount(pane->rootIndex()); ++row) {
            widest = std::max(widest, pane->sizeHintForIndex(pane->model()->index(row, 0, pane->rootIndex())).width());
        }
        const int spacing = std::max(pane->spacing(), 0);
        const int needed = widest + 2 * (pane->frameWidth() + spacing) +
                           pane->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, pane);
        const int width = std::min(needed, std::max(m_dialog->width() / 3, pane->minimumSizeHint().width()));
        if (pane->minimumWidth() != width) {
            pane->setMinimumWidth(width);
        }
        return width;
    }

    // A growing chooser shares its new width between the side pane and the files by the splitter's stretch: the pane
    // keeps the width of its places and the files take the rest while they are short of room.
    void share_splitter(int pane_width, bool files_short)
    {
        auto* splitter = m_dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
        if (splitter == nullptr || pane_width <= 0 || splitter->count() != 2) {
            return;
        }
        const QList<int> sizes = splitter->sizes();
        if (sizes.size() == 2 && (sizes[0] < pane_width || (files_short && sizes[0] > pane_width))) {
            splitter->setSizes({pane_width, std::max(sizes[0] + sizes[1] - pane_width, 0)});
        }
    }

    // The chooser's icon buttons (up, new folder, list and detail views) grow with the font as the program's do.
    void scale_tool_buttons()
    {
        constexpr int kLeastSide = 24;
        const double scale = std::max(published_zoom_factor(), 1.0);
        const int side = static_cast<int>(std::lround(kLeastSide * scale));
        for (QToolButton* button : m_dialog->findChildren<QToolButton*>()) {
            button->setIconSize(zoomed_icon_size(*button, button->iconSize(), scale));
            button->setMinimumSize(QSize(side, side));
        }
    }

    // The chooser's frame kept within its screen's free area, moved no more than that needs.
    void place_within(const QRect& area)
    {
        const QRect placed = m_dialog->frameGeometry();
        QPoint corner = placed.topLeft();
        corner.setX(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() + 1 - placed.width())));
        corner.setY(std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height())));
        if (corner != placed.topLeft()) {
            m_dialog->move(corner);
        }
    }

    // `opening`: the chooser has just shown, and takes the height the zoom asks for.
    void fit(bool opening)
    {
        follow_model();
        scale_tool_buttons();
        const int pane_width = fit_side_pane();
        auto* view = m_dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QLayout* layout = m_dialog->layout();
        if (view == nullptr || layout == nullptr) {
            return;
        }
        follow_view(*view);
        layout->activate();
        const std::vector<int> needs = column_needs(*view);
        const int columns = std::accumulate(needs.begin(), needs.end(), 0);
        QSize target = m_dialog->size().expandedTo(layout->sizeHint());
        if (opening) {
            target.setHeight(
                std::max(target.height(), static_cast<int>(std::lround(kOpeningHeight * published_zoom_factor()))));
        }
        if (view->isVisibleTo(m_dialog)) {
            target.rwidth() += std::max(columns - column_room(*view), 0);
        }
        QRect area;
        if (const QScreen* screen = m_dialog->screen()) {
            area = screen->availableGeometry();
            target = target.boundedTo(area.size() * 0.92).expandedTo(m_dialog->size().boundedTo(area.size()));
        }
        if (target != m_dialog->size()) {
            m_dialog->resize(target);
            layout->activate();
        }
        share_splitter(pane_width, view->isVisibleTo(m_dialog) && columns > column_room(*view));
        share_columns(*view);
        if (!area.isEmpty()) {
            place_within(area);
        }
    }

    QFileDialog* m_dialog;
    QFileSystemModel* m_model = nullptr;
    QPointer<QWidget> m_viewport;
    Pending m_pending = Pending::None;
};

} // namespace

void fit_file_dialog(QFileDialog& dialog)
{
    if (dialog.findChild<QObject*>(QString::fromLatin1(FileDialogFit::kName), Qt::FindDirectChildrenOnly) != nullptr) {
        return;
    }
    new FileDialogFit(&dialog);
}

std::unique_ptr<QFileDialog> make_file_dialog(
    QWidget* parent, FileChoice choice, const QString& caption, const QString& directory, const QString& filter)
{
    // Built as Qt's own static choosers build theirs: the folder part of `directory` opens, its file name is chosen.
    auto dialog = std::make_unique<QFileDialog>(parent, caption, directory, filter);
    // Set before the folder's rows come in, which the model takes on the UI thread once this returns.
    use_name_only_icons(*dialog);
    show_sizes_and_dates_in_program_locale(*dialog);
    switch (choice) {
    case FileChoice::Open:
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case FileChoice::Save:
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        break;
    case FileChoice::Folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        break;
    }
    fit_file_dialog(*dialog);
    fit_buttons_when_shown(*dialog);
    return dialog;
}

std::optional<QString> run_file_dialog(std::unique_ptr<QFileDialog> dialog)
{
    // A chooser whose parent was destroyed while it ran went with it: nothing was chosen.
    const QPointer<QFileDialog> alive(dialog.get());
    const int result = dialog->exec();
    if (alive.isNull()) {
        (void)dialog.release();
        return std::nullopt;
    }
    if (result != QDialog::Accepted) {
        return std::nullopt;
    }
    const QString path = dialog->selectedFiles().value(0);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

} // namespace velmora::ui
