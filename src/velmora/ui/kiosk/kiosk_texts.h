#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "velmora/application/services/kiosk/kiosk_setup_service.h"

namespace velmora::ui {

/// Blank runs collapsed to one blank, ends trimmed.
QString collapse_whitespace(const QString& text);

/// The branch id a title gives: accents dropped (NFKD without combining marks), case-folded, every run outside a-z
/// and 0-9 turned into one "-", dashes stripped from the ends, the first 48 characters; "ubicacion" when nothing is
/// left.
QString branch_code_base(const QString& title);
/// The base, or the base cut so that "-N" (N = 2, 3, ...) fits in 48 characters, whichever is not among `taken`
/// (compared trimmed and case-folded).
QString unique_branch_code(const QString& title, const QStringList& taken);

/// The stored address: address, city and country with blanks collapsed, skipping empty parts and parts already
/// contained (ignoring case) in one taken, joined by ", ", at most 500 characters.
QString geofence_address_label(const QString& address, const QString& city, const QString& country);
/// True when the address says nothing beyond the country or city: empty, "colombia", "sin dirección registrada",
/// or the country's or city's text.
bool address_needs_enrichment(const QString& address, const QString& country, const QString& city);
/// "Dirección aproximada: " and the text, under the map.
QString approximate_address(const QString& text);
/// The geofence's title, or its branch id when it has none.
QString geofence_title(const application::BranchGeofence& geofence);
/// False only for the point 0, 0 (both within 0.001 degrees).
bool has_meaningful_coordinates(double latitude, double longitude);

/// "CLI-" and the first 10 letters and digits of the installation id, upper-cased; without one, "LOCAL-" and the
/// first 10 of the company text's ASCII letters and digits (or of "EMPRESA").
QString pc_reference_code(const std::optional<QString>& installation_id, const QString& company);

} // namespace velmora::ui
