#include "velmora/infrastructure/remembered_session_store.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_dir.h"
#include "velmora/domain/bytes.h"
#include "velmora/domain/errors.h"
#include "velmora/infrastructure/user_scope_protector.h"
#include "velmora/infrastructure/windows_dpapi_key_store.h"

namespace velmora::infrastructure {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

const std::string kToken = "abcdefghijklmnopqrstuvwxyz0123456789-_ABCDEFGHIJKLMNOPQRSTUVWXYZ"; // 64 characters

class RememberedSessionStoreTest : public testing::Test
{
protected:
    std::unique_ptr<UserScopeProtector> protector_in(const std::string& folder)
    {
        return make_user_scope_protector({temp.path() / folder, std::nullopt, temp.path() / "no-machine-id"});
    }

    test::TempDir temp;
    std::unique_ptr<UserScopeProtector> protector = protector_in("protect");
    std::filesystem::path file = temp.path() / "data" / RememberedSessionStore::kFileName;
    RememberedSessionStore store{file, *protector};
};

TEST_F(RememberedSessionStoreTest, RoundTripsANormalisedPayloadInAPrivateFile)
{
    EXPECT_EQ(store.path(), file);
    EXPECT_FALSE(std::filesystem::exists(file)) << "construction touches no file";
    EXPECT_EQ(store.load(), std::nullopt);

    store.save("  Ana ", kToken);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);

    const auto loaded = store.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, (RememberedSession{1, "ana", kToken}));

    // The sealed plaintext is the compact JSON in member order.
    WindowsDpapiKeyStore raw(file, RememberedSessionStore::kPurpose, *protector);
    EXPECT_EQ(domain::to_string(raw.unseal()),
              "{\"version\":1,\"username\":\"ana\",\"session_token\":\"" + kToken + "\"}");

    store.clear();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_NO_THROW(store.clear()) << "a missing file is no error";
}

TEST_F(RememberedSessionStoreTest, SaveRefusesAnIncompletePayloadAndWritesNothing)
{
    const std::pair<std::string, std::string> cases[] = {
        {"ana", kToken.substr(0, 23)},
        {"   ", kToken},
        {"", kToken},
    };
    for (const auto& [username, token] : cases) {
        SCOPED_TRACE(username + "/" + token);
        EXPECT_THAT([&] { store.save(username, token); },
                    ThrowsMessage<domain::ValueError>(StrEq("La sesión recordada está incompleta")));
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    EXPECT_NO_THROW(store.save("ana", kToken.substr(0, 24)));
}

TEST_F(RememberedSessionStoreTest, LoadDeletesAFileItCannotUse)
{
    auto other_user = protector_in("other-user");
    struct Case
    {
        const char* name;
        std::function<void()> write;
    };
    auto seal_plain = [&](const std::string& plaintext) {
        WindowsDpapiKeyStore(file, RememberedSessionStore::kPurpose, *protector).seal(domain::to_bytes(plaintext));
    };
    const Case cases[] = {
        {"sealed by another user",
         [&] {
             RememberedSessionStore(file, *other_user).save("ana", kToken);
         }},
        {"sealed for another purpose",
         [&] {
             WindowsDpapiKeyStore(file, "CONTROL_CHANNEL", *protector).seal(domain::to_bytes("{}"));
         }},
        {"version 2",
         [&] {
             seal_plain("{\"version\":2,\"username\":\"ana\",\"session_token\":\"" + kToken + "\"}");
         }},
        {"token of 23 characters",
         [&] {
             seal_plain("{\"version\":1,\"username\":\"ana\",\"session_token\":\"" + kToken.substr(0, 23) + "\"}");
         }},
        {"blank user name",
         [&] {
             seal_plain("{\"version\":1,\"username\":\" \",\"session_token\":\"" + kToken + "\"}");
         }},
        {"not JSON",
         [&] {
             seal_plain("version=1");
         }},
        {"damaged envelope",
         [&] {
             std::ofstream(file, std::ios::trunc) << "{\"version\":1,";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(store.load(), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

} // namespace
} // namespace velmora::infrastructure
