/*
 * Pins down how the login name key lasts from one start of the program to the next. Every key()
 * call builds a new source over the same file and the same fake protector and asks it once, so two
 * calls in a row act as two starts. The protector counts its seals and can be told to refuse,
 * which tells a key read back from the file from one made afresh.
 */
#include "velmora/bootstrap/login_name_key.h"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform_doubles.h"
#include "temp_dir.h"
#include "velmora/domain/crypto.h"
#include "velmora/infrastructure/windows_dpapi_key_store.h"
#include "velmora/support/atomic_file.h"

namespace velmora::bootstrap {
namespace {

class LoginNameKeyTest : public ::testing::Test
{
protected:
    domain::Bytes key()
    {
        return sealed_login_name_key(m_file, m_protector)();
    }

    test::TempDir m_dir;
    std::filesystem::path m_file = m_dir.path() / kLoginNameKeyFileName;
    test::FakeUserScopeProtector m_protector;
};

TEST_F(LoginNameKeyTest, MadeOnceAndReadBackAfterARestart)
{
    const domain::Bytes first = key();
    EXPECT_EQ(first.size(), 32U);
    EXPECT_TRUE(std::filesystem::exists(m_file));
    EXPECT_EQ(key(), first);
    // One seal over two starts shows that the second key came out of the file.
    EXPECT_EQ(m_protector.protect_calls, 1);
}

// A file that no longer opens gives way to a new key, which the next start reads again.
TEST_F(LoginNameKeyTest, AFileThatNoLongerOpensIsReplaced)
{
    struct Case
    {
        const char* name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"damaged",
         [&] {
             support::write_file_atomically(m_file, "no es un sobre", 0600);
         }},
        {"another purpose",
         [&] {
             infrastructure::WindowsDpapiKeyStore(m_file, "OTRO_PROPOSITO", m_protector).seal(domain::random_bytes(32));
         }},
        {"too short",
         [&] {
             // Purpose and protector are the right ones here, so it is the length, 16 bytes
             // against the 32 of a key, that gets it replaced.
             infrastructure::WindowsDpapiKeyStore(m_file, kLoginNameKeyPurpose, m_protector)
                 .seal(domain::random_bytes(16));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const domain::Bytes before = key();
        c.spoil();
        const domain::Bytes replaced = key();
        EXPECT_EQ(replaced.size(), 32U);
        EXPECT_NE(replaced, before);
        EXPECT_EQ(key(), replaced);
    }
}

TEST_F(LoginNameKeyTest, WithoutSealingEachSourceStillGivesAKey)
{
    m_protector.refuse = true;
    const domain::Bytes first = key();
    EXPECT_EQ(first.size(), 32U);
    // With nothing sealed there is no file to read, so two sources give two different keys.
    EXPECT_NE(key(), first);
    EXPECT_FALSE(std::filesystem::exists(m_file));
}

} // namespace
} // namespace velmora::bootstrap
