/*
 * Decides whether an update offer suits this build and is newer than the running version. Versions
 * are cut into three digit strings and compared from the first to the third, while the manifest
 * helpers check JSON types before reading.
 */
#include "velmora/ui/shell/version_compare.h"

#include <array>

#include <QStringList>

namespace velmora::ui {

namespace {

// Digit strings without leading zeros, so any length compares exactly (no integer overflow).
using VersionTriple = std::array<QString, 3>;

QString digits_of(const QString& piece)
{
    QString digits;
    for (const QChar c : piece) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
        }
    }
    // Stops at one digit, so "000" becomes "0" and "007" becomes "7"; compare_numbers relies on
    // this form.
    while (digits.size() > 1 && digits.front() == QLatin1Char('0')) {
        digits.remove(0, 1);
    }
    return digits.isEmpty() ? QStringLiteral("0") : digits;
}

// Starts from zeros, so "2.1" gives 2, 1, 0.
VersionTriple version_triple(const QString& version)
{
    VersionTriple triple{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    const QStringList pieces = version.split(QLatin1Char('.'));
    for (int index = 0; index < 3 && index < pieces.size(); ++index) {
        triple[static_cast<std::size_t>(index)] = digits_of(pieces[index]);
    }
    return triple;
}

// Without leading zeros the longer string is the larger number: "10" beats "9", which plain text
// order would reverse.
int compare_numbers(const QString& left, const QString& right)
{
    if (left.size() != right.size()) {
        return left.size() < right.size() ? -1 : 1;
    }
    return QString::compare(left, right);
}

} // namespace

QString update_platform_key()
{
#ifdef _WIN32
    return QStringLiteral("WINDOWS");
#else
    return QStringLiteral("LINUX");
#endif
}

bool is_newer_version(const QString& candidate, const QString& current)
{
    const VersionTriple left = version_triple(candidate);
    const VersionTriple right = version_triple(current);
    for (std::size_t index = 0; index < left.size(); ++index) {
        const int order = compare_numbers(left[index], right[index]);
        // The first difference decides: 1.10.0 against 1.9.9 ties on 1, then 10 over 9 gives true.
        if (order != 0) {
            return order > 0;
        }
    }
    return false;
}

bool offer_platform_qualifies(const domain::Json& payload)
{
    // A platform of another type, such as a number, is refused here; payload_text would read it as
    // empty, which qualifies.
    if (const auto found = payload.find("platform");
        found != payload.end() && !found->is_null() && !found->is_string()) {
        return false;
    }
    const QString platform = payload_text(payload, "platform").toUpper();
    return platform.isEmpty() || platform == update_platform_key();
}

const domain::Json* offer_payload(const domain::Json& signed_manifest)
{
    if (!signed_manifest.is_object()) {
        return nullptr;
    }
    const auto found = signed_manifest.find("payload");
    if (found == signed_manifest.end() || !found->is_object()) {
        return nullptr;
    }
    // Points into the caller's manifest, so it is valid only while that stays alive and unchanged.
    return &*found;
}

QString payload_text(const domain::Json& payload, const char* key)
{
    if (!payload.is_object()) {
        return {};
    }
    const auto found = payload.find(key);
    if (found == payload.end() || !found->is_string()) {
        return {};
    }
    return QString::fromStdString(found->get<std::string>()).trimmed();
}

} // namespace velmora::ui
