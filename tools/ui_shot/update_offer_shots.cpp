#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "shot_registry.h"
#include "velmora/application/operation_context.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/updates/update_offer_panel.h"
#include "velmora/application/services/central/update_offers.h"

namespace velmora::ui_shot {
namespace {

// The stored offers of the demo installation; nothing is ever downloaded from a picture.
class DemoUpdateOffers final : public application::UpdateOfferSource
{
public:
    explicit DemoUpdateOffers(std::string package_url)
        : m_package_url(std::move(package_url))
    {}

    std::vector<application::UpdateOfferRow> list_update_offers() override
    {
        application::UpdateOfferRow row;
        row.update_id = "demo-0.3.0";
        row.version = "0.3.0";
        row.channel = "stable";
        application::UpdateManifest manifest;
        manifest.version = "0.3.0";
        manifest.package_url = m_package_url;
        manifest.package_sha256 = "3f2a6c1d9b8e7f60a5b4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2";
        manifest.release_notes =
            "Corrige el cálculo de recargos dominicales.\nAgrega la exportación de ciclos por sede.\n"
            "Mejora la sincronización con la Central.";
        manifest.for_this_platform = true;
        row.manifest = manifest;
        return {row};
    }
    std::filesystem::path download(const std::string&, const std::string&, application::OperationContext&) override
    {
        return {};
    }

private:
    std::string m_package_url;
};

/// The update page as the main window hosts it, in the workspace tabs; the panel goes first, before the runner it
/// listens to.
class UpdatePage final : public QMainWindow
{
public:
    UpdatePage(std::string package_url, bool show_notes)
        : m_offers(std::move(package_url))
        , m_runner(std::make_unique<ui::ManagedTaskRunner>())
    {
        auto* central = new QWidget(this);
        central->setObjectName(QStringLiteral("mainCentral"));
        auto* layout = new QVBoxLayout(central);
        layout->setContentsMargins(8, 8, 8, 8);
        auto* tabs = new QTabWidget(central);
        tabs->setObjectName(QStringLiteral("mainTabs"));
        tabs->tabBar()->setObjectName(QStringLiteral("mainTabsBar"));
        ui::UpdateOfferPanelOptions options;
        options.program_version = QStringLiteral("0.2.57");
        m_panel = new ui::UpdateOfferPanel(m_offers, *m_runner, options, tabs);
        tabs->addTab(m_panel, ui::workspace_page_label(ui::WorkspacePage::Update));
        layout->addWidget(tabs);
        setCentralWidget(central);
        // The offers are read in a job: the picture shows what it found.
        QElapsedTimer waited;
        waited.start();
        while (m_panel->refreshing() && waited.elapsed() < 20000) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        if (show_notes) {
            m_panel->notes_button()->setChecked(true);
        }
    }
    ~UpdatePage() override
    {
        delete m_panel;
    }

private:
    DemoUpdateOffers m_offers;
    std::unique_ptr<ui::ManagedTaskRunner> m_runner;
    ui::UpdateOfferPanel* m_panel = nullptr;
};

std::unique_ptr<QWidget> build_valid_offer(const ShotContext&)
{
    return std::make_unique<UpdatePage>("https://central.example/Horalis-0.3.0-setup.exe", true);
}

std::unique_ptr<QWidget> build_http_offer(const ShotContext&)
{
    return std::make_unique<UpdatePage>("http://central.example/Horalis-0.3.0-setup.exe", false);
}

// The page sits in the main window's page area, far taller than its content: a shot sized to the content's hint
// would squeeze the wrapped labels, whose height the tab widget does not pass on for the shot's width.
const ShotRegistration kUpdateOfferValid{
    {"update", "offer_https", &build_valid_offer, standard_variants(), {720, 400}}};
const ShotRegistration kUpdateOfferHttp{{"update", "offer_http", &build_http_offer, standard_variants(), {720, 400}}};

} // namespace
} // namespace velmora::ui_shot
