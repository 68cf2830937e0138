#pragma once

#include <vector>

#include "velmora/persistence/migrations/migration.h"

namespace velmora::persistence {

/// The program's migrations, in version order.
const std::vector<Migration>& registered_migrations();

} // namespace velmora::persistence
