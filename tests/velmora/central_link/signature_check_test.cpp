/*
 * Tests SignatureCheck from eight threads at once, with valid and altered documents mixed. Each
 * thread checks its own document and asks every check twice, so a verdict that went to the wrong
 * caller, or changed when asked again, would show in that thread's list.
 */
#include "velmora/central_link/signature_check.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"
#include "velmora/domain/signed_document.h"

namespace velmora::central_link {
namespace {

using domain::Json;

constexpr const char* kRefusal = "La firma digital no es valida";

// Only ValueError counts as a refusal; another exception would leave the calling thread and end
// the program.
std::string verdict(SignatureCheck& check)
{
    try {
        check.wait();
        return "verified";
    } catch (const domain::ValueError& refusal) {
        return refusal.what();
    }
}

// Several callers at once: whether a check runs on the kept thread or on its caller, each caller gets its own
// document's verdict, as often as it asks.
TEST(SignatureCheckTest, EachCallerGetsItsOwnDocumentsVerdictEveryTimeItAsks)
{
    const domain::PemKeyPair keys = domain::generate_ed25519_keypair();
    std::vector<Json> documents;
    for (int index = 0; index < 8; ++index) {
        Json document = domain::sign_document(Json{{"n", index}}, keys.private_key_pem);
        if (index % 2 == 1) {
            // Changed after signing, so document 1 holds n = 101 under a signature made for n = 1.
            document["payload"]["n"] = index + 100;
        }
        documents.push_back(std::move(document));
    }

    std::vector<std::vector<std::string>> verdicts(documents.size());
    // Holds the threads back until all are started, so that their checks overlap.
    std::atomic<bool> go{false};
    {
        // The threads are joined at the end of this scope, so the verdicts are complete before
        // they are read.
        std::vector<std::jthread> callers;
        for (std::size_t index = 0; index < documents.size(); ++index) {
            callers.emplace_back([&, index] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                for (int round = 0; round < 20; ++round) {
                    SignatureCheck check(documents[index], keys.public_key_pem);
                    verdicts[index].push_back(verdict(check));
                    verdicts[index].push_back(verdict(check));
                }
            });
        }
        go = true;
    }

    for (std::size_t index = 0; index < documents.size(); ++index) {
        SCOPED_TRACE(index);
        const std::string expected = index % 2 == 0 ? "verified" : kRefusal;
        // Twenty rounds of two questions give 40 verdicts.
        EXPECT_EQ(verdicts[index], std::vector<std::string>(40, expected));
    }
}

} // namespace
} // namespace velmora::central_link
