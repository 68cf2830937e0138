/*
 * Builds the identity of the instance lock and owns its state, while acquire and release work on
 * the lock itself. The name is derived from the installation folder, and the lock file's path is
 * composed from the name and the lock folder on demand. The destructor releases, so the guard
 * object must live as long as the lock is needed.
 */
#include "velmora/infrastructure/single_instance_guard.h"

#include <iostream>
#include <utility>

#include <openssl/evp.h>

#include "velmora/domain/crypto.h"

namespace velmora::infrastructure {

// The folder is made absolute once, so a later change of working directory does not move the lock
// file.
SingleInstanceGuard::SingleInstanceGuard(std::string name, std::filesystem::path lock_dir)
    : m_name(std::move(name))
    , m_lock_dir(std::filesystem::absolute(lock_dir))
    , m_warning_sink(
          [](std::string_view message, std::string_view code) { std::cerr << message << " [" << code << "]\n"; })
{}

// The source is left with -1, so its destructor releases nothing and the lock stays with the new
// object.
SingleInstanceGuard::SingleInstanceGuard(SingleInstanceGuard&& other) noexcept
    : m_name(std::move(other.m_name))
    , m_lock_dir(std::move(other.m_lock_dir))
    , m_lock_fd(std::exchange(other.m_lock_fd, -1))
    , m_warning_sink(std::move(other.m_warning_sink))
{}

SingleInstanceGuard::~SingleInstanceGuard()
{
    release();
}

std::string SingleInstanceGuard::installation_guard_name(const std::filesystem::path& base_dir)
{
    const std::string text = base_dir.string();
    // SHA-1 fills 20 of these bytes, which gives 40 digits and a name of 48 characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
    return "Velmora." + domain::to_hex(domain::Bytes(digest, digest + size));
}

SingleInstanceGuard SingleInstanceGuard::for_current_installation(const std::filesystem::path& base_dir,
                                                                  const std::filesystem::path& data_dir)
{
    return SingleInstanceGuard(installation_guard_name(base_dir), data_dir);
}

std::filesystem::path SingleInstanceGuard::lock_file() const
{
    return m_lock_dir / (m_name + ".lock");
}

void SingleInstanceGuard::set_warning_sink(WarningSink sink)
{
    m_warning_sink = std::move(sink);
}

} // namespace velmora::infrastructure
