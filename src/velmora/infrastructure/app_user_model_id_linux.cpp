/*
 * Defines the call with an empty body, so callers need no platform check.
 */
#include "velmora/infrastructure/app_user_model_id.h"

namespace velmora::infrastructure {

void set_windows_appusermodel_id() {}

} // namespace velmora::infrastructure
