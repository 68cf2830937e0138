/*
 * Pins down the kiosk's text rules: branch codes made from titles, address lines for geofences,
 * the test for coordinates worth using and the reference codes of computers. The functions get
 * literal input and are compared with literal output, so a changed rule shows up as a failing row.
 */
#include <gtest/gtest.h>

#include "velmora/ui/kiosk/kiosk_texts.h"

namespace velmora::ui {
namespace {

TEST(KioskTextsTest, BranchCodesComeFromTheTitleAndStayUniqueWithin48Characters)
{
    // Exactly as long as a code may be. The title with two more letters is cut back to these 48,
    // which are taken, and the suffix has to fit as well: 46 letters plus "-2" make 48 again.
    const QString forty_eight(48, QLatin1Char('a'));
    struct Case
    {
        QString title;
        QStringList taken;
        QString code;
    };
    const Case cases[] = {
        {QStringLiteral("Oficina principal"), {}, QStringLiteral("oficina-principal")},
        {QStringLiteral("Ñandú"), {}, QStringLiteral("nandu")},
        {QStringLiteral("¡¿ -- !?"), {}, QStringLiteral("ubicacion")},
        {QStringLiteral("  Bodega   Norte! "), {QStringLiteral(" BODEGA-NORTE ")}, QStringLiteral("bodega-norte-2")},
        {QStringLiteral("Bodega Norte"), {QStringLiteral("bodega-norte"), QStringLiteral("bodega-norte-2")},
         QStringLiteral("bodega-norte-3")},
        {forty_eight + QStringLiteral("bb"), {forty_eight}, QString(46, QLatin1Char('a')) + QStringLiteral("-2")},
        // The cut comes after the strip, so a base cut at 48 may end with a dash.
        {QString(47, QLatin1Char('x')) + QStringLiteral(" y"), {}, QString(47, QLatin1Char('x')) + QStringLiteral("-")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unique_branch_code(c.title, c.taken), c.code) << c.title.toStdString();
    }
}

TEST(KioskTextsTest, TheStoredAddressSkipsPartsItAlreadyHoldsAndGenericAddressesAreKnown)
{
    EXPECT_EQ(geofence_address_label(QStringLiteral("Calle 10 # 5-20,  Bogotá"), QStringLiteral(" bogotá "),
                                     QStringLiteral("Colombia")),
              QStringLiteral("Calle 10 # 5-20, Bogotá, Colombia"));
    EXPECT_EQ(geofence_address_label({}, QStringLiteral("Cali"), QStringLiteral("Colombia")),
              QStringLiteral("Cali, Colombia"));
    EXPECT_EQ(geofence_address_label(QString(600, QLatin1Char('a')), {}, {}).size(), 500);

    const std::pair<QString, bool> addresses[] = {
        {QString(), true},
        {QStringLiteral("  COLOMBIA "), true},
        {QStringLiteral("Sin dirección  registrada"), true},
        {QStringLiteral("medellín"), true},
        {QStringLiteral("Carrera 7 # 72-41"), false},
    };
    for (const auto& [address, generic] : addresses) {
        EXPECT_EQ(address_needs_enrichment(address, QStringLiteral("Colombia"), QStringLiteral("Medellín")), generic)
            << address.toStdString();
    }
    // One axis reaching 0.001 is enough to count; with both below it in size, whatever their sign,
    // the point is taken as zero.
    EXPECT_FALSE(has_meaningful_coordinates(0.0009, -0.0009));
    EXPECT_TRUE(has_meaningful_coordinates(0.0, 0.001));
}

TEST(KioskTextsTest, PcReferenceCodesComeFromTheInstallationOrTheCompany)
{
    // Ten letters or digits are kept. The dashes of the id go, and so do ñ and í, which turns
    // "Compañía Andina" into COMPAAANDI. An id with nothing left, such as "--", falls back to the
    // company, and a blank company to EMPRESA.
    EXPECT_EQ(pc_reference_code(QStringLiteral("3f2a9c1e-77b4-4c0e-9d2a-0b1c2d3e4f50"), QStringLiteral("X")),
              QStringLiteral("CLI-3F2A9C1E77"));
    EXPECT_EQ(pc_reference_code(std::nullopt, QStringLiteral("Compañía Andina S.A.S.")),
              QStringLiteral("LOCAL-COMPAAANDI"));
    EXPECT_EQ(pc_reference_code(QStringLiteral("--"), QStringLiteral("   ")), QStringLiteral("LOCAL-EMPRESA"));
}

} // namespace
} // namespace velmora::ui
