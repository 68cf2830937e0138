/*
 * Creates and checks password hashes kept as one text with fields separated by '$'. New hashes use
 * scrypt; verify_password picks the checker by the first field, so pbkdf2_sha256 rows can be
 * checked but are not produced here. The checkers parse and bound the stored cost numbers before
 * deriving anything, because those numbers set the memory and time spent. A malformed row answers
 * false, while a failure inside OpenSSL throws.
 */
#include "velmora/domain/password_hash.h"

#include <charconv>
#include <optional>
#include <vector>

#include <openssl/evp.h>

#include "velmora/domain/bytes.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

constexpr std::uint64_t kMaxScryptN = std::uint64_t{1} << 20;
constexpr std::uint32_t kMaxScryptR = 32;
constexpr std::uint32_t kMaxScryptP = 16;
constexpr std::uint64_t kMaxScryptMemory = std::uint64_t{256} * 1024 * 1024;
constexpr std::uint64_t kMaxPbkdf2Iterations = 10'000'000;
constexpr std::size_t kMaxDerivedLength = 1024;
constexpr std::size_t kPbkdf2Length = 32;

// Returns at least one element, even for empty text, which is what lets verify_password read
// fields[0] unchecked. The parts are views into the given text.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::optional<std::uint64_t> parse_count(std::string_view text)
{
    std::uint64_t value = 0;
    // Nineteen digits always fit in 64 unsigned bits. from_chars accepts no plus sign or leading
    // space, and the end test below refuses trailing characters.
    if (text.empty() || text.size() > 19) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<Bytes> parse_hex(std::string_view text)
{
    // The even length makes reading text[i + 1] valid. Empty text yields an empty result, not a
    // failure.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_value(text[i]);
        const int low = hex_value(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return out;
}

// Memory OpenSSL's scrypt allocates for these parameters (its own accounting), or none when out of bounds.
std::optional<std::uint64_t> scrypt_memory(std::uint64_t n, std::uint64_t r, std::uint64_t p)
{
    // For n above zero, n & (n - 1) is zero only for powers of two, which scrypt requires.
    if (n < 2 || n > kMaxScryptN || (n & (n - 1)) != 0 || r < 1 || r > kMaxScryptR || p < 1 || p > kMaxScryptP) {
        return std::nullopt;
    }
    // scrypt itself needs N < 2^(16 r); OpenSSL fails on anything else, so such a row must answer false here.
    if (16 * r < 64 && n >= (std::uint64_t{1} << (16 * r))) {
        // The test for 16 * r below 64 also keeps the shift within the type's width. With r = 1, n
        // must stay below 65536.
        return std::nullopt;
    }
    // For n = 16384, r = 8 and p = 1 this is 16,779,264 + 1,024 = 16,780,288 bytes. The bounds
    // above rule out overflow; the total is still limited separately.
    const std::uint64_t memory = 128 * r * (n + 2) + 128 * r * p;
    if (memory > kMaxScryptMemory) {
        return std::nullopt;
    }
    return memory;
}

Bytes scrypt(
    std::string_view password, const Bytes& salt, std::uint64_t n, std::uint64_t r, std::uint64_t p, std::size_t length)
{
    const auto memory = scrypt_memory(n, r, p);
    // verify_scrypt has already applied the same bounds, so this throws only for parameters passed
    // to hash_password.
    if (!memory) {
        throw ValueError("Parametros de scrypt fuera de rango");
    }
    Bytes out(length);
    // The explicit limit lets bounded parameters run and keeps OpenSSL's own default cap out of the decision.
    if (EVP_PBE_scrypt(password.data(),
                       password.size(),
                       salt.data(),
                       salt.size(),
                       n,
                       r,
                       p,
                       *memory + 65536,
                       out.data(),
                       out.size()) != 1) {
        throw OsError("scrypt fallo");
    }
    return out;
}

// The iteration count is narrowed to int, which relies on the cap that verify_pbkdf2 enforces
// first.
Bytes pbkdf2_sha256(std::string_view password, const Bytes& salt, std::uint64_t iterations, std::size_t length)
{
    Bytes out(length);
    if (PKCS5_PBKDF2_HMAC(password.data(),
                          static_cast<int>(password.size()),
                          salt.data(),
                          static_cast<int>(salt.size()),
                          static_cast<int>(iterations),
                          EVP_sha256(),
                          static_cast<int>(out.size()),
                          out.data()) != 1) {
        throw OsError("PBKDF2 fallo");
    }
    return out;
}

bool verify_scrypt(std::string_view password, const std::vector<std::string_view>& fields)
{
    if (fields.size() != 6) {
        return false;
    }
    const auto n = parse_count(fields[1]);
    const auto r = parse_count(fields[2]);
    const auto p = parse_count(fields[3]);
    const auto salt = parse_hex(fields[4]);
    const auto expected = parse_hex(fields[5]);
    // An empty digest has to be refused: the derived length follows the stored one, so zero bytes
    // would be derived and would match any password.
    if (!n || !r || !p || !salt || !expected || expected->empty() || expected->size() > kMaxDerivedLength ||
        !scrypt_memory(*n, *r, *p)) {
        return false;
    }
    const Bytes derived = scrypt(password, *salt, *n, *r, *p, expected->size());
    return constant_time_equal(to_hex(derived), fields[5]);
}

bool verify_pbkdf2(std::string_view password, const std::vector<std::string_view>& fields)
{
    if (fields.size() != 4) {
        return false;
    }
    const auto iterations = parse_count(fields[1]);
    const auto salt = parse_hex(fields[2]);
    // The digest is parsed only to check its form. Its length needs no test, because 32 derived
    // bytes make 64 hex digits and a shorter or longer text cannot equal them.
    if (!iterations || *iterations < 1 || *iterations > kMaxPbkdf2Iterations || !salt || !parse_hex(fields[3])) {
        return false;
    }
    const Bytes derived = pbkdf2_sha256(password, *salt, *iterations, kPbkdf2Length);
    return constant_time_equal(to_hex(derived), fields[3]);
}

} // namespace

std::string hash_password(std::string_view password, const ScryptParameters& parameters)
{
    // A fresh salt per call gives the same password a different text each time. Salt and costs are
    // stored beside the digest, so a row stays checkable after the parameters for new hashes
    // change.
    const Bytes salt = random_bytes(16);
    const Bytes derived = scrypt(password, salt, parameters.n, parameters.r, parameters.p, 32);
    return "scrypt$" + std::to_string(parameters.n) + "$" + std::to_string(parameters.r) + "$" +
           std::to_string(parameters.p) + "$" + to_hex(salt) + "$" + to_hex(derived);
}

bool verify_password(std::string_view password, std::string_view stored_hash)
{
    const auto fields = split(stored_hash, '$');
    if (fields[0] == "scrypt") {
        return verify_scrypt(password, fields);
    }
    if (fields[0] == "pbkdf2_sha256") {
        return verify_pbkdf2(password, fields);
    }
    return false;
}

bool is_current_password_hash(std::string_view stored_hash)
{
    // Starting rfind at position 0 tests the prefix alone. The costs and the remaining fields are
    // not examined.
    return stored_hash.rfind("scrypt$", 0) == 0;
}

} // namespace velmora::domain
