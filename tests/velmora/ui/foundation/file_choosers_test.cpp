#include "velmora/ui/foundation/file_choosers.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QIcon>
#include <QListView>
#include <QLocale>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include "velmora/ui/theme/interface_zoom.h"

namespace velmora::ui {
namespace {

constexpr int kWaitMs = 10000;

/// The application font of a zoom while it lives.
class ZoomedFont
{
public:
    explicit ZoomedFont(int zoom)
        : m_before(QApplication::font())
        , m_zoom_before(interface_zoom())
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10.0 * zoom / 100.0);
        QApplication::setFont(font);
        set_interface_zoom(zoom);
    }
    ~ZoomedFont()
    {
        QApplication::setFont(m_before);
        set_interface_zoom(m_zoom_before);
    }
    ZoomedFont(const ZoomedFont&) = delete;
    ZoomedFont& operator=(const ZoomedFont&) = delete;

private:
    QFont m_before;
    int m_zoom_before;
};

/// The side of the icons `view` draws: its own icon size, or the style's small one.
int icon_side(const QAbstractItemView& view)
{
    return view.iconSize().isValid() ? view.iconSize().width()
                                     : view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
}

/// A folder of a backup, an export and a photo with long names.
class FileChoosersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        for (const char* name : {"copia_de_seguridad_2026-03-10_0941.attbackup",
                                 "asistencia_ciclos_marzo_2026_sede_principal_bogota.xlsx",
                                 "foto_ana_lucia_ruiz_fernandez_carnet_2026.png"}) {
            QFile file(m_folder.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
    }

    QTemporaryDir m_folder;
};

// Qt's chooser at the largest zoom: once the folder is read, each detail column is as wide as its title and its
// texts, and the chooser stays within its screen.
TEST_F(FileChoosersTest, ColumnsHoldTheirTextsAtTheLargestZoom)
{
    const ZoomedFont zoom(170);
    auto dialog = make_file_dialog(nullptr,
                                   FileChoice::Open,
                                   QStringLiteral("Seleccionar copia de seguridad"),
                                   m_folder.path(),
                                   QStringLiteral("Todos los archivos (*.*)"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 3; }, kWaitMs));
    const QAbstractItemView& items = *view;
    const auto columns_fit = [&] {
        QHeaderView* header = view->header();
        for (int section = 0; section < header->count(); ++section) {
            if (!header->isSectionHidden(section) &&
                (header->sectionSize(section) < items.sizeHintForColumn(section) ||
                 header->sectionSize(section) < header->sectionSizeHint(section))) {
                return false;
            }
        }
        return true;
    };
    const QHeaderView* header = view->header();
    const auto sizes = [&] {
        QString text;
        for (int section = 0; section < header->count(); ++section) {
            text += QStringLiteral("%1: %2 of %3/%4 ")
                        .arg(section)
                        .arg(header->sectionSize(section))
                        .arg(items.sizeHintForColumn(section))
                        .arg(header->sectionSizeHint(section));
        }
        QString splitter;
        if (auto* split = dialog->findChild<QSplitter*>(QStringLiteral("splitter"))) {
            for (int size : split->sizes()) {
                splitter += QStringLiteral(" %1").arg(size);
            }
        }
        return (text + QStringLiteral("view %1 dialog %2 splitter%3")
                           .arg(view->viewport()->width())
                           .arg(dialog->width())
                           .arg(splitter))
            .toStdString();
    };
    EXPECT_TRUE(QTest::qWaitFor(columns_fit, kWaitMs)) << sizes();
    int columns = 0;
    for (int section = 0; section < header->count(); ++section) {
        columns += header->isSectionHidden(section) ? 0 : header->sectionSize(section);
    }
    EXPECT_LE(columns, view->viewport()->width() + 1) << "the columns fit the view without scrolling sideways";
    // A header end no column covers shows the platform's light ground, a bright strip in a dark profile.
    EXPECT_GE(columns, view->viewport()->width() - 1) << "the columns cover the whole header";
    const QSize area = dialog->screen()->availableGeometry().size();
    EXPECT_LE(dialog->width(), area.width());
    EXPECT_LE(dialog->height(), area.height());
}

// Qt's file model writes sizes and dates in the desktop's locale: on a desktop that is not Spanish the chooser said
// "17 Dec 2026" beside Spanish titles. It speaks the program's locale whatever the desktop's, and its side pane
// shows every place whole ("userhom…" was cut to the width of "/").
TEST_F(FileChoosersTest, DatesAndSizesSpeakTheProgramsLocaleAndThePlacesShowWhole)
{
    const ZoomedFont zoom(145);
    const QString backup = m_folder.filePath(QStringLiteral("copia_de_seguridad_2026-03-10_0941.attbackup"));
    const QDateTime modified(QDate(2026, 12, 17), QTime(9, 5));
    {
        QFile file(backup);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    const QString home = m_folder.filePath(QStringLiteral("carpeta_personal_del_usuario_de_pruebas"));
    ASSERT_TRUE(QDir().mkpath(home));
    auto dialog = make_file_dialog(nullptr, FileChoice::Open, QStringLiteral("Seleccionar copia"), m_folder.path());
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setSidebarUrls({QUrl::fromLocalFile(QStringLiteral("/")), QUrl::fromLocalFile(home)});
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* model = view->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) == 4; }, kWaitMs));
    const auto row_of = [&](const QString& path) {
        int row = 0;
        while (row < 4 && model->index(row, 0, view->rootIndex()).data().toString() != QFileInfo(path).fileName()) {
            ++row;
        }
        return row;
    };
    const int row = row_of(backup);
    ASSERT_LT(row, 4);
    const QLocale spanish(QLocale::Spanish, QLocale::Colombia);
    EXPECT_EQ(model->index(row, 3, view->rootIndex()).data().toString(),
              spanish.toString(modified, QLocale::ShortFormat));
    EXPECT_EQ(model->index(row, 1, view->rootIndex()).data().toString(), spanish.formattedDataSize(4096));
    // A folder's kind: Qt's Spanish texts miss it under the context its file model asks.
    ASSERT_LT(row_of(home), 4);
    EXPECT_EQ(model->index(row_of(home), 2, view->rootIndex()).data().toString(), QStringLiteral("Carpeta"));

    auto* pane = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->model()->rowCount(), 2);
    const auto whole = [&] {
        for (int place = 0; place < pane->model()->rowCount(); ++place) {
            const QModelIndex index = pane->model()->index(place, 0);
            const int needed = pane->sizeHintForIndex(index).width();
            if (pane->visualRect(index).width() < needed || pane->viewport()->width() < needed) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(whole, kWaitMs)) << "side pane " << pane->viewport()->width();
}

/// Photos whose long names share all but their end, a longer one the image filter leaves out, and a folder of
/// longer names still: a name column cut anywhere shows "prog_…0.jpg" for several of them.
class PhotoChooserTest : public ::testing::Test
{
protected:
    static constexpr const char* kImages = "Imagenes (*.png *.jpg *.jpeg *.bmp *.webp);;Todos los archivos (*.*)";

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("originales")));
        for (int photo = 0; photo < 4; ++photo) {
            write(QStringLiteral("prog_photo_2026_10_%1.jpg").arg(photo));
            write(QStringLiteral("originales/prog_photo_2026_10_%1_original_sin_recortar_de_la_camara.jpg").arg(photo));
        }
        write(QStringLiteral("prog_photo_2026_10_0_todas_las_tomas_de_la_jornada_en_la_sede.tiff"));
    }

    void write(const QString& name)
    {
        QFile file(m_folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
    }

    // Qt's own chooser on the folder, as the employee form opens it.
    std::unique_ptr<QFileDialog> open_photo_chooser() const
    {
        auto dialog = make_file_dialog(nullptr,
                                       FileChoice::Open,
                                       QStringLiteral("Seleccionar foto del empleado"),
                                       path(),
                                       QString::fromLatin1(kImages));
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        return dialog;
    }

    QString path(const char* name = "") const
    {
        return m_folder.filePath(QString::fromLatin1(name));
    }

    QTemporaryDir m_folder;
};

/// The names under the chooser's folder its name column cuts, measured as the view draws an item: the name's
/// advance in the view's font beside its icon, with the style's margins around each.
QStringList cut_names(const QFileDialog& dialog)
{
    const auto* found = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (found == nullptr) {
        return {QStringLiteral("no list of files")};
    }
    const QTreeView& view = *found;
    const QFontMetricsF metrics(view.font());
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    const int column = view.header()->sectionSize(0);
    QStringList cut;
    for (int row = 0; row < view.model()->rowCount(view.rootIndex()); ++row) {
        const QString name = view.model()->index(row, 0, view.rootIndex()).data().toString();
        const double needed = margin + icon_side(view) + margin + margin + metrics.horizontalAdvance(name) + margin;
        if (needed > column) {
            cut << QStringLiteral("%1 (%2 of %3)").arg(name).arg(needed).arg(column);
        }
    }
    return cut;
}

// Qt's file model tells of a folder's rows and of its loading in an order of its own, and rows also appear when the
// filter or the folder changes or the window manager sizes the chooser: whatever came when, every name shows whole.
TEST_F(PhotoChooserTest, NamesShowWholeWhateverOrderTheFolderComesIn)
{
    const ZoomedFont zoom(145);
    struct Case
    {
        const char* name;
        std::function<void(QFileDialog&)> before_show;
        std::function<void(QFileDialog&)> after_show;
        int rows;
    };
    const auto wait_rows = [](QFileDialog& dialog, int rows) {
        auto* files = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(files, nullptr);
        const QString folder = dialog.directory().absolutePath();
        ASSERT_TRUE(QTest::qWaitFor([&] { return files->rowCount(files->index(folder)) == rows; }, kWaitMs));
    };
    const Case cases[] = {
        {"read after it shows", {}, {}, 5},
        {"read before it shows", [&](QFileDialog& dialog) { wait_rows(dialog, 5); }, {}, 5},
        {"loaded told before the rows and again after",
         [](QFileDialog& dialog) {
             auto* files = dialog.findChild<QFileSystemModel*>();
             Q_EMIT files->directoryLoaded(dialog.directory().absolutePath());
         },
         [&](QFileDialog& dialog) {
             wait_rows(dialog, 5);
             auto* files = dialog.findChild<QFileSystemModel*>();
             Q_EMIT files->directoryLoaded(dialog.directory().absolutePath());
         },
         5},
        {"every file shown after it showed",
         {},
         [&](QFileDialog& dialog) {
             wait_rows(dialog, 5);
             // The photos' names fitted first; the longer one comes with no row inserted.
             ASSERT_TRUE(QTest::qWaitFor([&] { return cut_names(dialog).isEmpty(); }, kWaitMs));
             dialog.selectNameFilter(QStringLiteral("Todos los archivos (*.*)"));
         },
         6},
        {"another folder entered after it showed",
         {},
         [&](QFileDialog& dialog) {
             wait_rows(dialog, 5);
             dialog.setDirectory(path("originales"));
         },
         4},
        {"sized by the window manager after it showed",
         [](QFileDialog& dialog) { dialog.setMaximumWidth(640); },
         [&](QFileDialog& dialog) {
             wait_rows(dialog, 5);
             // Fitted to the narrow size first, where the names had to give way.
             ASSERT_TRUE(QTest::qWaitFor([&] { return !cut_names(dialog).isEmpty(); }, kWaitMs));
             dialog.setMaximumWidth(QWIDGETSIZE_MAX);
             const QRect area = dialog.screen()->availableGeometry();
             dialog.resize(area.width() * 3 / 4, dialog.height());
             dialog.move(area.topLeft());
         },
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = open_photo_chooser();
        dialog->setViewMode(QFileDialog::Detail);
        if (c.before_show) {
            c.before_show(*dialog);
        }
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        if (c.after_show) {
            c.after_show(*dialog);
        }
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == c.rows; }, kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return cut_names(*dialog).isEmpty(); }, kWaitMs))
            << cut_names(*dialog).join(QStringLiteral(", ")).toStdString();
        const QRect area = dialog->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(dialog->frameGeometry())) << "the chooser stays within its screen";
    }
}

// At 170 % the chooser opened some 470 pixels tall, seven rows of files, and its side pane's icons kept their size
// of 100 %: it opens as tall as the zoom asks, as far as the screen's free area allows, its places' icons zoomed.
TEST_F(PhotoChooserTest, OpensTallAndItsSidePaneFollowsTheZoom)
{
    struct Opened
    {
        int height;
        int places_icon;
        QRect frame;
        QRect area;
    };
    const auto open = [&](int percent) {
        const ZoomedFont zoom(percent);
        auto dialog = open_photo_chooser();
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        auto* pane = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        EXPECT_NE(pane, nullptr);
        return Opened{dialog->height(),
                      pane != nullptr ? icon_side(*pane) : 0,
                      dialog->frameGeometry(),
                      dialog->screen()->availableGeometry()};
    };
    const Opened normal = open(100);
    const Opened large = open(170);
    EXPECT_TRUE(large.area.contains(large.frame)) << "within the screen's free area";
    EXPECT_GE(large.height, std::min(normal.height * 16 / 10, large.area.height() * 8 / 10))
        << normal.height << " at 100 %";
    EXPECT_GE(large.height, large.area.height() * 3 / 4) << "as tall as the screen allows";
    EXPECT_NEAR(large.places_icon, normal.places_icon * 1.7, 1.0) << normal.places_icon << " at 100 %";
}

// Without an icon theme Qt holds the computer's picture ("Equipo") at 16 pixels only: at 170 % it stayed that small
// beside the zoomed folders. Every place of the side pane, whichever stock picture it takes, is drawn at the pane's
// zoomed icon size.
TEST_F(FileChoosersTest, EveryPlaceInTheSidePaneIsDrawnAtTheZoomedSize)
{
    const ZoomedFont zoom(170);
    const QString folder = m_folder.filePath(QStringLiteral("Exportaciones"));
    ASSERT_TRUE(QDir().mkpath(folder));
    auto dialog = make_file_dialog(nullptr, FileChoice::Open, QStringLiteral("Seleccionar copia"), m_folder.path());
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // The computer, a drive, the home folder and a plain folder.
    dialog->setSidebarUrls({QUrl(QStringLiteral("file:")),
                            QUrl::fromLocalFile(QDir::rootPath()),
                            QUrl::fromLocalFile(QDir::homePath()),
                            QUrl::fromLocalFile(folder)});
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto* pane = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->model()->rowCount(), 4);
    const QSize zoomed = pane->iconSize();
    const int small = pane->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, pane);
    ASSERT_NEAR(zoomed.width(), small * 1.7, 1.0);
    // The view draws an icon at its actual size for the view's icon size, from its picture of that size.
    const auto drawn_small = [&] {
        QStringList small_places;
        for (int place = 0; place < pane->model()->rowCount(); ++place) {
            const QModelIndex index = pane->model()->index(place, 0);
            const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
            const QSize actual = icon.actualSize(zoomed);
            const QSize picture = icon.pixmap(zoomed).deviceIndependentSize().toSize();
            if (actual != zoomed || picture != zoomed) {
                small_places << QStringLiteral("%1 at %2/%3")
                                    .arg(index.data().toString())
                                    .arg(actual.width())
                                    .arg(picture.width());
            }
        }
        return small_places;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawn_small().isEmpty(); }, kWaitMs))
        << zoomed.width() << ": " << drawn_small().join(QStringLiteral(", ")).toStdString();
}

// Each kind of chooser asks for what it is for, starts in the given folder, and hands back the chosen path, or
// nothing when cancelled.
TEST_F(FileChoosersTest, EachKindChoosesWhatItIsForAndCancelGivesNothing)
{
    struct Case
    {
        const char* name;
        FileChoice choice;
        QString start;
        QFileDialog::FileMode mode;
        QFileDialog::AcceptMode accept;
        bool accept_it;
        std::optional<QString> answer;
    };
    const QString folder = QDir(m_folder.path()).canonicalPath();
    const QString export_name = folder + QStringLiteral("/marcaciones.xlsx");
    const Case cases[] = {
        {"save with a suggested name",
         FileChoice::Save,
         export_name,
         QFileDialog::AnyFile,
         QFileDialog::AcceptSave,
         true,
         export_name},
        {"a folder", FileChoice::Folder, folder, QFileDialog::Directory, QFileDialog::AcceptOpen, true, folder},
        {"open, cancelled", FileChoice::Open, folder, QFileDialog::ExistingFile, QFileDialog::AcceptOpen, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = make_file_dialog(nullptr, c.choice, QStringLiteral("Elegir"), c.start, QString());
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        EXPECT_EQ(dialog->fileMode(), c.mode);
        EXPECT_EQ(dialog->acceptMode(), c.accept);
        EXPECT_EQ(dialog->directory().canonicalPath(), folder);
        QFileDialog* shown = dialog.get();
        const bool accept_it = c.accept_it;
        QTimer::singleShot(0, shown, [shown, accept_it] {
            QDialog* base = shown;
            if (accept_it) {
                base->accept();
            } else {
                base->reject();
            }
        });
        const std::optional<QString> chosen = run_file_dialog(std::move(dialog));
        ASSERT_EQ(chosen.has_value(), c.answer.has_value());
        if (chosen) {
            EXPECT_EQ(QFileInfo(*chosen).absoluteFilePath(), *c.answer);
        }
    }
}

} // namespace
} // namespace velmora::ui
