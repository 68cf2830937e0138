/*
 * Tests the program's Qt stylesheets from their text to the painted pixels. The scaling tests call
 * the text function alone. The fixture tests write two small layers into a temporary folder, load
 * them into a window that is never shown and read back its stylesheet, the captured warnings or
 * the cache size. The last tests load the compiled-in folder for each profile and judge it by Qt's
 * own messages and by colours sampled from a grabbed window. Each test that loads has a loader of
 * its own, because composed texts and final sheets stay cached inside one.
 */
#include <cmath>
#include <fstream>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QHoverEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "log_capture.h"
#include "temp_dir.h"
#include "velmora/ui/common/row_colours_delegate.h"
#include "velmora/ui/theme/stylesheet_loader.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so a file can be written into an empty temporary folder.
// Binary mode keeps line ends as single line feeds on Windows too, which the exact comparisons of
// text rely on. An existing file is replaced, as the tests do to change a layer after a load.
void write_file(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// Counts the restyles of a widget: Qt restyles the whole tree on every setStyleSheet, even with the same text.
class StyleChangeCounter : public QObject
{
public:
    int count = 0;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A user-interface folder under the base folder ("velmora/ui"), tried without any of the program's own folders.
class StylesheetFixture : public testing::Test
{
protected:
    StylesheetFixture()
    {
        // Added before any load, so no warning is missed. The base layer holds the icon
        // placeholder and ends in a line feed; the dark one writes 10PX in capitals and ends
        // without one.
        diagnostics::add_root_handler(m_capture);
        write_file(styles() / "app.qss", "QWidget { font-size: 13px; }\nQLabel { image: url(__ICON_DIR__/x.svg); }\n");
        write_file(styles() / "app_dark.qss", "/* dark */ QLabel { font-size: 10PX; }");
    }

    fs::path ui_folder() const
    {
        return m_root.path() / "velmora" / "ui";
    }
    fs::path styles() const
    {
        return ui_folder() / "styles";
    }
    std::vector<std::string> warnings() const
    {
        std::vector<std::string> result;
        for (const auto& record : m_capture->records()) {
            if (record.level == diagnostics::LogLevel::WARNING) {
                result.push_back(record.message);
            }
        }
        return result;
    }

    test::RootLoggerGuard m_logger_guard;
    std::shared_ptr<test::CapturingHandler> m_capture = std::make_shared<test::CapturingHandler>();
    test::TempDir m_root;
    StylesheetLoader m_loader{UiFolderLocator({}, {})};
    QWidget m_window;
};

TEST(StylesheetSizeScalingTest, ScalesPixelSizesByTheZoomToWholePixels)
{
    struct Case
    {
        const char* name;
        // A QVariant rather than an int, so a row can also pass a zoom that is no number; such a
        // zoom leaves 13px as it is.
        QVariant zoom;
        const char* input;
        const char* expected;
    };
    // Worked results: at 110 a text of 13 gives 14.3 and so 14, while at 80 it gives 10.4 and
    // still becomes 11, because shrunk text is rounded up. Text is then held between 8 and 56 (40
    // at 170 would be 68), but a height of 40 does become 68. A zoom of 400 counts as 170, so 10
    // becomes 17. At 100 nothing is touched, not even a 60 above the maximum.
    const Case cases[] = {
        {"text rounded to the nearest pixel", 110, "font-size: 13px;", "font-size: 14px;"},
        {"text rounded up from the half", 145, "font-size: 13px;", "font-size: 19px;"},
        {"shrunk text rounded up", 80, "font-size: 13px;", "font-size: 11px;"},
        {"whole result", 110, "font-size:10px", "font-size: 11px"},
        {"larger size", 110, "font-size: 40px", "font-size: 44px"},
        {"clamped to the maximum", 170, "font-size: 40px", "font-size: 56px"},
        {"clamped to the minimum", 80, "font-size: 7px", "font-size: 8px"},
        {"unchanged at 100", 100, "font-size: 60px", "font-size: 60px"},
        {"points never change", 110, "font-size: 11pt", "font-size: 11pt"},
        {"any letter case and blanks", 120, "FONT-SIZE :  10 PX", "font-size: 12px"},
        {"decimal input", 150, "font-size: 12.5px", "font-size: 19px"},
        {"zoom above the range", 400, "font-size: 10px", "font-size: 17px"},
        {"unreadable zoom", QStringLiteral("x"), "font-size: 13px", "font-size: 13px"},
        {"a subcontrol's width", 170, "width: 18px;", "width: 31px;"},
        {"a height without the font's bounds", 170, "height: 40px", "height: 68px"},
        {"minimum sizes", 145, "min-width: 28px; min-height: 24px", "min-width: 41px; min-height: 35px"},
        {"the gap beside an indicator", 145, "spacing: 8px", "spacing: 12px"},
        {"corner radii", 170, "border-radius: 16px; border-top-left-radius: 6px",
         "border-radius: 27px; border-top-left-radius: 10px"},
        {"a hairline stays", 170, "height: 1px", "height: 1px"},
        {"borders stay", 170, "border-width: 2px; border: 1px solid red", "border-width: 2px; border: 1px solid red"},
        {"maximum sizes stay", 170, "max-height: 30px", "max-height: 30px"},
        {"paddings, margins and positions stay",
         170,
         "padding: 6px 14px; padding-right: 26px; margin: 4px 8px; left: 12px",
         "padding: 6px 14px; padding-right: 26px; margin: 4px 8px; left: 12px"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scale_stylesheet_sizes(QString::fromLatin1(c.input), c.zoom), QString::fromLatin1(c.expected));
    }
}

TEST(StylesheetSizeScalingTest, ScalesEveryDeclarationAndKeepsTheRest)
{
    const QString text = QStringLiteral("QLabel { font-size: 10px; color: red; }\nQPushButton{font-size:20px}\n"
                                        "QSpinBox::up-button { width: 20px; border: none; }");
    // Each match is replaced, not just the first: 10 becomes 11 and both 20s become 22. A scaled
    // declaration is written anew with one blank after its colon, even where the input had none.
    EXPECT_EQ(scale_stylesheet_sizes(text, 110),
              QStringLiteral("QLabel { font-size: 11px; color: red; }\nQPushButton{font-size: 22px}\n"
                             "QSpinBox::up-button { width: 22px; border: none; }"));
}

TEST_F(StylesheetFixture, ComposesLayersInOrderWithTheIconFolder)
{
    m_loader.load(m_window, m_root.path(), QStringLiteral("premium_dark"), 100, 100);

    const QString sheet = m_window.styleSheet();
    const QString icons = QString::fromStdString((ui_folder() / "assets" / "icons").generic_string());
    // Order matters, as a later rule wins over an equal earlier one. The base ends in its own line
    // feed and two more separate it from the dark layer, which makes three.
    EXPECT_TRUE(sheet.startsWith(QStringLiteral("QWidget { font-size: 13px; }\nQLabel { image: url(%1/x.svg); }\n\n\n"
                                                "/* dark */")
                                     .arg(icons)));
    EXPECT_TRUE(sheet.contains(QStringLiteral("Dynamic premium blend distance: 100%")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("__ICON_DIR__")));
}

TEST_F(StylesheetFixture, AppliesZoomToTheComposedText)
{
    m_loader.load(m_window, m_root.path(), QStringLiteral("premium_dark"), 110, 100);

    EXPECT_TRUE(m_window.styleSheet().contains(QStringLiteral("font-size: 14px")));
    EXPECT_TRUE(m_window.styleSheet().contains(QStringLiteral("font-size: 11px")));
}

TEST_F(StylesheetFixture, MissingLayerGivesTheBaseAlone)
{
    m_loader.load(m_window, m_root.path(), QStringLiteral("vantorel_light"), 100, 100);

    // A profile without a layer file is no failure: the base is used with its icon folder filled
    // in, nothing is appended, not even blank lines, and no warning is logged.
    EXPECT_EQ(m_window.styleSheet(),
              QStringLiteral("QWidget { font-size: 13px; }\nQLabel { image: url(%1/x.svg); }\n")
                  .arg(QString::fromStdString((ui_folder() / "assets" / "icons").generic_string())));
    EXPECT_TRUE(warnings().empty());
}

TEST_F(StylesheetFixture, LoadingTwiceWithTheSameArgumentsSetsTheStylesheetOnce)
{
    // Qt restyles only polished widgets, as a shown window's are.
    m_window.ensurePolished();
    StyleChangeCounter counter;
    m_window.installEventFilter(&counter);

    m_loader.load(m_window, m_root.path(), QStringLiteral("premium_dark"), 120, 300);
    const int after_first = counter.count;
    // The profile is written with a blank and in capitals to show that it is normalised before it
    // is compared; the result is the same sheet, so setStyleSheet must not run again.
    m_loader.load(m_window, m_root.path(), QStringLiteral(" PREMIUM_DARK"), 120, 300);

    // Without this check the next one would also hold for a window that was never restyled, as 0
    // equals 0.
    EXPECT_GT(after_first, 0);
    EXPECT_EQ(counter.count, after_first);
}

TEST_F(StylesheetFixture, WithoutUiFolderWarnsAndKeepsTheStylesheet)
{
    m_window.setStyleSheet(QStringLiteral("QWidget { color: red; }"));
    test::TempDir empty_root;

    m_loader.load(m_window, empty_root.path(), QStringLiteral("classic"), 100, 100);

    EXPECT_EQ(m_window.styleSheet(), QStringLiteral("QWidget { color: red; }"));
    EXPECT_THAT(warnings(),
                testing::ElementsAre("No se encontro carpeta de estilos UI para aplicar tema. root_dir=" +
                                     empty_root.path().string()));
}

TEST_F(StylesheetFixture, UnreadableLayerKeepsTheCurrentStylesheet)
{
    // The bytes FF and FE never occur in UTF-8, so the layer exists but cannot be decoded. The
    // readable base is not applied without it: the whole load is given up and the window keeps its
    // red sheet.
    write_file(styles() / "app_premium_light.qss", std::string("QWidget { color: \xff\xfe; }"));
    m_window.setStyleSheet(QStringLiteral("QWidget { color: red; }"));

    m_loader.load(m_window, m_root.path(), QStringLiteral("premium_light"), 100, 100);

    EXPECT_EQ(m_window.styleSheet(), QStringLiteral("QWidget { color: red; }"));
    ASSERT_EQ(warnings().size(), 1U);
    EXPECT_THAT(warnings()[0], testing::HasSubstr("app_premium_light.qss"));

    // Once the file is fixed the profile is composed: a failure is never cached.
    write_file(styles() / "app_premium_light.qss", "QWidget { color: blue; }");
    m_loader.load(m_window, m_root.path(), QStringLiteral("premium_light"), 100, 100);
    EXPECT_TRUE(m_window.styleSheet().contains(QStringLiteral("color: blue")));
}

TEST_F(StylesheetFixture, ComposedProfileIsNotReadAgainFromDisk)
{
    m_loader.load(m_window, m_root.path(), QStringLiteral("premium_dark"), 100, 100);
    fs::remove_all(styles() / "app_dark.qss");
    write_file(styles() / "app.qss", "QWidget { color: green; }");

    QWidget other;
    // Another zoom and blend ask for a final sheet that has not been made yet, so the dark layer,
    // by now deleted, can only come from the composed text kept for the profile.
    m_loader.load(other, m_root.path(), QStringLiteral("premium_dark"), 130, 500);

    EXPECT_TRUE(other.styleSheet().contains(QStringLiteral("/* dark */")));
    EXPECT_FALSE(other.styleSheet().contains(QStringLiteral("green")));
}

TEST_F(StylesheetFixture, FinalCacheIsEmptiedPastItsLimit)
{
    int combinations = 0;
    // Each blend is a combination of its own and adds one entry a round; two blends sharing an
    // entry would make the size check below fail.
    for (int blend = PREMIUM_BLEND_MIN; combinations < static_cast<int>(kStylesheetCacheLimit); ++blend) {
        m_loader.load(m_window, m_root.path(), QStringLiteral("premium_dark"), 100, blend);
        ++combinations;
    }
    EXPECT_EQ(m_loader.final_cache_size(), kStylesheetCacheLimit);
    // The same combination again is a hit, not a new entry.
    m_loader.load(m_window, m_root.path(), QStringLiteral("premium_dark"), 100, PREMIUM_BLEND_MIN);
    EXPECT_EQ(m_loader.final_cache_size(), kStylesheetCacheLimit);

    m_loader.load(m_window, m_root.path(), QStringLiteral("classic"), 90, 100);

    // One entry more empties the cache altogether: the size is 0 rather than 1, so the sheet that
    // went past the limit is not kept either.
    EXPECT_EQ(m_loader.final_cache_size(), 0U);
}

TEST_F(StylesheetFixture, DiskFolderComesBeforeTheCompiledInCopy)
{
    StylesheetLoader loader(UiFolderLocator({}, {QString::fromLatin1(kCompiledUiFolder)}));
    loader.load(m_window, m_root.path(), QStringLiteral("classic"), 100, 100);
    EXPECT_TRUE(m_window.styleSheet().startsWith(QStringLiteral("QWidget { font-size: 13px; }\nQLabel")));

    QWidget compiled;
    test::TempDir empty_root;
    loader.load(compiled, empty_root.path(), QStringLiteral("classic"), 100, 100);
    EXPECT_TRUE(compiled.styleSheet().contains(QStringLiteral("url(:/velmora/ui/assets/icons/")));
}

// Qt only warns when it cannot parse a stylesheet and then ignores all of it, so every profile's real stylesheet is
// applied to a window with the widgets it styles and the Qt messages are checked.
TEST(ProgramStylesheetsTest, EveryProfileParses)
{
    // Qt takes a plain function pointer as message handler, so the lambda cannot capture; a static
    // list is reachable without it. Being static it also outlives the test, hence the clear before
    // a repeated run.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { messages << m; });
    for (const char* profile : ALL_THEME_PROFILES) {
        for (int zoom : {80, 100, 170}) {
            SCOPED_TRACE(std::string(profile) + " " + std::to_string(zoom));
            StylesheetLoader loader(UiFolderLocator({}, {QString::fromLatin1(kCompiledUiFolder)}));
            QMainWindow window;
            auto* central = new QWidget(&window);
            auto* layout = new QVBoxLayout(central);
            layout->addWidget(new QPushButton(QStringLiteral("Guardar"), central));
            layout->addWidget(new QLineEdit(central));
            layout->addWidget(new QComboBox(central));
            layout->addWidget(new QSpinBox(central));
            layout->addWidget(new QCheckBox(QStringLiteral("Activo"), central));
            auto* tabs = new QTabWidget(central);
            tabs->addTab(new QTableWidget(3, 3, tabs), QStringLiteral("Tabla"));
            layout->addWidget(tabs);
            window.setCentralWidget(central);

            loader.load(window, {}, QString::fromLatin1(profile), zoom, 100);
            // An empty sheet would give no parse message and pass for nothing, so it ends the test
            // here.
            ASSERT_FALSE(window.styleSheet().isEmpty());
            window.ensurePolished();
            // The window is never shown, so its widgets are polished by hand for their rules to be
            // resolved; the grab afterwards paints them too.
            for (QWidget* child : window.findChildren<QWidget*>()) {
                child->ensurePolished();
            }
            (void)window.grab();
            EXPECT_TRUE(messages.filter(QStringLiteral("parse"), Qt::CaseInsensitive).isEmpty())
                << messages.join(QLatin1Char('\n')).toStdString();
            messages.clear();
        }
    }
    qInstallMessageHandler(previous);
}


// The contrast ratio of WCAG: both colours are turned into relative luminance and the lighter is
// divided by the darker, each raised by 0.05. The order of the arguments does not matter, and the
// result runs from 1 for equal colours to 21 for black on white, (1 + 0.05) / (0 + 0.05).
double contrast(const QColor& first, const QColor& second)
{
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The strongest contrast any pixel of a cell's text area has against the cell's background: the glyphs' stems.
double text_contrast(const QImage& image, const QRect& area, const QColor& background)
{
    // 1.0 is the ratio of equal colours, so an area without text, or an empty one, fails the
    // caller's limit. The loops include the last row and column, because bottom() and right() of a
    // QRect lie inside it.
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            best = std::max(best, contrast(image.pixelColor(x, y), background));
        }
    }
    return best;
}

// Every profile marks the selected row with a background of its own, under the pointer too, and its text reads on
// it: the premium profiles give every cell a background, which must not cover the selection.
TEST(ProgramStylesheetsTest, ASelectedRowStandsOutAndReadsInEveryProfile)
{
    for (const char* profile : ALL_THEME_PROFILES) {
        SCOPED_TRACE(profile);
        StylesheetLoader loader(UiFolderLocator({}, {QString::fromLatin1(kCompiledUiFolder)}));
        QMainWindow window;
        auto* table = new QTableWidget(3, 3, &window);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                table->setItem(row, column, new QTableWidgetItem(QStringLiteral("Empleado")));
            }
        }
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        // The delegate of the tables whose rows carry colours of their own.
        table->setItemDelegateForColumn(2, new RowColoursDelegate(table));
        table->horizontalHeader()->setDefaultSectionSize(120);
        table->verticalHeader()->setDefaultSectionSize(36);
        window.setCentralWidget(table);
        window.resize(480, 220);
        loader.load(window, {}, QString::fromLatin1(profile), 100, 100);
        window.show();
        table->selectRow(1);
        table->clearFocus();
        QWidget* viewport = table->viewport();
        const QRect hovered = table->visualRect(table->model()->index(1, 0));
        // The pointer is simulated by a hover event sent straight to the viewport, so no real one
        // is needed.
        QHoverEvent hover(QEvent::HoverMove, hovered.center(), viewport->mapToGlobal(hovered.center()), QPointF(-1, -1));
        QCoreApplication::sendEvent(viewport, &hover);
        const QImage image = viewport->grab().toImage();

        const auto background = [&](int row, int column) {
            const QRect cell = table->visualRect(table->model()->index(row, column));
            // Sampled 3 px from the left edge at half height, to miss both the cell's edge and its
            // text; the text area measured below starts at 6 px.
            return image.pixelColor(cell.left() + 3, cell.center().y());
        };
        const QColor plain = background(2, 1);
        const QColor selected = background(1, 1);
        EXPECT_GE(contrast(selected, plain), 1.2) << selected.name().toStdString() << " on " << plain.name().toStdString();
        EXPECT_EQ(background(1, 0).name(), selected.name()) << "the hovered cell of the selected row";
        // Column 1 is drawn by the default delegate and column 2 by the one for coloured rows, so
        // both must keep the text readable. 4.5 is the WCAG minimum for normal text.
        for (int column : {1, 2}) {
            const QRect cell = table->visualRect(table->model()->index(1, column));
            EXPECT_GE(text_contrast(image, cell.adjusted(6, 4, -6, -4), selected), 4.5) << "column " << column;
        }
    }
}

} // namespace
} // namespace velmora::ui
