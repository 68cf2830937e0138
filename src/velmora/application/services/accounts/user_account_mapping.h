#pragma once

#include "velmora/application/services/accounts/user_account_service.h"

namespace velmora::persistence {
struct UserRecord;
} // namespace velmora::persistence

// Private to the account services: included by their .cpp files only, so no public header names a stored row.
namespace velmora::application {

/// The account a stored user row gives: the gender and permissions normalised for its role.
UserAccount to_account(const persistence::UserRecord& user);

} // namespace velmora::application
