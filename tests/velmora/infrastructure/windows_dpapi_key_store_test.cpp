/*
 * Drives a key store against real files in a temporary folder: it seals bytes into a one-line JSON
 * envelope, unseals them again, and damages the file or the key between the two. Most tests share
 * one store built over a protector whose key lives beside it; the failed-seal test swaps in a fake
 * protector that can be told to refuse. Failures are judged by two texts, the outer message and
 * the nested cause, which unseal_failure collects. A test that damages something has to seal
 * first, because the damaged texts are derived from a good envelope.
 */
#include "velmora/infrastructure/windows_dpapi_key_store.h"

#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform_doubles.h"
#include "temp_dir.h"
#include "velmora/domain/crypto.h"
#include "velmora/infrastructure/user_scope_protector.h"

namespace velmora::infrastructure {
namespace {

using domain::Bytes;
using domain::to_bytes;

// A file that cannot be opened reads as an empty string, so a comparison with the expected text
// fails rather than throws.
std::string read_text(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is on file before
// the store reads it. Truncation matters because some damaged envelopes are shorter than the good
// one.
void write_text(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Works on its own copy and changes the first occurrence. The expectation fails the test when the
// fragment is absent; otherwise a damage case could leave the envelope intact without notice.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

/// The message of the error and the message of the cause nested in it.
std::pair<std::string, std::string> unseal_failure(const WindowsDpapiKeyStore& store)
{
    try {
        store.unseal();
    } catch (const DpapiKeyStoreError& error) {
        try {
            // Returns normally when nothing is nested, and control then reaches the return with an
            // empty cause. Callers can thus tell an error that lost its reason from one that kept
            // it.
            std::rethrow_if_nested(error);
        } catch (const std::exception& cause) {
            return {error.what(), cause.what()};
        }
        return {error.what(), ""};
    }
    return {"no error", ""};
}

class WindowsDpapiKeyStoreTest : public testing::Test
{
protected:
    // Declaration order matters: the paths are built from temp, and the store is handed the
    // protector by reference, so both must be constructed before it and destroyed after it.
    test::TempDir temp;
    std::filesystem::path key_dir = temp.path() / "protect";
    std::filesystem::path machine_id = temp.path() / "no-machine-id";
    std::unique_ptr<UserScopeProtector> protector = make_user_scope_protector({key_dir, std::nullopt, machine_id});
    // Nothing here creates the "db" folder; the first seal has to.
    std::filesystem::path file = temp.path() / "db" / "remembered-login.dpapi";
    WindowsDpapiKeyStore store{file, "INSTALLATION_SIGNING", *protector};
};

TEST_F(WindowsDpapiKeyStoreTest, SealsIntoACompactEnvelopeThatUnsealsToTheSameBytes)
{
    const Bytes binary = domain::random_bytes(300);
    // The three texts go through the same file, so from the second on seal also has to replace an
    // existing envelope. The empty one shows that nothing to protect is still a valid content.
    const Bytes cases[] = {{}, to_bytes("{\"version\":1}"), binary};
    EXPECT_FALSE(store.is_configured());
    for (const auto& plaintext : cases) {
        SCOPED_TRACE(plaintext.size());
        store.seal(plaintext);
        EXPECT_TRUE(store.is_configured());
        EXPECT_EQ(store.unseal(), plaintext);

        const std::string text = read_text(file);
        std::smatch match;
        // The whole text must match, which rules out blanks, another key order and a trailing line
        // end. It is an assertion because the captured ciphertext is used right after.
        ASSERT_TRUE(std::regex_match(
            text,
            match,
            std::regex("\\{\"version\":1,\"provider\":\"WINDOWS_DPAPI_CURRENT_USER\","
                       "\"purpose\":\"INSTALLATION_SIGNING\",\"ciphertext\":\"([A-Za-z0-9+/]*=*)\"\\}")))
            << text;
        // The blob is 32 bytes longer than its plaintext: 32 for the empty text, 45 for the
        // 13-byte JSON and 332 for the random bytes.
        EXPECT_EQ(domain::base64_decode(match[1].str()).size(), 4 + 12 + plaintext.size() + 16);
    }
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask also covers the set-user, set-group and sticky bits, so none of them may be set
    // either.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1)
        << "no temporary file is left beside it";
}

TEST_F(WindowsDpapiKeyStoreTest, EveryKindOfDamageGivesTheOneMessageWithItsCause)
{
    store.seal(to_bytes("clave privada"));
    const std::string good = read_text(file);
    // Used both as the text to find and as the start of its replacement, so that extra characters
    // land at the very front of the blob.
    const std::string ciphertext_start = "\"ciphertext\":\"";

    struct Case
    {
        const char* name;
        std::function<void()> damage;
        const char* cause; // empty: any cause
    };
    const Case cases[] = {
        {"other version",
         [&] { write_text(file, replaced(good, "\"version\":1", "\"version\":2")); },
         "Metadatos DPAPI incompatibles"},
        {"version as text",
         [&] { write_text(file, replaced(good, "\"version\":1", "\"version\":\"x\"")); },
         "Metadatos DPAPI incompatibles"},
        {"other provider",
         [&] { write_text(file, replaced(good, "WINDOWS_DPAPI_CURRENT_USER", "WINDOWS_TPM")); },
         "Metadatos DPAPI incompatibles"},
        {"missing ciphertext", [&] { write_text(file, good.substr(0, good.find(",\"ciphertext\"")) + "}"); }, ""},
        {"line break in base64",
         [&] { write_text(file, replaced(good, ciphertext_start, ciphertext_start + "VlVQ\n")); },
         ""},
        {"stray character in base64",
         [&] { write_text(file, replaced(good, ciphertext_start, ciphertext_start + "VlVQ*")); },
         ""},
        {"base64 of something else",
         [&] { write_text(file, replaced(good, ciphertext_start, ciphertext_start + "VlVQ")); },
         ""},
        {"not JSON", [&] { write_text(file, "{\"version\":1,"); }, ""},
        {"JSON but no object", [&] { write_text(file, "[1,2]"); }, "Metadatos DPAPI incompatibles"},
        {"no file", [&] { std::filesystem::remove(file); }, ""},
        {"key folder open to other users", [&] { ::chmod(key_dir.c_str(), 0755); }, ""},
        {"key readable by others", [&] { ::chmod((key_dir / "user.key").c_str(), 0644); }, ""},
        {"no key for this user", [&] { std::filesystem::remove(key_dir / "user.key"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The damage acts on the fixture's live file and key folder, so each case starts from what
        // the previous one restored.
        c.damage();
        const auto [message, cause] = unseal_failure(store);
        EXPECT_EQ(message, "Windows no pudo abrir la identidad privada de esta cuenta");
        if (c.cause[0] != '\0') {
            EXPECT_EQ(cause, c.cause);
        } else {
            // Even where the exact text is left open, some nested reason has to be there.
            EXPECT_FALSE(cause.empty());
        }
        ::chmod(key_dir.c_str(), 0700);
        // The case that deletes the key cannot be undone, since the good envelope needs that same
        // key. It skips the restoring and therefore has to stay last in the table.
        if (std::filesystem::exists(key_dir / "user.key")) {
            ::chmod((key_dir / "user.key").c_str(), 0600);
            write_text(file, good);
            EXPECT_EQ(store.unseal(), to_bytes("clave privada")) << "the case must not spoil the next one";
        }
    }
}

TEST_F(WindowsDpapiKeyStoreTest, AFileSealedForOnePurposeCannotBeOpenedForAnother)
{
    store.seal(to_bytes("firma"));
    // Same file and same protector as the fixture's store; the purpose alone differs, so the
    // refusal can come from nothing else.
    WindowsDpapiKeyStore encryption(file, "INSTALLATION_ENCRYPTION", *protector);
    EXPECT_EQ(unseal_failure(encryption),
              std::make_pair(std::string("Windows no pudo abrir la identidad privada de esta cuenta"),
                             std::string("Metadatos DPAPI incompatibles")));

    // Even with the purpose text rewritten, the blob stays bound to the purpose it was sealed for.
    write_text(file, replaced(read_text(file), "INSTALLATION_SIGNING", "INSTALLATION_ENCRYPTION"));
    EXPECT_EQ(unseal_failure(encryption).first, "Windows no pudo abrir la identidad privada de esta cuenta");
}

TEST_F(WindowsDpapiKeyStoreTest, AFolderAtThePathIsNotASealedFile)
{
    // Makes a folder where the sealed file belongs: existence of the path alone must not count as
    // configured.
    std::filesystem::create_directories(file);
    EXPECT_FALSE(store.is_configured());
    EXPECT_EQ(unseal_failure(store).first, "Windows no pudo abrir la identidad privada de esta cuenta");
}

TEST_F(WindowsDpapiKeyStoreTest, AFailedSealLeavesThePreviousFileUntouched)
{
    test::FakeUserScopeProtector fake;
    WindowsDpapiKeyStore faked(file, "REMEMBERED_LOCAL_LOGIN_SESSION", fake);
    faked.seal(to_bytes("primera"));
    const std::string before = read_text(file);

    // First failure point: the protector refuses, so there is no new blob to write. It is switched
    // back below because unsealing goes through the same fake.
    fake.refuse = true;
    EXPECT_THROW(faked.seal(to_bytes("segunda")), domain::OsError);
    EXPECT_EQ(read_text(file), before);
    fake.refuse = false;
    EXPECT_EQ(faked.unseal(), to_bytes("primera"));

    // Second failure point: the protector works, but a file cannot take the place of a folder. The
    // old file has to go first, as a folder cannot be created over it.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    EXPECT_THROW(faked.seal(to_bytes("tercera")), domain::OsError);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1)
        << "no temporary file is left beside it";
}

TEST_F(WindowsDpapiKeyStoreTest, PurposeIsWrittenAsAsciiAndTheHomeFolderIsExpanded)
{
    // Has to be set before the store is built, because the path it reports is already expanded.
    test::ScopedEnv home("HOME", temp.path().c_str());
    WindowsDpapiKeyStore accented("~/sub/identidad.dpapi", "IDENTIDAD_AÑO", *protector);
    EXPECT_EQ(accented.path(), temp.path() / "sub" / "identidad.dpapi");
    accented.seal(to_bytes("x"));
    // Ñ is U+00D1, so it appears as an escape. The unseal that follows shows that the escaped
    // purpose still equals the one given.
    EXPECT_NE(read_text(accented.path()).find("\"purpose\":\"IDENTIDAD_A\\u00d1O\""), std::string::npos);
    EXPECT_EQ(accented.unseal(), to_bytes("x"));
}

} // namespace
} // namespace velmora::infrastructure
