#pragma once

#include <vector>

#include "velmora/application/services/central/mobile_account_activation.h"
#include "velmora/domain/json.h"

// The central service's activation-code answers read into the typed codes.
namespace velmora::application {

/// The items of a listing answer; members that are missing or not text read as empty, non-objects are skipped.
std::vector<MobileActivationCodeItem> mobile_activation_items_from(const domain::Json& answer);
/// The members of a generation answer, empty where missing; numbers are written as text.
IssuedMobileActivationCode issued_mobile_activation_code_from(const domain::Json& answer);

} // namespace velmora::application
