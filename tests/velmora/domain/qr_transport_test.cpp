#include "velmora/domain/qr_transport.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.h"
#include "velmora/domain/base45.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/signed_document.h"

namespace velmora::domain {
namespace {

using namespace std::chrono_literals;

std::string frame(const std::string& checksum, int index, int total, const std::string& chunk)
{
    return "M1:" + checksum + ":" + std::to_string(index) + ":" + std::to_string(total) + ":" + chunk;
}

std::string error_of(const std::function<void()>& action)
{
    return test::message_of<ValueError>(action, "OK");
}

std::string q_text(const char* prefix, const std::string& json_text)
{
    return prefix + base45_encode(zlib_compress(to_bytes(json_text)));
}

std::string wrapped(const Bytes& compressed)
{
    return Json{{"f", "Q1"}, {"d", base64url_encode(compressed)}}.dump();
}

Json compact_list(const Json& payload, const Json& signature)
{
    Json list = Json::array();
    for (const char* member : {"protocol_version",
                               "token_id",
                               "event_id",
                               "installation_id",
                               "employee_id",
                               "device_id",
                               "branch_id",
                               "event_type",
                               "occurred_at",
                               "issued_at",
                               "expires_at",
                               "nonce",
                               "challenge_id",
                               "offline"}) {
        list.push_back(payload.at(member));
    }
    list.push_back(signature);
    return list;
}

const Json kMarking = parse_json(R"({
    "protocol_version": 1, "token_id": "tok-1", "event_id": "ev-1", "installation_id": "inst-1",
    "employee_id": 42, "device_id": "dev-1", "branch_id": "br-1", "event_type": "CHECK_IN",
    "occurred_at": "2025-03-04T13:00:00Z", "issued_at": "2025-03-04T13:00:00Z",
    "expires_at": "2025-03-04T13:02:00Z", "nonce": "n-1", "challenge_id": "ch-1", "offline": false})");

// A steady clock the test moves by hand.
struct ManualClock
{
    std::chrono::steady_clock::time_point now{};
    QrFrameAssembler::Clock function()
    {
        return [this] {
            return now;
        };
    }
};

TEST(QrTransportTest, ChecksumIsFnv1aInUpperCaseHex)
{
    EXPECT_EQ(qr_answer_checksum(""), "811C9DC5");
    EXPECT_EQ(qr_answer_checksum("a"), "E40C292C");
    EXPECT_EQ(qr_answer_checksum("foobar"), "BF9CF968");
}

TEST(QrTransportTest, SingleTextsPassThroughUntouched)
{
    QrFrameAssembler assembler;
    const std::string document = R"({"algorithm":"Ed25519","payload":{"a":1},"signature":"abc"})";
    QrFrameProgress progress = assembler.add(document);
    EXPECT_EQ(progress.text, document);
    EXPECT_EQ(progress.received, 1);
    EXPECT_EQ(progress.total, 1);
    EXPECT_EQ(assembler.pending_answers(), 0u);
    EXPECT_EQ(decode_camera_qr_text(document), parse_json(document));
    EXPECT_EQ(decode_camera_qr_document(parse_json(document)), parse_json(document));
}

TEST(QrTransportTest, FramesOutOfOrderAndRepeatedAssemble)
{
    ManualClock clock;
    QrFrameAssembler assembler(12, clock.function());
    const std::string answer = q_text("Q2:", compact_list(kMarking, "c2lnbmF0dXJl").dump());
    const std::string sum = qr_answer_checksum(answer);
    const std::size_t third = answer.size() / 3;
    const std::string pieces[] = {answer.substr(0, third), answer.substr(third, third), answer.substr(2 * third)};

    struct Step
    {
        int index;
        bool complete;
        int received;
    };
    const Step steps[] = {{3, false, 1}, {1, false, 2}, {1, false, 2}, {2, true, 3}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        clock.now += 1s;
        QrFrameProgress progress = assembler.add(frame(sum, step.index, 3, pieces[step.index - 1]));
        EXPECT_EQ(progress.text.has_value(), step.complete);
        EXPECT_EQ(progress.received, step.received);
        EXPECT_EQ(progress.total, 3);
    }
    EXPECT_EQ(assembler.pending_answers(), 0u);
    EXPECT_EQ(decode_camera_qr_text(answer)["payload"], kMarking);
}

TEST(QrTransportTest, ChunksMayHoldColons)
{
    QrFrameAssembler assembler;
    const std::string answer = R"({"a":"1:2:3","b":":"})";
    const std::string sum = qr_answer_checksum(answer);
    EXPECT_FALSE(assembler.add(frame(sum, 1, 2, answer.substr(0, 9))).text);
    EXPECT_EQ(assembler.add(frame(sum, 2, 2, answer.substr(9))).text, answer);
}

TEST(QrTransportTest, MalformedFramesAreRefused)
{
    const std::string invalid = "La trama QR parcial no es válida";
    const std::string bad_data = "La trama QR parcial tiene datos inválidos";
    struct Case
    {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"too few fields", "M1:0123ABCD:1:2", invalid},
        {"index not a number", "M1:0123ABCD:x:2:abc", invalid},
        {"total not a number", "M1:0123ABCD:1:2.0:abc", invalid},
        {"total 1", "M1:0123ABCD:1:1:abc", bad_data},
        {"total 13", "M1:0123ABCD:1:13:abc", bad_data},
        {"index 0", "M1:0123ABCD:0:3:abc", bad_data},
        {"index past total", "M1:0123ABCD:4:3:abc", bad_data},
        {"lower-case checksum", "M1:0123abcd:1:3:abc", bad_data},
        {"short checksum", "M1:0123ABC:1:3:abc", bad_data},
        {"empty chunk", "M1:0123ABCD:1:3:", bad_data},
        {"huge index", "M1:0123ABCD:99999999999999999999999:3:abc", bad_data},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QrFrameAssembler assembler;
        EXPECT_EQ(error_of([&] { assembler.add(c.text); }), c.expected);
        EXPECT_EQ(assembler.pending_answers(), 0u);
    }
}

TEST(QrTransportTest, ExpiredFramesAreForgotten)
{
    ManualClock clock;
    QrFrameAssembler assembler(12, clock.function());
    const std::string answer = "{\"k\":\"abcdef\"}";
    const std::string sum = qr_answer_checksum(answer);

    assembler.add(frame(sum, 1, 3, answer.substr(0, 4)));
    clock.now += 12s; // exactly the lifetime: still waiting
    EXPECT_EQ(assembler.add(frame(sum, 2, 3, answer.substr(4, 4))).received, 2);
    clock.now += 12s + 1ms;
    QrFrameProgress progress = assembler.add(frame(sum, 3, 3, answer.substr(8)));
    EXPECT_FALSE(progress.text);
    EXPECT_EQ(progress.received, 1);
    EXPECT_EQ(assembler.pending_answers(), 1u);
}

TEST(QrTransportTest, MismatchedTotalsAndChecksumsDropTheAnswer)
{
    QrFrameAssembler assembler;
    const std::string other_sum = qr_answer_checksum("keepx");
    assembler.add(frame(other_sum, 1, 2, "keep"));

    const std::string answer = "{\"k\":1}";
    const std::string sum = qr_answer_checksum(answer);
    assembler.add(frame(sum, 1, 3, "{"));
    EXPECT_EQ(error_of([&] { assembler.add(frame(sum, 2, 4, "\"k\"")); }),
              "Las tramas QR no pertenecen a la misma respuesta");
    EXPECT_EQ(assembler.pending_answers(), 1u);

    const std::string wrong = qr_answer_checksum("something else");
    assembler.add(frame(wrong, 1, 2, answer.substr(0, 3)));
    EXPECT_EQ(error_of([&] { assembler.add(frame(wrong, 2, 2, answer.substr(3))); }),
              "La respuesta QR quedó incompleta; vuelva a mostrarla");
    EXPECT_EQ(assembler.pending_answers(), 1u); // only the unrelated answer is left

    EXPECT_EQ(assembler.add(frame(other_sum, 2, 2, "x")).text, "keepx");
}

TEST(QrTransportTest, CompactMarkingExpandsIntoAVerifiableDocument)
{
    const PemKeyPair device = generate_ed25519_keypair();
    const Json signed_marking = sign_document(kMarking, device.private_key_pem);
    const Json document =
        decode_camera_qr_text(q_text("Q2:", compact_list(kMarking, signed_marking["signature"]).dump()));
    EXPECT_EQ(document["algorithm"], "Ed25519");
    EXPECT_EQ(document["payload"], kMarking);
    EXPECT_EQ(verify_document(document, device.public_key_pem), kMarking);

    Json list = compact_list(kMarking, "sig");
    Json fourteen = list;
    fourteen.erase(0);
    Json sixteen = list;
    sixteen.push_back(1);
    Json empty_signature = list;
    empty_signature.back() = "";
    Json number_signature = list;
    number_signature.back() = 5;
    struct Case
    {
        const char* name;
        std::string json;
        std::string expected;
    };
    const Case cases[] = {
        {"14 elements", fourteen.dump(), "La respuesta QR Q2 tiene una estructura invalida"},
        {"16 elements", sixteen.dump(), "La respuesta QR Q2 tiene una estructura invalida"},
        {"object", kMarking.dump(), "La respuesta QR Q2 tiene una estructura invalida"},
        {"empty signature", empty_signature.dump(), "La respuesta QR Q2 no contiene una firma valida"},
        {"signature not a text", number_signature.dump(), "La respuesta QR Q2 no contiene una firma valida"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of([&] { decode_camera_qr_text(q_text("Q2:", c.json)); }), c.expected);
    }
}

TEST(QrTransportTest, CompressedAndWrappedDocumentsDecode)
{
    const Json document = parse_json(R"({"algorithm":"Ed25519","payload":{"x":"\u00f1"},"signature":"abc"})");
    const Bytes compressed = zlib_compress(to_bytes(document.dump()));

    EXPECT_EQ(decode_camera_qr_text(q_text("Q1:", document.dump())), document);
    EXPECT_EQ(decode_camera_qr_text(wrapped(compressed)), document);
    std::string padded = base64url_encode(compressed);
    padded.append((4 - padded.size() % 4) % 4, '=');
    const Json wrapped_padded{{"d", padded}, {"f", "Q1"}};
    EXPECT_EQ(decode_camera_qr_document(wrapped_padded), document);
    const Json other_format{{"f", "Q2"}, {"d", "x"}, {"z", 1}};
    EXPECT_EQ(decode_camera_qr_document(other_format), other_format);
}

TEST(QrTransportTest, DecodingRefusesEachBadForm)
{
    const Bytes array_stream = zlib_compress(to_bytes("[1,2]"));
    const Bytes not_json_stream = zlib_compress(to_bytes("{\"a\":"));
    const Bytes big(MAX_COMPRESSED_BYTES + 1, 'A');
    const std::string too_large = "El transporte QR compacto supera el limite permitido";
    const std::string no_document = "La respuesta QR compacta no contiene un documento";

    struct Case
    {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"not JSON", "hola", "La respuesta QR no contiene JSON valido"},
        {"JSON array", "[1,2]", "La respuesta QR no es un objeto"},
        {"wrapped with a third member",
         R"({"f":"Q1","d":"eJwDAAAAAAE","x":1})",
         "El transporte QR compacto contiene campos inesperados"},
        {"wrapped without d", R"({"f":"Q1","x":1})", "El transporte QR compacto contiene campos inesperados"},
        {"wrapped not base64url", R"({"f":"Q1","d":"a+b/"})", "El transporte QR compacto no usa base64url valido"},
        {"wrapped d not a text", R"({"f":"Q1","d":5})", "El transporte QR compacto no usa base64url valido"},
        {"wrapped empty", R"({"f":"Q1","d":""})", too_large},
        {"wrapped too large", wrapped(big), too_large},
        {"wrapped array", wrapped(array_stream), no_document},
        {"wrapped not JSON", wrapped(not_json_stream), "La respuesta QR compacta no contiene JSON valido"},
        {"Q1 array", "Q1:" + base45_encode(array_stream), no_document},
        {"Q1 empty", "Q1:", "El transporte QR base45 tiene longitud invalida"},
        {"Q1 base45 of 4 characters", "Q1:ABCD", "El transporte QR base45 tiene longitud invalida"},
        {"Q1 base45 group above limit", "Q1:GGW", "El transporte QR base45 no es valido"},
        {"Q1 too large", "Q1:" + base45_encode(big), too_large},
        {"Q2 not zlib", "Q2:" + base45_encode(to_bytes("plain text")), "No se pudo descomprimir la respuesta QR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of([&] { decode_camera_qr_text(c.text); }), c.expected);
    }
}

TEST(QrTransportTest, InflateIsBoundedAndExact)
{
    auto exact_json = [](std::size_t size) {
        const std::string frame_text = "{\"a\":\"\"}";
        return std::string("{\"a\":\"") + std::string(size - frame_text.size(), 'x') + "\"}";
    };
    const Bytes at_limit = zlib_compress(to_bytes(exact_json(MAX_CLEAR_BYTES)));
    const Bytes past_limit = zlib_compress(to_bytes(exact_json(MAX_CLEAR_BYTES + 1)));
    const Bytes bomb = zlib_compress(Bytes(4 * 1024 * 1024, ' '));
    ASSERT_LE(bomb.size(), MAX_COMPRESSED_BYTES);
    Bytes trailing = zlib_compress(to_bytes("{}"));
    trailing.push_back(0);
    Bytes truncated = zlib_compress(to_bytes("{\"a\":\"hola\"}"));
    truncated.resize(truncated.size() - 2);

    EXPECT_EQ(inflate_qr_json(at_limit)["a"].get<std::string>().size(), MAX_CLEAR_BYTES - 8);
    const std::string invalid = "La respuesta QR descomprimida no es valida";
    struct Case
    {
        const char* name;
        Bytes stream;
        std::string expected;
    };
    const Case cases[] = {
        {"one byte past the limit", past_limit, invalid},
        {"bomb", bomb, invalid},
        {"trailing byte", trailing, invalid},
        {"truncated", truncated, invalid},
        {"raw deflate without header", Bytes{0x4b, 0x04, 0x00}, "No se pudo descomprimir la respuesta QR"},
        {"not UTF-8", zlib_compress(to_bytes("{\"a\":\"\xc3\"}")), "La respuesta QR compacta no contiene JSON valido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of([&] { inflate_qr_json(c.stream); }), c.expected);
    }
    EXPECT_EQ(error_of([&] { decode_camera_qr_text("Q1:" + base45_encode(bomb)); }), invalid);
}

} // namespace
} // namespace velmora::domain
