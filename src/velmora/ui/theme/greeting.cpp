/*
 * Composes the dashboard greeting from a signed-in user and a given local time. The hour picks a
 * time of day, which sets the intro and, together with the gender, one row of a fixed table of
 * subtitles. Day, hour and user number then pick the entry in that row by plain arithmetic, so the
 * same input gives the same text and no state is kept.
 */
#include "velmora/ui/theme/greeting.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velmora::ui {

namespace {

// The order matters: the numeric value times 3 is the first row of the bucket in kVariants, so
// reordering these means moving the rows as well.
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
    // Hours 19 to 23 and 0 to 4 end here, as does a value outside the day.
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

QString display_name(const application::SignedInUser& user)
{
    for (const std::string* text : {&user.full_name, &user.username}) {
        const QString name = QString::fromStdString(*text).trimmed();
        if (!name.isEmpty()) {
            return name;
        }
    }
    return QStringLiteral("Usuario");
}

int day_of_year(const domain::LocalDate& date)
{
    // 1 January is zero days from itself, so the added one makes it day 1.
    return static_cast<int>(domain::days_between(domain::LocalDate{date.year, 1, 1}, date)) + 1;
}

} // namespace

QString normalize_user_gender(std::string_view value)
{
    const QString text = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())).trimmed().toUpper();
    if (text == QLatin1String(GENDER_MASCULINE) || text == QLatin1String(GENDER_FEMININE)) {
        return text;
    }
    return QString::fromLatin1(GENDER_UNSPECIFIED);
}

GreetingParts build_dashboard_greeting_parts(const application::SignedInUser& user,
                                             const domain::LocalDateTime& reference)
{
    const Bucket bucket = bucket_of(reference.hour);
    GreetingParts parts;
    // Both values go in through one arg call, which replaces the markers in a single pass: a name
    // that itself contains "%2" is left as it is.
    parts.title = QStringLiteral("%1, %2.").arg(QLatin1String(intro_of(bucket)), display_name(user));

    const QString gender = normalize_user_gender(user.gender);
    // Each bucket owns three rows: masculine, feminine, unspecified. A feminine user in the
    // afternoon gets 1 * 3 + 1 = row 4; masculine adds nothing.
    std::size_t row = static_cast<std::size_t>(bucket) * 3;
    if (gender == QLatin1String(GENDER_FEMININE)) {
        row += 1;
    } else if (gender == QLatin1String(GENDER_UNSPECIFIED)) {
        row += 2;
    }
    const Variants& variants = kVariants[row];
    const auto count = static_cast<std::int64_t>(variants.size());
    // Only the remainder matters, so a huge user number cannot overflow the sum.
    const std::int64_t number = std::max<std::int64_t>(0, user.user_id) % count;
    // Day 32 at 9 o'clock for user 7 gives 544 + 45 + 3 = 592, and 592 % 4 = 0 picks the first
    // text. Both 17 and 5 leave 1 when divided by 4, so one hour or one day more moves on by one
    // text.
    const std::int64_t seed =
        std::int64_t{day_of_year(reference.date)} * 17 + std::int64_t{reference.hour} * 5 + number;
    const auto index = static_cast<std::size_t>(seed % count);
    // One byte is read as one character, so the table's texts must stay ASCII; an accented letter
    // stored as UTF-8 would show as two characters.
    parts.subtitle = QString::fromLatin1(variants[index]);
    return parts;
}

QString build_dashboard_greeting(const application::SignedInUser& user, const domain::LocalDateTime& reference)
{
    const GreetingParts parts = build_dashboard_greeting_parts(user, reference);
    return (parts.title + QLatin1Char(' ') + parts.subtitle).trimmed();
}

} // namespace velmora::ui
