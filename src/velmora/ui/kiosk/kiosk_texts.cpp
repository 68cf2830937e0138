/*
 * Turns raw titles, addresses, ids and coordinates into the texts and codes the kiosk screens show
 * or store. The functions are pure: they keep no state and depend only on their arguments, so they
 * can be called in any order. Branch codes are built in two steps, with unique_branch_code taking
 * the base from branch_code_base and numbering it until it is free. The address functions share
 * collapse_whitespace, so differences in blanks don't affect their comparisons.
 */
#include "velmora/ui/kiosk/kiosk_texts.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace velmora::ui {
namespace {

constexpr int kBranchCodeLength = 48;
constexpr int kAddressLength = 500;

// The limit of 128 comes first because isLetterOrNumber also accepts letters such as "ñ": "Peña 7"
// gives "PEA7".
QString ascii_alphanumeric_upper(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 128 && c.isLetterOrNumber()) {
            out.append(c.toUpper());
        }
    }
    return out;
}

} // namespace

QString collapse_whitespace(const QString& text)
{
    return text.simplified();
}

QString branch_code_base(const QString& title)
{
    const QString decomposed = title.normalized(QString::NormalizationForm_KD);
    QString folded;
    for (const QChar c : decomposed) {
        // After decomposition "á" is "a" plus a combining mark, so dropping the marks keeps the
        // plain letter.
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_SpacingCombining &&
            c.category() != QChar::Mark_Enclosing) {
            folded.append(c);
        }
    }
    folded = folded.toCaseFolded();
    QString code;
    // The dash waits for the next kept character, so a run of any length gives one dash and a
    // trailing run gives none: "Bogotá - Norte!" becomes "bogota-norte".
    bool pending_dash = false;
    for (const QChar c : folded) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
            if (pending_dash) {
                code.append(QLatin1Char('-'));
                pending_dash = false;
            }
            code.append(c);
        } else {
            pending_dash = true;
        }
    }
    // Leading runs never produce a dash above; a trailing one is dropped by not appending it.
    while (code.startsWith(QLatin1Char('-'))) {
        code.remove(0, 1);
    }
    code = code.left(kBranchCodeLength);
    return code.isEmpty() ? QStringLiteral("ubicacion") : code;
}

QString unique_branch_code(const QString& title, const QStringList& taken)
{
    std::set<QString> used;
    for (const QString& id : taken) {
        used.insert(id.trimmed().toCaseFolded());
    }
    const QString base = branch_code_base(title);
    QString candidate = base;
    for (int n = 2; used.contains(candidate.toCaseFolded()); ++n) {
        const QString suffix = QStringLiteral("-%1").arg(n);
        // Each try cuts the base itself, not the previous candidate. A 48-character base keeps 46
        // characters before "-2" and 45 before "-10", so the result stays at 48.
        candidate = base.left(std::max(1, static_cast<int>(kBranchCodeLength - suffix.size()))) + suffix;
    }
    return candidate;
}

QString geofence_address_label(const QString& address, const QString& city, const QString& country)
{
    QStringList parts;
    for (const QString& raw : {address, city, country}) {
        const QString part = collapse_whitespace(raw);
        if (part.isEmpty()) {
            continue;
        }
        // Only earlier parts are searched, so the order matters: after "Calle 5, Bogotá" the city
        // "bogotá" is skipped.
        const bool already = std::any_of(parts.begin(), parts.end(), [&part](const QString& taken) {
            return taken.contains(part, Qt::CaseInsensitive);
        });
        if (!already) {
            parts.append(part);
        }
    }
    return parts.join(QStringLiteral(", ")).left(kAddressLength);
}

bool address_needs_enrichment(const QString& address, const QString& country, const QString& city)
{
    const QString text = collapse_whitespace(address).toCaseFolded();
    return text.isEmpty() || text == QStringLiteral("colombia") ||
           text == QStringLiteral("sin dirección registrada") || text == country.trimmed().toCaseFolded() ||
           text == city.trimmed().toCaseFolded();
}

bool has_meaningful_coordinates(double latitude, double longitude)
{
    // Both values must be near zero to fail; latitude 0 with longitude -75 passes.
    return !(std::abs(latitude) < 0.001 && std::abs(longitude) < 0.001);
}

QString pc_reference_code(const std::optional<QString>& installation_id, const QString& company)
{
    if (installation_id) {
        const QString letters = ascii_alphanumeric_upper(*installation_id);
        if (!letters.isEmpty()) {
            return QStringLiteral("CLI-") + letters.left(10);
        }
    }
    // Also reached when an id exists but holds no ASCII letter or digit.
    const QString letters = ascii_alphanumeric_upper(company);
    return QStringLiteral("LOCAL-") + (letters.isEmpty() ? QStringLiteral("EMPRESA") : letters.left(10));
}

QString approximate_address(const QString& text)
{
    return QStringLiteral("Dirección aproximada: %1").arg(text);
}

QString geofence_title(const application::BranchGeofence& geofence)
{
    return QString::fromStdString(geofence.title.empty() ? geofence.branch_id : geofence.title);
}

} // namespace velmora::ui
