#pragma once

#include "velmora/domain/json.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"

// The one reading of a phone's marking payload (its signature already verified) into the typed marking the intake
// stores.
namespace velmora::central_link {

inline constexpr const char* kMarkingEmployeeInvalidMessage = "La marcacion tiene un empleado invalido";

/// A QR answer to a station challenge: its challenge, offline flag and location are kept.
/// Throws domain::ValueError: "La marcacion esta incompleta" for no object, "La marcacion no contiene: <member>",
/// kMarkingEmployeeInvalidMessage, or the protocol time refusal.
persistence::PhoneMarking decode_qr_marking(const domain::Json& payload);

/// A marking relayed online: its location evidence and integrity receipt are kept; no challenge, never offline.
/// Throws like decode_qr_marking.
persistence::PhoneMarking decode_online_marking(const domain::Json& payload);

} // namespace velmora::central_link
