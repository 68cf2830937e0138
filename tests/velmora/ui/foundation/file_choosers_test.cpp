#include "velmora/ui/foundation/file_choosers.h"

#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QListView>
#include <QLocale>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

namespace velmora::ui {
namespace {

constexpr int kWaitMs = 10000;

/// The application font of a zoom while it lives.
class ZoomedFont
{
public:
    explicit ZoomedFont(int zoom)
        : m_before(QApplication::font())
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10.0 * zoom / 100.0);
        QApplication::setFont(font);
    }
    ~ZoomedFont()
    {
        QApplication::setFont(m_before);
    }
    ZoomedFont(const ZoomedFont&) = delete;
    ZoomedFont& operator=(const ZoomedFont&) = delete;

private:
    QFont m_before;
};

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
