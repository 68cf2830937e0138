#pragma once

#include <string>
#include <vector>

namespace velmora::application {

/// One of an employee's activation codes as the central service lists it.
struct MobileActivationCodeItem
{
    std::string activation_id;
    /// "ACTIVE" marks a code that can still be used.
    std::string status;
    /// As received.
    std::string expires_at;
};

/// A code just issued by the central service; shown once and never stored here.
struct IssuedMobileActivationCode
{
    std::string activation_code;
    /// Empty when the answer has none.
    std::string company_code;
    std::string expires_at;
};

/// The one-time codes with which an employee activates the Android app account, issued, listed and revoked by the
/// central service. Each call is one request: run it off the UI thread. Refusals (no central link, no identity, the
/// central service's own) are domain::ValueError with the Spanish text to show; communication failures
/// domain::OsError.
class MobileAccountActivation
{
public:
    virtual ~MobileAccountActivation() = default;

    virtual std::vector<MobileActivationCodeItem> list_codes(const std::string& employee_code) = 0;
    virtual IssuedMobileActivationCode create_code(const std::string& employee_code, int lifetime_hours) = 0;
    virtual void revoke_code(const std::string& activation_id) = 0;
};

/// The text of the activation QR code: the six members sorted by name, compact, non-ASCII escaped.
std::string mobile_activation_qr_text(const IssuedMobileActivationCode& code, const std::string& employee_code);

} // namespace velmora::application
