#include "velmora/infrastructure/user_scope_protector.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"

namespace velmora::infrastructure {
namespace {

using domain::Bytes;
using domain::to_bytes;

unsigned mode_of(const std::filesystem::path& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

void write_text(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

class UserScopeProtectorTest : public testing::Test
{
protected:
    UserScopeProtectorTest()
    {
        write_text(machine_id, "0123456789abcdef0123456789abcdef\n");
    }

    std::unique_ptr<UserScopeProtector> protector(std::optional<std::uint32_t> owner = std::nullopt) const
    {
        return make_user_scope_protector({key_dir, owner, machine_id});
    }

    test::TempDir temp;
    std::filesystem::path key_dir = temp.path() / "share" / "Velmora" / "protect";
    std::filesystem::path machine_id = temp.path() / "machine-id";
};

TEST_F(UserScopeProtectorTest, RoundTripsAnyBytesWithAFreshNonceEachTime)
{
    const Bytes large = domain::random_bytes(100000);
    struct Case
    {
        const char* name;
        Bytes data;
        Bytes entropy;
    };
    const Case cases[] = {
        {"empty data and entropy", {}, {}},
        {"empty data", {}, to_bytes("purpose")},
        {"text", to_bytes("token secreto ñ"), domain::sha256(std::string_view("purpose"))},
        {"large binary", large, to_bytes("x")},
    };
    auto sealing = protector();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes blob = sealing->protect(c.data, c.entropy);
        EXPECT_EQ(blob.size(), 4 + 12 + c.data.size() + 16);
        EXPECT_NE(sealing->protect(c.data, c.entropy), blob);
        // A second instance reads the same key file.
        EXPECT_EQ(protector()->unprotect(blob, c.entropy), c.data);
    }
}

TEST_F(UserScopeProtectorTest, CreatesAPrivateMasterKeyOnFirstUse)
{
    EXPECT_FALSE(std::filesystem::exists(key_dir));
    protector()->protect(to_bytes("a"), {});
    const auto key_file = key_dir / "user.key";
    EXPECT_EQ(std::filesystem::file_size(key_file), 32u);
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_EQ(mode_of(key_dir), 0700u);
    EXPECT_EQ(mode_of(key_dir.parent_path()), 0700u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key_dir), {}), 1) << "no temporary file is left";
}

TEST_F(UserScopeProtectorTest, CallersRacingForTheFirstKeyAllEndUpWithTheSameOne)
{
    constexpr int kRacers = 8;
    std::vector<Bytes> blobs(kRacers);
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i) {
        racers.emplace_back([&, i] { blobs[i] = protector()->protect(to_bytes(std::to_string(i)), {}); });
    }
    for (auto& racer : racers) {
        racer.join();
    }
    for (int i = 0; i < kRacers; ++i) {
        EXPECT_EQ(protector()->unprotect(blobs[i], {}), to_bytes(std::to_string(i))) << i;
    }
}

TEST_F(UserScopeProtectorTest, ABlobOpensOnlyWithItsEntropyKeyAndComputer)
{
    const Bytes entropy = to_bytes("INSTALLATION_SIGNING");
    const Bytes blob = protector()->protect(to_bytes("secreto"), entropy);
    test::TempDir other_user;
    const auto other_machine = temp.path() / "other-machine-id";
    write_text(other_machine, "ffffffffffffffffffffffffffffffff\n");
    make_user_scope_protector({other_user.path(), std::nullopt, machine_id})->protect({}, {});

    struct Case
    {
        const char* name;
        UserScopeProtectorOptions options;
        Bytes blob;
        Bytes entropy;
    };
    Bytes flipped = blob;
    flipped[20] ^= 0x01;
    Bytes flipped_tag = blob;
    flipped_tag.back() ^= 0x80;
    Bytes bad_magic = blob;
    bad_magic[0] = 'X';
    const Case cases[] = {
        {"other entropy", {key_dir, std::nullopt, machine_id}, blob, to_bytes("INSTALLATION_ENCRYPTION")},
        {"no entropy", {key_dir, std::nullopt, machine_id}, blob, {}},
        {"changed ciphertext", {key_dir, std::nullopt, machine_id}, flipped, entropy},
        {"changed tag", {key_dir, std::nullopt, machine_id}, flipped_tag, entropy},
        {"unknown magic", {key_dir, std::nullopt, machine_id}, bad_magic, entropy},
        {"cut short", {key_dir, std::nullopt, machine_id}, Bytes(blob.begin(), blob.begin() + 31), entropy},
        {"empty", {key_dir, std::nullopt, machine_id}, {}, entropy},
        {"another user's key", {other_user.path(), std::nullopt, machine_id}, blob, entropy},
        {"another computer", {key_dir, std::nullopt, other_machine}, blob, entropy},
        {"a user without a key", {temp.path() / "nobody", std::nullopt, machine_id}, blob, entropy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(make_user_scope_protector(c.options)->unprotect(c.blob, c.entropy), domain::OsError);
    }
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "nobody")) << "opening never creates a key";
}

TEST_F(UserScopeProtectorTest, RefusesKeyMaterialThatIsNotPrivateToTheUser)
{
    const Bytes blob = protector()->protect(to_bytes("secreto"), {});
    const auto key_file = key_dir / "user.key";
    struct Case
    {
        const char* name;
        std::function<void()> spoil;
        std::function<void()> mend;
        std::optional<std::uint32_t> owner;
    };
    const Case cases[] = {
        {"key readable by others",
         [&] { ::chmod(key_file.c_str(), 0644); },
         [&] { ::chmod(key_file.c_str(), 0600); },
         std::nullopt},
        {"key readable by the group",
         [&] { ::chmod(key_file.c_str(), 0640); },
         [&] { ::chmod(key_file.c_str(), 0600); },
         std::nullopt},
        {"folder open to others",
         [&] { ::chmod(key_dir.c_str(), 0755); },
         [&] { ::chmod(key_dir.c_str(), 0700); },
         std::nullopt},
        {"owned by another user", [] {}, [] {}, static_cast<std::uint32_t>(::geteuid() + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        auto refusing = protector(c.owner);
        EXPECT_THROW(refusing->protect(to_bytes("otro"), {}), domain::PermissionError);
        EXPECT_THROW(refusing->unprotect(blob, {}), domain::PermissionError);
        c.mend();
        EXPECT_EQ(protector()->unprotect(blob, {}), to_bytes("secreto")) << "the key itself was left alone";
    }
}

TEST_F(UserScopeProtectorTest, ADamagedOrLinkedKeyFileIsRefused)
{
    std::filesystem::create_directories(key_dir);
    ::chmod(key_dir.c_str(), 0700);
    const auto key_file = key_dir / "user.key";
    write_text(key_file, "short");
    ::chmod(key_file.c_str(), 0600);
    EXPECT_THROW(protector()->protect({}, {}), domain::OsError);

    std::filesystem::remove(key_file);
    const auto elsewhere = temp.path() / "elsewhere.key";
    write_text(elsewhere, std::string(32, 'k'));
    ::chmod(elsewhere.c_str(), 0600);
    std::filesystem::create_symlink(elsewhere, key_file);
    EXPECT_THROW(protector()->protect({}, {}), domain::OsError);
}

TEST(DefaultProtectorKeyDirTest, FollowsXdgDataHomeAndFallsBackToTheHomeFolder)
{
    struct Case
    {
        const char* xdg_data_home;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/xdg", "/data/xdg/Velmora/protect"},
        {nullptr, "/home/ana/.local/share/Velmora/protect"},
        {"", "/home/ana/.local/share/Velmora/protect"},
        {"relative/xdg", "/home/ana/.local/share/Velmora/protect"},
    };
    test::ScopedEnv home("HOME", "/home/ana");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg_data_home != nullptr ? c.xdg_data_home : "unset");
        test::ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
        EXPECT_EQ(default_protector_key_dir(), c.expected);
    }
}

} // namespace
} // namespace velmora::infrastructure
