#include "velmora/ui/theme/greeting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velmora::ui {

namespace {

enum class Bucket
{
    MORNING,
    AFTERNOON,
    NIGHT,
};

using Variants = std::array<const char*, 4>;

// clang-format off
constexpr std::array<Variants, 9> kVariants{{
    // morning: masculine, feminine, unspecified
    {"Bienvenido al panel.", "Buen inicio de jornada.", "Todo listo para hoy.", "Que te rinda la manana."},
    {"Bienvenida al panel.", "Buen inicio de jornada.", "Todo listo para hoy.", "Que te rinda la manana."},
    {"Buen inicio de jornada.", "Todo listo para hoy.", "Que te rinda la manana.", "Arranque claro y ordenado."},
    // afternoon
    {"Bienvenido al panel.", "Seguimos con la jornada.", "Buen tramo de la tarde.", "Avance con buen ritmo."},
    {"Bienvenida al panel.", "Seguimos con la jornada.", "Buen tramo de la tarde.", "Avance con buen ritmo."},
    {"Seguimos con la jornada.", "Buen tramo de la tarde.", "Avance con buen ritmo.", "Buen cierre de tarde."},
    // night
    {"Bienvenido al panel.", "Buen cierre de jornada.", "Noche de trabajo en orden.", "Cierre tranquilo hoy."},
    {"Bienvenida al panel.", "Buen cierre de jornada.", "Noche de trabajo en orden.", "Cierre tranquilo hoy."},
    {"Buen cierre de jornada.", "Noche de trabajo en orden.", "Cierre tranquilo hoy.", "Todo listo para cerrar."},
}};
// clang-format on

Bucket bucket_of(int hour)
{
    if (hour >= 5 && hour <= 11) {
        return Bucket::MORNING;
    }
    if (hour >= 12 && hour <= 18) {
        return Bucket::AFTERNOON;
    }
    return Bucket::NIGHT;
}

const char* intro_of(Bucket bucket)
{
    switch (bucket) {
    case Bucket::MORNING:
        return "Buenos dias";
    case Bucket::AFTERNOON:
        return "Buenas tardes";
    case Bucket::NIGHT:
        break;
    }
    return "Buenas noches";
}

QString text_of(const domain::Json& value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>()).trimmed();
    }
    if (value.is_number() || value.is_boolean()) {
        return QString::fromStdString(value.dump()).trimmed();
    }
    return {};
}

const domain::Json* member(const domain::Json& user, const char* key)
{
    if (!user.is_object()) {
        return nullptr;
    }
    const auto found = user.find(key);
    return found == user.end() ? nullptr : &*found;
}

QString display_name(const domain::Json& user)
{
    for (const char* key : {"full_name", "username"}) {
        if (const domain::Json* value = member(user, key)) {
            const QString name = text_of(*value);
            if (!name.isEmpty()) {
                return name;
            }
        }
    }
    return QStringLiteral("Usuario");
}

// A whole number from a number or a numeric text; anything else counts as 0.
std::int64_t whole_number(const domain::Json& value)
{
    if (value.is_number_integer()) {
        return value.is_number_unsigned()
                   ? static_cast<std::int64_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), INT64_MAX))
                   : value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        return std::isfinite(number) && std::abs(number) < 9.0e18 ? static_cast<std::int64_t>(number) : 0;
    }
    if (value.is_string()) {
        bool ok = false;
        const qlonglong number = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? number : 0;
    }
    return 0;
}

std::int64_t user_number(const domain::Json& user)
{
    for (const char* key : {"user_id", "id"}) {
        if (const domain::Json* value = member(user, key); value != nullptr && domain::json_truthy(*value)) {
            return whole_number(*value);
        }
    }
    return 0;
}

int day_of_year(const domain::LocalDate& date)
{
    return static_cast<int>(domain::days_between(domain::LocalDate{date.year, 1, 1}, date)) + 1;
}

} // namespace

QString normalize_user_gender(const domain::Json& value)
{
    const QString text = text_of(value).toUpper();
    if (text == QLatin1String(GENDER_MASCULINE) || text == QLatin1String(GENDER_FEMININE)) {
        return text;
    }
    return QString::fromLatin1(GENDER_UNSPECIFIED);
}

GreetingParts build_dashboard_greeting_parts(const domain::Json& user, const domain::LocalDateTime& reference)
{
    const Bucket bucket = bucket_of(reference.hour);
    GreetingParts parts;
    parts.title = QStringLiteral("%1, %2.").arg(QLatin1String(intro_of(bucket)), display_name(user));

    const domain::Json* gender_value = member(user, "gender");
    const QString gender = normalize_user_gender(gender_value != nullptr ? *gender_value : domain::Json());
    std::size_t row = static_cast<std::size_t>(bucket) * 3;
    if (gender == QLatin1String(GENDER_FEMININE)) {
        row += 1;
    } else if (gender == QLatin1String(GENDER_UNSPECIFIED)) {
        row += 2;
    }
    const Variants& variants = kVariants[row];
    const auto count = static_cast<std::int64_t>(variants.size());
    // Only the remainder matters, so a huge user number cannot overflow the sum.
    const std::int64_t number = std::max<std::int64_t>(0, user_number(user)) % count;
    const std::int64_t seed =
        std::int64_t{day_of_year(reference.date)} * 17 + std::int64_t{reference.hour} * 5 + number;
    const auto index = static_cast<std::size_t>(seed % count);
    parts.subtitle = QString::fromLatin1(variants[index]);
    return parts;
}

QString build_dashboard_greeting(const domain::Json& user, const domain::LocalDateTime& reference)
{
    const GreetingParts parts = build_dashboard_greeting_parts(user, reference);
    return (parts.title + QLatin1Char(' ') + parts.subtitle).trimmed();
}

} // namespace velmora::ui
