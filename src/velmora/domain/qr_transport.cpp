/*
 * Turns a scanned QR text into a JSON document through one of three routes. "Q2:" and "Q1:" texts
 * are base45-decoded and inflated, with "Q2:" also rebuilding an object from a positional list;
 * other text is parsed as JSON and may hold a compressed base64url wrapper. All compressed routes
 * meet in one inflater, with size limits before and after inflation. Signatures are carried along
 * but not verified here.
 */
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

Json decode_compressed_base45(std::string_view text)
{
    if (text.empty()) {
        throw ValueError("El transporte QR base45 tiene longitud invalida");
    }
    Bytes compressed = base45_decode(text);
    // An empty result shares the message for oversized data. The limit applies to the decoded
    // bytes, not to the longer base45 text.
    if (compressed.empty() || compressed.size() > MAX_COMPRESSED_BYTES) {
        throw ValueError(kTooLarge);
    }
    return inflate_qr_json(compressed);
}

Json expand_compact_list(const Json& list)
{
    // The list must hold exactly 15 elements: the 14 members by position, then the signature.
    if (!list.is_array() || list.size() != kQrAnswerMembers.size() + 1) {
        throw ValueError("La respuesta QR Q2 tiene una estructura invalida");
    }
    const Json& signature = list.back();
    if (!signature.is_string() || signature.get_ref<const std::string&>().empty()) {
        throw ValueError("La respuesta QR Q2 no contiene una firma valida");
    }
    Json payload = Json::object();
    for (std::size_t i = 0; i < kQrAnswerMembers.size(); ++i) {
        // Position alone gives each value its name, so reordering kQrAnswerMembers would silently
        // assign values to the wrong members. Value types are not checked here.
        payload[kQrAnswerMembers[i]] = list[i];
    }
    Json document = Json::object();
    // The compact list has no algorithm field, so the name is filled in as a constant.
    document["algorithm"] = "Ed25519";
    document["payload"] = std::move(payload);
    document["signature"] = signature;
    return document;
}

} // namespace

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
    // One call is enough because the whole input and the full output buffer are supplied at once;
    // anything other than Z_STREAM_END means the stream didn't finish within them.
    const int status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = output.size() - stream.avail_out;
    const uInt left_over = stream.avail_in;
    // Runs before the checks below, because they throw and zlib's internal state would otherwise
    // leak.
    inflateEnd(&stream);

    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        throw ValueError("No se pudo descomprimir la respuesta QR");
    }
    // Z_OK and Z_BUF_ERROR get this far and fail here, as with a truncated stream or one that
    // needs more room. A text of exactly 32768 bytes passes; one of 32769 fills the spare byte and
    // is refused.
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
    // compressBound gives the worst-case size, so compress2 has room even for data that doesn't
    // shrink. compress2 then overwrites size with the length really used, which the resize below
    // trims to.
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
    // The try covers only the parsing, so errors from unwrapping the document keep their own
    // messages.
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
    // An object without "f", or with another value in it, counts as an already plain document and
    // is returned without further checks.
    if (format == document.end() || *format != "Q1") {
        return document;
    }
    // Exactly "f" and "d" are allowed, so no extra field is dropped unnoticed when the wrapper is
    // replaced by its content.
    if (document.size() != 2 || !document.contains("d")) {
        throw ValueError("El transporte QR compacto contiene campos inesperados");
    }
    const Json& data = document["d"];
    Bytes compressed;
    try {
        if (!data.is_string()) {
            // Caught just below, so a value of the wrong type ends in the same message as bad
            // base64url; the text "d" never reaches the caller.
            throw ValueError("d");
        }
        std::string text = data.get<std::string>();
        // Restores padding the sender may have left off: 10 characters gain two "=", 11 gain one.
        // The outer remainder keeps a length already divisible by four from gaining four.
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
