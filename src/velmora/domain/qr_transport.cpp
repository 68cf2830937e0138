#include "velmora/domain/qr_transport.h"

#include <array>
#include <exception>
#include <vector>

#include <zlib.h>

#include "velmora/domain/base45.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

const char* const kTooLarge = "El transporte QR compacto supera el limite permitido";
const char* const kNoDocument = "La respuesta QR compacta no contiene un documento";

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A decimal integer as a person would write it; large values saturate (they fail the range checks anyway).
std::optional<long long> parse_frame_integer(std::string_view text)
{
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        if (value < 1'000'000) {
            value = value * 10 + (c - '0');
        }
    }
    return negative ? -value : value;
}

bool is_upper_hex_checksum(std::string_view text)
{
    if (text.size() != 8) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

Json decode_compressed_base45(std::string_view text)
{
    if (text.empty()) {
        throw ValueError("El transporte QR base45 tiene longitud invalida");
    }
    Bytes compressed = base45_decode(text);
    if (compressed.empty() || compressed.size() > MAX_COMPRESSED_BYTES) {
        throw ValueError(kTooLarge);
    }
    return inflate_qr_json(compressed);
}

Json expand_compact_list(const Json& list)
{
    if (!list.is_array() || list.size() != kQrAnswerMembers.size() + 1) {
        throw ValueError("La respuesta QR Q2 tiene una estructura invalida");
    }
    const Json& signature = list.back();
    if (!signature.is_string() || signature.get_ref<const std::string&>().empty()) {
        throw ValueError("La respuesta QR Q2 no contiene una firma valida");
    }
    Json payload = Json::object();
    for (std::size_t i = 0; i < kQrAnswerMembers.size(); ++i) {
        payload[kQrAnswerMembers[i]] = list[i];
    }
    Json document = Json::object();
    document["algorithm"] = "Ed25519";
    document["payload"] = std::move(payload);
    document["signature"] = signature;
    return document;
}

} // namespace

std::string qr_answer_checksum(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (char c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i) {
        out[i] = kDigits[hash & 0xf];
        hash >>= 4;
    }
    return out;
}

QrFrameAssembler::QrFrameAssembler(double ttl_seconds, Clock clock)
    : m_ttl_seconds(ttl_seconds)
    , m_clock(std::move(clock))
{
    if (!m_clock) {
        m_clock = [] {
            return std::chrono::steady_clock::now();
        };
    }
}

QrFrameProgress QrFrameAssembler::add(std::string_view encoded)
{
    if (!encoded.starts_with(MULTIPART_PREFIX)) {
        return {std::string(encoded), 1, 1};
    }
    std::array<std::string_view, 5> fields;
    std::string_view rest = encoded;
    for (std::size_t i = 0; i < 4; ++i) {
        std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) {
            throw ValueError("La trama QR parcial no es válida");
        }
        fields[i] = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
    }
    fields[4] = rest;
    auto index = parse_frame_integer(fields[2]);
    auto total = parse_frame_integer(fields[3]);
    if (!index || !total) {
        throw ValueError("La trama QR parcial no es válida");
    }
    const std::string_view checksum = fields[1];
    const std::string_view chunk = fields[4];
    if (!is_upper_hex_checksum(checksum) || *total < kMinQrFrames || *total > kMaxQrFrames || *index < 1 ||
        *index > *total || chunk.empty()) {
        throw ValueError("La trama QR parcial tiene datos inválidos");
    }

    const auto now = m_clock();
    const auto ttl = std::chrono::duration<double>(m_ttl_seconds);
    std::erase_if(m_partials, [&](const auto& entry) { return now - entry.second.last_frame > ttl; });

    const std::string key(checksum);
    auto [it, created] = m_partials.try_emplace(key);
    Partial& partial = it->second;
    if (created) {
        partial.total = static_cast<int>(*total);
    } else if (partial.total != *total) {
        m_partials.erase(it);
        throw ValueError("Las tramas QR no pertenecen a la misma respuesta");
    }
    partial.chunks[static_cast<int>(*index)] = std::string(chunk);
    partial.last_frame = now;

    const int received = static_cast<int>(partial.chunks.size());
    if (received < partial.total) {
        return {std::nullopt, received, partial.total};
    }
    std::string joined;
    for (const auto& [position, piece] : partial.chunks) {
        joined += piece;
    }
    const int frames = partial.total;
    m_partials.erase(it);
    if (qr_answer_checksum(joined) != key) {
        throw ValueError("La respuesta QR quedó incompleta; vuelva a mostrarla");
    }
    return {std::move(joined), frames, frames};
}

Json inflate_qr_json(const Bytes& compressed)
{
    // One byte of room past the limit tells "exactly at the limit" from "over it".
    std::vector<unsigned char> output(MAX_CLEAR_BYTES + 1);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw ValueError("No se pudo descomprimir la respuesta QR");
    }
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = output.size() - stream.avail_out;
    const uInt left_over = stream.avail_in;
    inflateEnd(&stream);

    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        throw ValueError("No se pudo descomprimir la respuesta QR");
    }
    if (status != Z_STREAM_END || produced > MAX_CLEAR_BYTES || left_over != 0) {
        throw ValueError("La respuesta QR descomprimida no es valida");
    }
    try {
        return parse_json(std::string(reinterpret_cast<const char*>(output.data()), produced));
    } catch (const std::exception&) {
        throw ValueError("La respuesta QR compacta no contiene JSON valido");
    }
}

Bytes zlib_compress(const Bytes& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK) {
        throw ValueError("No se pudo comprimir el contenido");
    }
    out.resize(size);
    return out;
}

Json decode_camera_qr_text(std::string_view encoded)
{
    if (encoded.starts_with("Q2:")) {
        return expand_compact_list(decode_compressed_base45(encoded.substr(3)));
    }
    if (encoded.starts_with("Q1:")) {
        Json document = decode_compressed_base45(encoded.substr(3));
        if (!document.is_object()) {
            throw ValueError(kNoDocument);
        }
        return document;
    }
    Json value;
    try {
        value = parse_json(std::string(encoded));
    } catch (const std::exception&) {
        throw ValueError("La respuesta QR no contiene JSON valido");
    }
    return decode_camera_qr_document(value);
}

Json decode_camera_qr_document(const Json& document)
{
    if (!document.is_object()) {
        throw ValueError("La respuesta QR no es un objeto");
    }
    auto format = document.find("f");
    if (format == document.end() || *format != "Q1") {
        return document;
    }
    if (document.size() != 2 || !document.contains("d")) {
        throw ValueError("El transporte QR compacto contiene campos inesperados");
    }
    const Json& data = document["d"];
    Bytes compressed;
    try {
        if (!data.is_string()) {
            throw ValueError("d");
        }
        std::string text = data.get<std::string>();
        text.append((4 - text.size() % 4) % 4, '=');
        compressed = base64url_decode(text);
    } catch (const std::exception&) {
        throw ValueError("El transporte QR compacto no usa base64url valido");
    }
    if (compressed.empty() || compressed.size() > MAX_COMPRESSED_BYTES) {
        throw ValueError(kTooLarge);
    }
    Json unwrapped = inflate_qr_json(compressed);
    if (!unwrapped.is_object()) {
        throw ValueError(kNoDocument);
    }
    return unwrapped;
}

} // namespace velmora::domain
