/*
 * Implements an aggregate SQL function that fingerprints a set of rows without regard to their
 * order. Each row is written into one unambiguous byte string, hashed under two process-wide keys,
 * and added to two running 64-bit sums, which the final step joins into a 16-byte blob. Addition
 * makes the order irrelevant while still counting duplicates, which XOR would cancel in pairs. The
 * keys differ from one process to the next, so digests can be compared only within one process.
 */
#include "velmora/persistence/entries_digest.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <sqlite3.h>

#include "velmora/domain/crypto.h"
#include "velmora/persistence/sqlite_errors.h"

namespace velmora::persistence::detail {

namespace {

struct SipKey
{
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// Builds the value from the highest byte down, so the result does not depend on the machine's byte
// order: bytes 01 02 followed by six zeros give 0x0201, or 513. The caller must provide 8 readable
// bytes.
std::uint64_t load_le(const unsigned char* bytes)
{
    std::uint64_t value = 0;
    for (int index = 7; index >= 0; --index) {
        value = (value << 8) | bytes[index];
    }
    return value;
}

// SipHash-2-4.
std::uint64_t siphash(const SipKey& key, const unsigned char* data, std::size_t size)
{
    // SipHash's fixed starting words, each mixed with one half of the key.
    std::uint64_t v0 = 0x736f6d6570736575ull ^ key.k0;
    std::uint64_t v1 = 0x646f72616e646f6dull ^ key.k1;
    std::uint64_t v2 = 0x6c7967656e657261ull ^ key.k0;
    std::uint64_t v3 = 0x7465646279746573ull ^ key.k1;
    const auto round = [&] {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    };
    // Full 8-byte words go through the loop and the rest into the last word. For 19 bytes `whole`
    // is 16 and 3 bytes remain.
    const std::size_t whole = size - size % 8;
    for (std::size_t offset = 0; offset < whole; offset += 8) {
        const std::uint64_t m = load_le(data + offset);
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
    // The low byte of the length takes the top 8 bits, and at most 7 remaining bytes fill the bits
    // below. For 19 bytes the top byte is 19 and bytes 16 to 18 occupy bits 0 to 23. This word is
    // mixed in even when no bytes remain.
    std::uint64_t last = static_cast<std::uint64_t>(size & 0xFF) << 56;
    for (std::size_t index = 0; index < size % 8; ++index) {
        last |= static_cast<std::uint64_t>(data[whole + index]) << (8 * index);
    }
    v3 ^= last;
    round();
    round();
    v0 ^= last;
    v2 ^= 0xFF;
    for (int count = 0; count < 4; ++count) {
        round();
    }
    return v0 ^ v1 ^ v2 ^ v3;
}

// Drawn once, on first use; initialization of a local static is thread-safe, so connections on
// different threads share the same keys.
const std::array<SipKey, 2>& process_keys()
{
    static const std::array<SipKey, 2> keys = [] {
        const domain::Bytes random = domain::random_bytes(32);
        std::array<SipKey, 2> drawn;
        drawn[0] = {load_le(random.data()), load_le(random.data() + 8)};
        drawn[1] = {load_le(random.data() + 16), load_le(random.data() + 24)};
        return drawn;
    }();
    return keys;
}

void append_u64(std::string& row, std::uint64_t value)
{
    for (int index = 0; index < 8; ++index) {
        row.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
    }
}

// The length goes in before the bytes, so the texts "ab", "c" and "a", "bc" encode differently.
// With size 0 the pointer is not touched, as SQLite returns null for an empty blob.
void append_bytes(std::string& row, char tag, const void* data, int size)
{
    row.push_back(tag);
    append_u64(row, static_cast<std::uint64_t>(size));
    if (size > 0) {
        row.append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }
}

// One value, by type and bytes, lengths first so that no two rows run together into the same bytes.
void append_value(std::string& row, sqlite3_value* value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        row.push_back('i');
        append_u64(row, static_cast<std::uint64_t>(sqlite3_value_int64(value)));
        return;
    case SQLITE_FLOAT: {
        const double real = sqlite3_value_double(value);
        // Within +-2^63 a real with an integer's value equals that integer, as IS has it.
        if (real >= -9223372036854775808.0 && real < 9223372036854775808.0 && std::trunc(real) == real) {
            // The real 5.0 is written just like the integer 5, and -0.0 like 0. The upper bound
            // above is exclusive because 2^63 itself does not fit the signed cast.
            row.push_back('i');
            append_u64(row, static_cast<std::uint64_t>(static_cast<std::int64_t>(real)));
            return;
        }
        row.push_back('r');
        append_u64(row, std::bit_cast<std::uint64_t>(real));
        return;
    }
    case SQLITE_TEXT: {
        // The text is fetched before its size: this call may convert to UTF-8, and the byte count
        // must describe the converted form.
        const unsigned char* text = sqlite3_value_text(value);
        append_bytes(row, 't', text, sqlite3_value_bytes(value));
        return;
    }
    case SQLITE_BLOB: {
        const void* blob = sqlite3_value_blob(value);
        append_bytes(row, 'b', blob, sqlite3_value_bytes(value));
        return;
    }
    default:
        row.push_back('n');
        return;
    }
}

// Lives in memory that SQLite allocates and zeroes, with no constructor run, so it must stay a
// plain type for which all-zero bytes are a valid start.
struct Sums
{
    std::uint64_t first;
    std::uint64_t second;
};

void digest_step(sqlite3_context* context, int count, sqlite3_value** values)
{
    auto* sums = static_cast<Sums*>(sqlite3_aggregate_context(context, sizeof(Sums)));
    if (sums == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    // Reused between rows to keep its capacity; it must be cleared first or earlier rows would
    // leak into this hash.
    thread_local std::string row;
    row.clear();
    for (int index = 0; index < count; ++index) {
        append_value(row, values[index]);
    }
    const auto& keys = process_keys();
    const auto* bytes = reinterpret_cast<const unsigned char*>(row.data());
    // Unsigned sums wrap modulo 2^64.
    sums->first += siphash(keys[0], bytes, row.size());
    sums->second += siphash(keys[1], bytes, row.size());
}

void digest_final(sqlite3_context* context)
{
    // Zeroed by SQLite when it is first made; none at all for no rows.
    const auto* sums = static_cast<const Sums*>(sqlite3_aggregate_context(context, 0));
    // Stays 16 zero bytes when there were no rows, so an empty set yields a blob and not NULL.
    unsigned char digest[16] = {};
    if (sums != nullptr) {
        std::memcpy(digest, &sums->first, 8);
        std::memcpy(digest + 8, &sums->second, 8);
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `digest` is on the
    // stack.
    sqlite3_result_blob(context, digest, sizeof digest, SQLITE_TRANSIENT);
}

} // namespace

// Draws the keys before registering, so that a failure to get random bytes surfaces here and not
// inside a callback run by SQLite.
void register_entries_digest(sqlite3* db)
{
    (void)process_keys();
    const std::string name(kEntriesDigestFunction);
    // The -1 accepts any number of arguments, so one registration serves rows of different widths.
    const int rc = sqlite3_create_function_v2(
        db, name.c_str(), -1, SQLITE_UTF8, nullptr, nullptr, &digest_step, &digest_final, nullptr);
    if (rc != SQLITE_OK) {
        throw_sqlite_error(db, rc);
    }
}

} // namespace velmora::persistence::detail
