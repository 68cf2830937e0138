#include "velmora/ui/foundation/file_choosers.h"

#include <algorithm>
#include <cmath>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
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

// Qt's chooser sizes its columns once, for sample texts in the font it was built with: at a large zoom its titles,
// dates and names were cut, and its path and filter boxes with them.
class FileDialogFit final : public QObject
{
public:
    static constexpr const char* kName = "fileDialogFit";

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
                fit();
                // Rows read before the chooser showed are measured once the view has laid them out.
                queue();
            } else if ((type == QEvent::FontChange || type == QEvent::StyleChange) && m_dialog->isVisible()) {
                queue();
            }
        }
        return false;
    }

private:
    void queue()
    {
        if (m_queued) {
            return;
        }
        m_queued = true;
        QTimer::singleShot(0, this, [this] {
            m_queued = false;
            if (m_dialog->isVisible()) {
                fit();
            }
        });
    }

    // Each shown column as wide as its title and its widest text; the total is what the view needs.
    static int fit_columns(QTreeView& view)
    {
        QHeaderView* header = view.header();
        // The room left of a wide view goes to the last column: an empty header end shows the platform's light
        // ground, a bright strip in a dark profile.
        header->setStretchLastSection(true);
        // Public on the base, where it reaches the tree's own measure.
        const QAbstractItemView& items = view;
        int total = 0;
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section)) {
                continue;
            }
            const int needed = std::max(header->sectionSizeHint(section), items.sizeHintForColumn(section));
            if (header->sectionSize(section) != needed) {
                header->resizeSection(section, needed);
            }
            total += needed;
        }
        const int frame = 2 * view.frameWidth();
        const int bar = view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
        return total + frame + bar;
    }

    // Qt builds the chooser's widgets and model when it first shows.
    void follow_model()
    {
        if (m_model != nullptr) {
            return;
        }
        m_model = m_dialog->findChild<QFileSystemModel*>();
        if (m_model != nullptr) {
            // The folder is read on a thread of the model's: its rows arrive after the chooser shows.
            connect(m_model, &QFileSystemModel::directoryLoaded, this, [this] { queue(); });
            connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { queue(); });
        }
    }

    // Qt's side pane is as wide as its first place ("/"): the longer ones (the home folder) were cut. It takes the
    // width of its widest place, up to a third of the chooser; the width it gets, or 0 without a pane.
    int fit_side_pane()
    {
        auto* pane = m_dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        if (pane == nullptr || pane->model() == nullptr) {
            return 0;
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
        const double scale = std::max(QFontInfo(m_dialog->font()).pointSizeF() / 10.0, 1.0);
        const int side = static_cast<int>(std::lround(kLeastSide * scale));
        for (QToolButton* button : m_dialog->findChildren<QToolButton*>()) {
            if (!button->property("baseIconSize").isValid()) {
                button->setProperty("baseIconSize", button->iconSize());
            }
            const QSize base = button->property("baseIconSize").toSize();
            button->setIconSize(QSize(static_cast<int>(std::lround(base.width() * scale)),
                                      static_cast<int>(std::lround(base.height() * scale))));
            button->setMinimumSize(QSize(side, side));
        }
    }

    void fit()
    {
        follow_model();
        scale_tool_buttons();
        const int pane_width = fit_side_pane();
        auto* view = m_dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QLayout* layout = m_dialog->layout();
        if (view == nullptr || layout == nullptr) {
            return;
        }
        layout->activate();
        const int view_needs = fit_columns(*view);
        QSize target = m_dialog->size().expandedTo(layout->sizeHint());
        if (view->isVisibleTo(m_dialog)) {
            target.rwidth() += std::max(view_needs - view->width(), 0);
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
        share_splitter(pane_width, view->isVisibleTo(m_dialog) && view_needs > view->width());
        // Where the screen has no more room, the names give way (elided) so the other columns stay whole.
        QHeaderView* header = view->header();
        const int short_by = view_needs - view->width();
        if (short_by > 0 && !header->isSectionHidden(0)) {
            header->resizeSection(0, std::max(header->sectionSize(0) - short_by, header->sectionSizeHint(0)));
        }
        if (!area.isEmpty()) {
            const QRect placed = m_dialog->geometry();
            QPoint corner = placed.topLeft();
            corner.setX(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() + 1 - placed.width())));
            corner.setY(std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height())));
            if (corner != placed.topLeft()) {
                m_dialog->move(corner);
            }
        }
    }

    QFileDialog* m_dialog;
    QFileSystemModel* m_model = nullptr;
    bool m_queued = false;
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
    dialog->setIconProvider(&name_only_file_icons());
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
