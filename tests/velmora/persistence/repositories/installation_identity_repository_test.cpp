/*
 * Checks that the installation identity is held as a single row: absent at first, written by a
 * replacement, closed to a second creation, and overwritten in every field by the next
 * replacement.
 */
#include "velmora/persistence/repositories/installation_identity_repository.h"

#include <gtest/gtest.h>

#include "database_probe.h"
#include "test_database.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/database_errors.h"

namespace velmora::persistence {
namespace {

using test::count_rows;

class InstallationIdentityRepositoryTest : public ::testing::Test
{
protected:
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    InstallationIdentityRepository m_installation{m_factory};
};

TEST_F(InstallationIdentityRepositoryTest, InstallationIdentityIsOneRowCreatedOnceAndReplacedWhole)
{
    EXPECT_FALSE(m_installation.get_installation());
    const auto replaced = m_installation.replace_installation_identity("inst-1", "PEM-A", std::nullopt);
    EXPECT_EQ(replaced.id, 1);
    // The replacement above already filled the row although none existed before, so creating
    // another identity breaks its uniqueness instead of overwriting "inst-1".
    EXPECT_THROW(m_installation.create_installation("inst-2", "PEM-B"), persistence::DatabaseIntegrityError);

    EXPECT_THROW(
        {
            try {
                // The key is accepted for the stored installation id alone; "other" does not match
                // "inst-1" and is refused as if no identity existed.
                m_installation.set_installation_encryption_public_key("other", "ENC");
            } catch (const domain::ValueError& error) {
                EXPECT_STREQ(error.what(), kInstallationIdentityMissingMessage);
                // Thrown on so that the outer EXPECT_THROW still sees the type once the text is
                // checked.
                throw;
            }
        },
        domain::ValueError);
    m_installation.set_installation_encryption_public_key("inst-1", "ENC");
    m_installation.replace_installation_identity("inst-3", "PEM-C", "ENC-C");

    const auto stored = m_installation.get_installation();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->installation_id, "inst-3");
    EXPECT_EQ(stored->public_key_pem, "PEM-C");
    EXPECT_EQ(stored->encryption_public_key_pem, "ENC-C");
    EXPECT_EQ(count_rows(m_factory, "installation_identity"), 1);
}

} // namespace
} // namespace velmora::persistence
