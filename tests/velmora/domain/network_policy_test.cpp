#include "velmora/domain/network_policy.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

const std::string kInvalid = "La direccion del servidor no es valida";
const std::string kQuery = "La direccion del servidor no debe incluir consulta ni fragmento";
const std::string kPath = "Ingrese la direccion base del servidor, sin rutas adicionales";
const std::string kHttps = "El servidor requiere HTTPS";
const std::string kHttp = "HTTP solo se permite para localhost o una IP privada autorizada para pruebas";

std::string outcome(const std::string& value, bool allow_private)
{
    try {
        return "OK " + normalize_service_endpoint(value, allow_private);
    } catch (const ValueError& error) {
        return error.what();
    }
}

TEST(NetworkPolicyTest, AcceptsOrRefusesServiceAddresses)
{
    struct Case
    {
        const char* name;
        std::string value;
        std::string without_flag;
        std::string with_flag;
    };
    const Case cases[] = {
        {"https trailing slashes",
         "  https://Central.Example.com:8443///  ",
         "OK https://Central.Example.com:8443",
         "OK https://Central.Example.com:8443"},
        {"https with path", "https://central.example.com/api", kPath, kPath},
        {"path with trailing slash", "https://central.example.com/api/", kPath, kPath},
        {"bare host", "central.example.com", kInvalid, kInvalid},
        {"host and port", "central.example.com:8443", kInvalid, kInvalid},
        {"ip and port", "192.168.1.10:8000", kInvalid, kInvalid},
        {"user name", "https://admin@central.example.com", kInvalid, kInvalid},
        {"user and password", "https://admin:secret@central.example.com", kInvalid, kInvalid},
        {"empty", "   ", kInvalid, kInvalid},
        {"no host", "https://", kInvalid, kInvalid},
        {"bad port", "https://central.example.com:80a", kInvalid, kInvalid},
        {"space in host", "https://central example.com", kInvalid, kInvalid},
        {"bad ipv6 literal", "http://[::g]", kInvalid, kInvalid},
        {"query before path", "https://central.example.com/api?x=1", kQuery, kQuery},
        {"empty query", "https://central.example.com?", kQuery, kQuery},
        {"fragment", "https://central.example.com#top", kQuery, kQuery},
        {"ftp", "ftp://files.example.com", kHttps, kHttps},
        {"https upper case scheme",
         "HTTPS://central.example.com",
         "OK HTTPS://central.example.com",
         "OK HTTPS://central.example.com"},
        {"http localhost", "http://localhost:8000", "OK http://localhost:8000", "OK http://localhost:8000"},
        {"http localhost upper case", "HTTP://LocalHost", "OK HTTP://LocalHost", "OK HTTP://LocalHost"},
        {"http 127.0.0.1", "http://127.0.0.1:5000/", "OK http://127.0.0.1:5000", "OK http://127.0.0.1:5000"},
        {"http ipv6 loopback", "http://[::1]:8080", "OK http://[::1]:8080", "OK http://[::1]:8080"},
        {"http 127.0.0.2", "http://127.0.0.2", kHttp, "OK http://127.0.0.2"},
        {"http 192.168", "http://192.168.1.10:8000", kHttp, "OK http://192.168.1.10:8000"},
        {"http 10/8", "http://10.1.2.3", kHttp, "OK http://10.1.2.3"},
        {"http 172.31", "http://172.31.255.255", kHttp, "OK http://172.31.255.255"},
        {"http 172.32 is public", "http://172.32.0.1", kHttp, kHttp},
        {"http link local", "http://169.254.10.10", kHttp, "OK http://169.254.10.10"},
        {"http documentation block", "http://192.0.2.5", kHttp, "OK http://192.0.2.5"},
        {"http benchmarking block", "http://198.19.0.1", kHttp, "OK http://198.19.0.1"},
        {"http reserved block", "http://240.0.0.1", kHttp, "OK http://240.0.0.1"},
        {"http shared address space", "http://100.64.0.1", kHttp, kHttp},
        {"http public ip", "http://8.8.8.8", kHttp, kHttp},
        {"http short ipv4 is a name", "http://127.1", kHttp, kHttp},
        {"http unique local ipv6", "http://[fd00::10]:9000", kHttp, "OK http://[fd00::10]:9000"},
        {"http link local ipv6", "http://[FE80::1]", kHttp, "OK http://[FE80::1]"},
        {"http documentation ipv6", "http://[2001:db8::1]", kHttp, "OK http://[2001:db8::1]"},
        {"http public ipv6", "http://[2607:f8b0::1]", kHttp, kHttp},
        {"http mapped public ipv4", "http://[::ffff:8.8.8.8]", kHttp, kHttp},
        {"http mapped private ipv4", "http://[::ffff:192.168.0.1]", kHttp, "OK http://[::ffff:192.168.0.1]"},
        {"http .local name", "http://reloj.local:8000", kHttp, "OK http://reloj.local:8000"},
        {"http other name", "http://central.example.com", kHttp, kHttp},
        {"http name looking local", "http://local", kHttp, kHttp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.value, false), c.without_flag);
        EXPECT_EQ(outcome(c.value, true), c.with_flag);
    }
}

TEST(NetworkPolicyTest, ProtocolCompatibilityReadsWholeNumbers)
{
    struct Case
    {
        const char* name;
        Json version;
        bool supported;
    };
    const Case cases[] = {
        {"integer", 1, true},
        {"text", "1", true},
        {"text with blanks", " 1 ", true},
        {"two", 2, false},
        {"zero", 0, false},
        {"negative", -1, false},
        {"real", 1.0, false},
        {"text real", "1.0", false},
        {"word", "uno", false},
        {"empty text", "", false},
        {"boolean", true, false},
        {"null", nullptr, false},
        {"huge text", "100000000000000000000000000001", false},
        {"huge unsigned", 18446744073709551615ULL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(COMPATIBILITY.supports(c.version), c.supported);
    }
}

TEST(NetworkPolicyTest, RequireReturnsTheVersionOrNamesTheSurface)
{
    EXPECT_EQ(COMPATIBILITY.require(1, "estado central"), 1);
    EXPECT_EQ(COMPATIBILITY.require("1", "estado central"), 1);
    struct Case
    {
        Json version;
        const char* surface;
        const char* message;
    };
    const Case cases[] = {
        {2, "estado central", "El protocolo de estado central no es compatible (recibido 2; admitidos 1-1)"},
        {0, "sobre cifrado", "El protocolo de sobre cifrado no es compatible (recibido 0; admitidos 1-1)"},
        {"dos", "sobre cifrado", "El protocolo de sobre cifrado no es compatible (recibido dos; admitidos 1-1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_THAT([&] { COMPATIBILITY.require(c.version, c.surface); }, ThrowsMessage<ValueError>(StrEq(c.message)));
    }
    const ProtocolCompatibility wider{1, 3};
    EXPECT_EQ(wider.require(3, "estado central"), 3);
}

} // namespace
} // namespace velmora::domain
