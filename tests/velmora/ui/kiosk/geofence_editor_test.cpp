/*
 * Runs the geofence editor against a real container with a temporary SQLite database, while a
 * queue stands in for the geocoding server. The editor hands its work to a ManagedTaskRunner,
 * whose jobs call the services and the geocoder, and the results come back to the form, map panel
 * and catalog through the event loop. The tests therefore queue replies first, trigger an action,
 * and wait until the widgets or the stored row show the outcome. The last test checks the
 * catalog's table model alone.
 */
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "gui_thread_guard.h"
#include "temp_dir.h"
#include "ui_recording_prompts.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/kiosk/geocoding_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/kiosk/geofence_catalog.h"
#include "velmora/ui/kiosk/geofence_catalog_model.h"
#include "velmora/ui/kiosk/geofence_editor.h"
#include "velmora/ui/kiosk/geofence_form.h"
#include "velmora/ui/kiosk/geofence_map_panel.h"

namespace velmora::ui {
namespace {

// Generous because a step may include several jobs and database calls; the waits end as soon as
// their condition is met.
constexpr int kWait = 20000;

/// A geocoder answering the bodies the test queues, in order; a transfer failure once they run out.
class QueuedGeocoder final : public application::GeocodingTransport
{
public:
    application::GeocodingReply get(const std::string& url,
                                    const std::vector<std::pair<std::string, std::string>>& /*headers*/) override
    {
        // Jobs call this off the test thread while the test queues bodies and reads the count, so
        // the three methods share one lock.
        const std::lock_guard lock(m_mutex);
        // The URL is noted before the queue is checked, so failed requests count in requests() as
        // well.
        m_urls.push_back(url);
        if (m_bodies.empty()) {
            throw domain::ConnectionError("nothing queued");
        }
        std::string body = std::move(m_bodies.front());
        m_bodies.pop_front();
        return {200, std::move(body)};
    }
    void queue(std::string body)
    {
        const std::lock_guard lock(m_mutex);
        m_bodies.push_back(std::move(body));
    }
    std::size_t requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_urls.size();
    }

private:
    // Mutable so that the const requests() can lock it.
    mutable std::mutex m_mutex;
    std::deque<std::string> m_bodies;
    std::vector<std::string> m_urls;
};

application::BranchGeofence geofence(const char* id, const char* title, const char* address, double radius, bool enabled)
{
    application::BranchGeofence value;
    value.branch_id = id;
    value.title = title;
    value.address = address;
    // The point is the same for each geofence built here, so a test can tell a stored position
    // from one picked later, such as latitude 4.66.
    value.latitude = 4.65;
    value.longitude = -74.05;
    value.radius_meters = radius;
    value.enabled = enabled;
    return value;
}

/// The editor alone over a real container, its calls in jobs of a runner, the geocoder answering from a queue.
class GeofenceEditorTest : public ::testing::Test
{
protected:
    GeofenceEditorTest()
    {
        m_container = bootstrap::create_container("sqlite:///" + (m_temp.path() / "attendance.db").string(), m_clock);
        m_admin = m_container->auth_service->create_initial_admin("admin", "Ana María Ruiz", "Ruta-Segura-2024").id;
        // Armed last, because the two service calls above run directly on this thread.
        m_gui_thread_guard.emplace();
    }
    ~GeofenceEditorTest() override
    {
        // The order matters: the editor uses the runner and the services, and the runner's jobs
        // use the container. So the editor goes first, then the guard is lifted, the runner is
        // shut down, and the container is disposed of at the end.
        m_editor.reset();
        m_gui_thread_guard.reset();
        (void)m_runner.shutdown(5000);
        m_container->dispose();
    }

    GeofenceEditor& open_editor()
    {
        GeofenceEditorOptions options;
        options.task_runner = &m_runner;
        // Map tiles are requested from the local machine, so the test does not depend on an
        // outside tile server.
        options.map.tile_url = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
        m_editor = std::make_unique<GeofenceEditor>(
            *m_container->kiosk_setup, m_geocoding, m_admin, m_prompts, std::move(options));
        return *m_editor;
    }
    void store(const application::BranchGeofence& value)
    {
        (void)test::blocking([&] { return m_container->kiosk_setup->save_shared_geofence(value, m_admin); });
    }
    std::optional<application::BranchGeofence> stored(const std::string& branch)
    {
        return test::blocking([&] { return m_container->kiosk_setup->get_geofence(branch); });
    }

    // Declared first and so removed last, after the container that keeps its database file in this
    // directory.
    test::TempDir m_temp;
    std::shared_ptr<application::AppClock> m_clock = std::make_shared<application::AppClock>(false);
    std::unique_ptr<bootstrap::AppContainer> m_container;
    std::int64_t m_admin = 0;
    test::RecordingUiPrompts m_prompts;
    std::shared_ptr<QueuedGeocoder> m_transport = std::make_shared<QueuedGeocoder>();
    application::GeocodingService m_geocoding{m_transport, "https://geo.test/search", "1.0.0"};
    ManagedTaskRunner m_runner;
    std::unique_ptr<GeofenceEditor> m_editor;
    /// Armed once set up: the editor reaches the services only from jobs.
    std::optional<test::GuiThreadGuard> m_gui_thread_guard;
};

// A saved geofence whose address says no more than its country is completed by the reverse lookup, and only its
// address is written back; a point the user picks afterwards is looked up but stores nothing until saved.
TEST_F(GeofenceEditorTest, TheReverseLookupCompletesASavedAddressAndWritesBackOnlyTheAddress)
{
    // The address equals the country name, which makes it incomplete and triggers the reverse
    // lookup on loading. The odd radius and the disabled state are there to show that writing back
    // leaves them alone.
    store(geofence("bodega", "Bodega", "Colombia", 80, false));
    m_transport->queue(R"({"display_name":"Calle 1 # 2-3, Bogotá","address":{"town":"Bogotá","country":"Colombia"}})");
    GeofenceEditor& editor = open_editor();
    // The blanks are trimmed: the editor reports the branch as "bodega" below.
    editor.set_branch(QStringLiteral(" bodega "));
    editor.refresh_form();

    // The stored address is the display name plus the country, which the reply gives separately.
    // The form shows the display name without the country, and takes the city from "town".
    const std::string completed = "Calle 1 # 2-3, Bogotá, Colombia";
    // Not being busy is not enough, as the write-back may still lie ahead, so the stored address
    // is polled too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.busy() && stored("bodega")->address == completed; }, kWait));
    const auto saved = stored("bodega");
    EXPECT_EQ(saved->title, "Bodega");
    EXPECT_EQ(saved->radius_meters, 80);
    EXPECT_FALSE(saved->enabled) << "the stored values besides the address are kept";
    EXPECT_EQ(editor.editing_branch_id(), QStringLiteral("bodega"));
    EXPECT_EQ(editor.form()->address_edit()->text(), QStringLiteral("Calle 1 # 2-3, Bogotá"));
    EXPECT_EQ(editor.form()->city_edit()->text(), QStringLiteral("Bogotá"));
    EXPECT_EQ(editor.map_panel()->approximate_address_label()->text(),
              QStringLiteral("Dirección aproximada: Calle 1 # 2-3, Bogotá"));
    // Column 1 of the catalog is the address, so the list must have been refreshed after the
    // write-back.
    EXPECT_EQ(editor.catalog()->model()->index(0, 1).data().toString(), QString::fromStdString(completed));

    m_transport->queue(R"({"display_name":"Carrera 9 # 80-1, Bogotá","address":{"city":"Bogotá","country":"Colombia"}})");
    // Typed before the point is picked, so the coming reply, whose city is Bogotá, could overwrite
    // it. It must not, and the same goes for the address, which is now a full one.
    editor.form()->city_edit()->setText(QStringLiteral("Chía"));
    editor.select_on_map(4.66, -74.06);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return editor.map_panel()->approximate_address_label()->text() ==
                   QStringLiteral("Dirección aproximada: Carrera 9 # 80-1, Bogotá");
        },
        kWait));
    // The label shows that the reply has arrived; waiting until the editor is idle as well gives
    // an unwanted save time to reach the database before the stored row is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.busy(); }, kWait));
    EXPECT_EQ(editor.form()->address_edit()->text(), QStringLiteral("Calle 1 # 2-3, Bogotá")) << "a real address stays";
    EXPECT_EQ(editor.form()->city_edit()->text(), QStringLiteral("Chía")) << "a city typed stays";
    EXPECT_EQ(editor.form()->latitude_spin()->value(), 4.66);
    EXPECT_EQ(stored("bodega")->address, completed);
    // The form already shows 4.66, while the database keeps 4.65 until the user saves.
    EXPECT_EQ(stored("bodega")->latitude, 4.65);
    EXPECT_TRUE(m_prompts.prompts().empty());
}

// The places found are offered in the geocoder's order; the first is taken at once, another when chosen, each moving
// the point and filling the address; a failed search says why and gives the button back.
TEST_F(GeofenceEditorTest, ASearchOffersThePlacesFoundAndTheChosenOneMovesThePoint)
{
    GeofenceEditor& editor = open_editor();
    // Replies are handed out in order to whichever request comes first, so the opening work has to
    // settle before one is queued.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.busy(); }, kWait));
    // Coordinates arrive as JSON strings and have to be converted to numbers for the spin boxes.
    m_transport->queue(R"([{"lat":"4.6097","lon":"-74.0817","display_name":"Plaza de Bolívar, Bogotá"},)"
                       R"({"lat":"6.2442","lon":"-75.5812","display_name":"Parque Berrío, Medellín"}])");
    editor.form()->city_edit()->setText(QStringLiteral("Bogotá"));
    editor.search_address();
    // Two entries appear only after the reply has been processed, so the checks on the first place
    // can follow directly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.form()->results_combo()->count() == 2; }, kWait));
    EXPECT_TRUE(editor.form()->results_combo()->isEnabled());
    EXPECT_EQ(editor.form()->results_combo()->itemText(0), QStringLiteral("Plaza de Bolívar, Bogotá"));
    EXPECT_EQ(editor.form()->results_combo()->itemText(1), QStringLiteral("Parque Berrío, Medellín"));
    EXPECT_EQ(editor.form()->search_button()->text(), QStringLiteral("Buscar en el mapa"));
    EXPECT_TRUE(editor.form()->search_button()->isEnabled());
    EXPECT_EQ(editor.form()->address_edit()->text(), QStringLiteral("Plaza de Bolívar, Bogotá"));
    // The comparison allows for the rounding of the spin box and of floating-point values.
    EXPECT_NEAR(editor.form()->latitude_spin()->value(), 4.6097, 1e-7);
    EXPECT_NEAR(editor.form()->longitude_spin()->value(), -74.0817, 1e-7);

    // Changing the index from code acts like a choice by the user: the point and the address
    // follow at once, without a new search.
    editor.form()->results_combo()->setCurrentIndex(1);
    EXPECT_NEAR(editor.form()->latitude_spin()->value(), 6.2442, 1e-7);
    EXPECT_NEAR(editor.form()->longitude_spin()->value(), -75.5812, 1e-7);
    EXPECT_EQ(editor.form()->address_edit()->text(), QStringLiteral("Parque Berrío, Medellín"));
    EXPECT_EQ(editor.form()->status_label()->text(),
              QStringLiteral("Ubicación seleccionada. Guárdela para aplicarla a esta sede."));

    // Nothing queued: the structured and the free-form query both fail to connect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_transport->requests() >= 3; }, kWait)) << "the two reverse lookups";
    const std::size_t before = m_transport->requests();
    editor.search_address();
    // The button is disabled inside search_address itself, before the event loop runs, which
    // blocks a second click during the search.
    EXPECT_FALSE(editor.form()->search_button()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_prompts.prompts_of(QStringLiteral("warning")).empty(); }, kWait));
    // The structured query fails first and the free-form one is still tried, so the count rises by
    // two, for instance from 3 to 5. The user sees a single kind of warning for both.
    EXPECT_EQ(m_transport->requests(), before + 2);
    const auto warning = m_prompts.prompts_of(QStringLiteral("warning")).front();
    EXPECT_EQ(warning.title, QStringLiteral("Búsqueda de ubicación"));
    EXPECT_EQ(warning.text, QString::fromUtf8(application::kGeocodingNetworkMessage));
    EXPECT_TRUE(editor.form()->search_button()->isEnabled());
    EXPECT_EQ(editor.form()->results_combo()->count(), 2) << "the last places stay offered";
}

TEST(GeofenceCatalogModelTest, RowsShowEachGeofenceAndAReloadOfTheSameRowsKeepsTheSelection)
{
    GeofenceCatalogModel model;
    // A model reset would clear this selection, so it shows whether replace() really left the
    // model untouched.
    QItemSelectionModel selection(&model);
    // The first row covers the fallbacks: an empty title shows the branch id, an empty address
    // shows a placeholder, and 79.6 is rounded to "80 m".
    const std::vector<application::BranchGeofence> geofences{
        geofence("bodega", "", "", 79.6, false),
        geofence("oficina", "Oficina principal", "Carrera 7 # 72-41, Bogotá", 120, true)};
    EXPECT_TRUE(model.replace(geofences));
    const QStringList expected[] = {
        {QStringLiteral("bodega"), QStringLiteral("Sin dirección registrada"), QStringLiteral("bodega"),
         QStringLiteral("80 m"), QStringLiteral("Inactiva")},
        {QStringLiteral("Oficina principal"), QStringLiteral("Carrera 7 # 72-41, Bogotá"), QStringLiteral("oficina"),
         QStringLiteral("120 m"), QStringLiteral("Activa")}};
    // These checks stop the test early, because the loop below relies on two rows of five columns.
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 5);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 5; ++column) {
            EXPECT_EQ(model.index(row, column).data().toString(), expected[row].at(column)) << row << "," << column;
        }
    }
    EXPECT_EQ(model.branch_at(1), QStringLiteral("oficina"));
    // Row 2 is one past the end and gives no branch instead of failing.
    EXPECT_EQ(model.branch_at(2), std::nullopt);

    selection.setCurrentIndex(model.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_FALSE(model.replace(geofences)) << "the same rows leave the model alone";
    EXPECT_EQ(selection.currentIndex().row(), 1);

    // One changed flag in one row is enough for replace() to report a change and show the new
    // state.
    auto changed = geofences;
    changed[1].enabled = false;
    EXPECT_TRUE(model.replace(changed));
    EXPECT_EQ(model.index(1, 4).data().toString(), QStringLiteral("Inactiva"));
}

} // namespace
} // namespace velmora::ui
