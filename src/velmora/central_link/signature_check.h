#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>

#include "velmora/domain/json.h"

namespace velmora::central_link {

/// The signature check of one signed document, run on a thread kept for it while the caller goes on with the
/// document's other checks and writes: it costs about as much as they do. When another caller's check already waits
/// for that thread, the caller makes its own check at once. The document and the key must outlive the check.
class SignatureCheck
{
public:
    SignatureCheck(const domain::Json& document, const std::string& public_key_pem);
    /// Waits for a check still running; never throws.
    ~SignatureCheck();
    SignatureCheck(const SignatureCheck&) = delete;
    SignatureCheck& operator=(const SignatureCheck&) = delete;

    /// Returns once the check ended, having made it here when the thread had not begun it; throws its refusal,
    /// every time it is asked.
    void wait();

private:
    void take_back() noexcept;

    std::shared_future<void> m_done;
    std::optional<std::uint64_t> m_ticket;
};

} // namespace velmora::central_link
