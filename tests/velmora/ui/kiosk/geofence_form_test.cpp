/*
 * Checks the geofence form without a server or a visible window, by writing into its widgets and
 * reading back what it returns. Each test builds its own fixture, so no text or value carries over
 * from one test to the next. A stored geofence goes in through show_geofence and comes out through
 * geofence_from_form, while the other tests cover the reset and the radius warning.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include "velmora/ui/kiosk/geofence_form.h"

namespace velmora::ui {
namespace {

/// The form alone, both panels built under one page.
struct FormFixture
{
    FormFixture()
    {
        form.build_location_panel(&page);
        form.build_technical_column(&page);
    }

    // Declared before the form, because members are built in this order and the form takes the
    // page's address; the page is also destroyed last.
    QWidget page;
    GeofenceForm form{&page};
};

// The radius 80, accuracy 30 and disabled flag all differ from the reset defaults (120, 50,
// enabled), so a field left unfilled shows up in the comparison. The three spaces in the title
// must come back as one.
application::BranchGeofence stored_geofence()
{
    application::BranchGeofence geofence;
    geofence.branch_id = "bodega-norte";
    geofence.title = "Bodega   Norte";
    geofence.address = "Calle 170 # 54-20";
    geofence.latitude = 4.7512345;
    geofence.longitude = -74.0456789;
    geofence.radius_meters = 80;
    geofence.max_accuracy_meters = 30;
    geofence.enabled = false;
    return geofence;
}

// What a stored geofence fills in is what a save takes back, the address joined once with the city and country.
TEST(GeofenceFormTest, AStoredGeofenceComesBackAsASaveTakesIt)
{
    FormFixture fixture;
    GeofenceForm& form = fixture.form;
    form.city_edit()->setText(QStringLiteral("Bogotá"));

    form.show_geofence(stored_geofence());
    EXPECT_EQ(form.address_edit()->cursorPosition(), 0) << "a long address shows its beginning";
    EXPECT_EQ(form.title(), QStringLiteral("Bodega Norte"));

    const application::BranchGeofence saved = form.geofence_from_form(QStringLiteral("bodega-norte"), form.title());
    EXPECT_EQ(saved.branch_id, "bodega-norte");
    EXPECT_EQ(saved.title, "Bodega Norte");
    EXPECT_EQ(saved.address, "Calle 170 # 54-20, Bogotá, Colombia");
    // QDoubleSpinBox rounds to its set decimals, so the seven decimals here would expose a coarser
    // field.
    EXPECT_DOUBLE_EQ(saved.latitude, 4.7512345);
    EXPECT_DOUBLE_EQ(saved.longitude, -74.0456789);
    EXPECT_DOUBLE_EQ(saved.radius_meters, 80);
    EXPECT_DOUBLE_EQ(saved.max_accuracy_meters, 30);
    EXPECT_FALSE(saved.enabled);
}

// A new geofence starts from the defaults; the country typed before stays.
TEST(GeofenceFormTest, ANewGeofenceStartsFromTheDefaultsAndKeepsTheCountry)
{
    FormFixture fixture;
    GeofenceForm& form = fixture.form;
    // Fills the fields with non-default values first; on an untouched form the checks after the
    // reset could pass without it doing anything.
    form.show_geofence(stored_geofence());
    form.city_edit()->setText(QStringLiteral("Lima"));
    form.country_edit()->setText(QStringLiteral("Perú"));
    form.results_combo()->addItem(QStringLiteral("Plaza Mayor, Lima"));
    form.results_combo()->setEnabled(true);

    form.reset_for_new();

    EXPECT_TRUE(form.title_edit()->text().isEmpty());
    EXPECT_TRUE(form.address_edit()->text().isEmpty());
    EXPECT_TRUE(form.city_edit()->text().isEmpty());
    EXPECT_EQ(form.country_edit()->text(), QStringLiteral("Perú"));
    EXPECT_EQ(form.results_combo()->count(), 0);
    EXPECT_FALSE(form.results_combo()->isEnabled());
    EXPECT_DOUBLE_EQ(form.latitude_spin()->value(), 4.5709);
    EXPECT_DOUBLE_EQ(form.longitude_spin()->value(), -74.2973);
    EXPECT_DOUBLE_EQ(form.radius_spin()->value(), 120);
    EXPECT_DOUBLE_EQ(form.accuracy_spin()->value(), 50);
    EXPECT_TRUE(form.require_geofence_box()->isChecked());
    EXPECT_EQ(form.status_label()->text(),
              QStringLiteral("Nueva ubicación: escriba un nombre único y seleccione el punto en el mapa."));
}

TEST(GeofenceFormTest, TheRadiusWarningShowsBelowTwentyMetres)
{
    FormFixture fixture;
    GeofenceForm& form = fixture.form;
    const struct
    {
        double radius;
        bool warned;
    } cases[] = {{5, true}, {19, true}, {20, false}, {120, false}};
    for (const auto& item : cases) {
        form.radius_spin()->setValue(item.radius);
        form.update_radius_warning();
        // The page is never shown, so isVisible() would be false in every case; isHidden() reports
        // the label's own state. The limit is exclusive: 19 warns, 20 does not.
        EXPECT_EQ(!form.radius_warning()->isHidden(), item.warned) << item.radius;
    }
}

} // namespace
} // namespace velmora::ui
