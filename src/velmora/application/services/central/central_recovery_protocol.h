#pragma once

#include "velmora/application/services/central/central_recovery_service.h"
#include "velmora/domain/json.h"

// The central service's recovery answers and the pasted grant, between JSON and the typed values.
namespace velmora::application {

/// The answers read into the typed values; members missing or of another type read as empty.
RecoveryStart read_recovery_start(const domain::Json& answer);
RecoveredAccount read_recovered_account(const domain::Json& answer);
RecoveryIdentity read_recovery_identity(const domain::Json& stored);

/// The grant's signed document, as the central link sends it.
domain::Json support_grant_document(const SupportGrant& grant);

} // namespace velmora::application
