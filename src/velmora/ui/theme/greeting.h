#pragma once

#include <string_view>

#include <QString>

#include "velmora/application/services/accounts/login_service.h"
#include "velmora/domain/date_time.h"

namespace velmora::ui {

inline constexpr const char* GENDER_MASCULINE = "MASCULINO";
inline constexpr const char* GENDER_FEMININE = "FEMENINO";
inline constexpr const char* GENDER_UNSPECIFIED = "NO_DEFINIDO";

struct GreetingParts
{
    QString title;
    QString subtitle;

    bool operator==(const GreetingParts&) const = default;
};

/// "MASCULINO" or "FEMENINO" when the value, trimmed and upper-cased, is one of them; "NO_DEFINIDO" otherwise.
QString normalize_user_gender(std::string_view value);

/// The dashboard greeting of the signed-in user at the reference time of the application clock: the intro of the
/// time of day with the name (the full name, else the user name, else "Usuario"), and a subtitle that changes every
/// hour and day and differs between users.
GreetingParts build_dashboard_greeting_parts(const application::SignedInUser& user,
                                             const domain::LocalDateTime& reference);

/// Title and subtitle joined by one blank.
QString build_dashboard_greeting(const application::SignedInUser& user, const domain::LocalDateTime& reference);

} // namespace velmora::ui
