/*
 * Holds the one list of shots that ShotRegistration objects append to, and builds the default set
 * of profile and zoom pairs.
 */
#include "shot_registry.h"

#include <utility>

#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui_shot {

std::vector<ShotVariant> standard_variants()
{
    std::vector<ShotVariant> variants;
    for (const char* profile : ui::ALL_THEME_PROFILES) {
        variants.push_back({QString::fromLatin1(profile), 100});
    }
    for (int zoom : {80, 145, 170}) {
        variants.push_back({QString::fromLatin1(ui::THEME_PREMIUM_DARK), zoom});
    }
    return variants;
}

std::vector<ShotSpec>& shot_registry()
{
    // Built on first call, so namespace-scope registrations in other files can append before main,
    // whatever order those files are initialised in.
    static std::vector<ShotSpec> shots;
    return shots;
}

ShotRegistration::ShotRegistration(ShotSpec spec)
{
    shot_registry().push_back(std::move(spec));
}

} // namespace velmora::ui_shot
