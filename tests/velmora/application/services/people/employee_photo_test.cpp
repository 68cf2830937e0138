/*
 * Builds small picture files byte by byte and uses them to check how photo sides are read from a
 * header, which photos the employee service refuses, and what it stores for the ones it accepts.
 * The builders yield raw bytes, which as_text turns into the Base64 the service takes. The first
 * test calls the header reader directly; the others go through the service and the shared database
 * of the fixture, so they also look at the rows left behind. A refusal is compared by its exact
 * Spanish message, with an empty text standing for success.
 */
#include "velmora/application/services/people/employee_photo.h"

#include <cstdint>
#include <optional>
#include <string>

#include "../people_services_fixture.h"
#include "picture_builders.h"
#include "picture_files.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/domain/crypto.h"

namespace velmora::application {
namespace {

// The byte helpers and the PNG header every picture test builds from.
constexpr auto big = &test::big_endian;
constexpr auto little = &test::little_endian;
constexpr auto png = &test::png_header;

using test::value_error_of;

// The segment length counts its own two bytes, hence the + 2: 15 bytes of metadata are announced
// as 17. The decoy inside claims 1 by 1, so a reader that merely searched for a frame marker would
// return that instead of the real sides. The frame marker is preceded by an extra 0xFF fill byte,
// which the reader has to step over, and the frame stores height before width.
std::string jpeg(std::uint32_t width, std::uint32_t height)
{
    // Metadata before the frame, holding bytes that look like a frame header: the segment is skipped whole.
    const std::string metadata = std::string("Exif\0\0", 6) + "\xFF\xC0" + big(17, 2) + "\x08" + big(1, 2) + big(1, 2);
    return std::string("\xFF\xD8\xFF\xE1", 4) + big(static_cast<std::uint32_t>(metadata.size() + 2), 2) + metadata +
           "\xFF\xFF\xC2" + big(17, 2) + "\x08" + big(height, 2) + big(width, 2) + "\x03";
}

std::string gif(std::uint32_t width, std::uint32_t height)
{
    // The explicit length of 3 is needed because a zero byte would otherwise end the literal. Each
    // side has two bytes, so 65535 is the largest a GIF can state.
    return "GIF89a" + little(width, 2) + little(height, 2) + std::string("\xF7\x00\x00", 3);
}

// The height is signed: a negative one marks rows stored from the top down. The cast keeps its bit
// pattern, so -480 is written as 4294966816 and the reader has to give back 480. The 54 is where
// the pixels would start, after the 14-byte file header and the 40-byte information header.
std::string bmp(std::uint32_t width, std::int32_t height)
{
    return "BM" + little(0, 4) + little(0, 4) + little(54, 4) + little(40, 4) + little(width, 4) +
           little(static_cast<std::uint32_t>(height), 4) + little(1, 2) + little(32, 2);
}

// The outer size covers what follows it: 4 bytes of "WEBP", 4 of chunk name and 4 of chunk size
// make the 12 added to the body. The chunk name must have exactly four characters, which is why
// the lossy one ends in a blank.
std::string webp(const std::string& chunk, const std::string& body)
{
    return "RIFF" + little(static_cast<std::uint32_t>(body.size() + 12), 4) + "WEBP" + chunk +
           little(static_cast<std::uint32_t>(body.size()), 4) + body;
}

// Sides are stored minus one in three bytes, so 16384 is written as 16383. A side of 0 would wrap
// around; callers pass at least 1.
std::string webp_extended(std::uint32_t width, std::uint32_t height)
{
    return webp("VP8X", little(0, 4) + little(width - 1, 3) + little(height - 1, 3));
}

// Both sides share one 32-bit number, 14 bits each and minus one: 16384 by 2 gives 16383 | 1 <<
// 14, which is 32767. The largest side that fits is therefore 16384.
std::string webp_lossless(std::uint32_t width, std::uint32_t height)
{
    return webp("VP8L", "\x2F" + little((width - 1) | (height - 1) << 14, 4));
}

std::string webp_lossy(std::uint32_t width, std::uint32_t height)
{
    // The length of 6 keeps the zero byte inside the prefix. The sides follow the start code as
    // they are, without the minus one of the other two WebP forms.
    return webp("VP8 ", std::string("\x50\x01\x00\x9d\x01\x2a", 6) + little(width, 2) + little(height, 2));
}

// The reader reports what the header says even when the sides are far beyond what a photo may
// have, since the refusal messages quote them. It gives no value when the sides cannot be read.
TEST(EmployeePhotoTest, TheSidesComeFromTheHeaderOfEachFormat)
{
    struct Case
    {
        const char* name;
        std::string file;
        std::optional<PhotoSize> size;
    };
    // A PNG holds its width in bytes 16 to 19 and its height in 20 to 23, so the cut at 20 leaves
    // a full width and no height; half a size must not be returned. The JPEG without a frame goes
    // straight from its start marker to its end marker.
    const Case cases[] = {
        {"PNG", png(400000, 1), PhotoSize{400000, 1}},
        {"JPEG after its metadata", jpeg(640, 480), PhotoSize{640, 480}},
        {"GIF", gif(1, 65535), PhotoSize{1, 65535}},
        {"BMP stored top-down", bmp(640, -480), PhotoSize{640, 480}},
        {"WebP extended", webp_extended(16384, 3), PhotoSize{16384, 3}},
        {"WebP lossless", webp_lossless(16384, 2), PhotoSize{16384, 2}},
        {"WebP lossy", webp_lossy(300, 200), PhotoSize{300, 200}},
        {"PPM with a comment", "P6\n# camara\n400000 1\n255\n", PhotoSize{400000, 1}},
        {"PNG cut inside its header", png(10, 10).substr(0, 20), std::nullopt},
        {"JPEG without a frame", std::string("\xFF\xD8\xFF\xD9", 4), std::nullopt},
        {"text", "hello", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_photo_size(c.file), c.size);
    }
}

class EmployeePhotoServiceTest : public test::PeopleServicesFixture
{
protected:
    // Only the code and the photo vary. The document number repeats between employees, which the
    // service accepts, while a repeated code would be refused for a reason that has nothing to do
    // with the photo.
    EmployeeInput with_photo(const std::string& code, const std::string& photo) const
    {
        EmployeeInput values;
        values.employee_code = code;
        values.full_name = "Ana Torres";
        values.document_id = "1000";
        values.position = "Operaria";
        values.photo_data = photo;
        return values;
    }

    // Shares the fixture's repository, so a test can write a row past the service's checks through
    // m_employees and then have the service work on it.
    EmployeeService m_service{m_employees, m_audit};
};

std::string as_text(const std::string& file)
{
    return domain::base64_encode(domain::to_bytes(file));
}

// Refusals must come before anything is written, so each case checks the row count as well as the
// message.
TEST_F(EmployeePhotoServiceTest, ANewPhotoWithAbsurdSidesIsRefusedWithTheReason)
{
    const std::string too_large =
        "La fotografía mide 400000×1 píxeles; se admiten de 1 a 12000 píxeles por lado y hasta 50 megapíxeles";
    struct Case
    {
        const char* name;
        std::string photo;
        std::string error;
    };
    // The cases sit on both sides of each limit. 8000 by 8000 respects the 12000 per side but
    // makes 64 megapixels, over the 50 allowed. 2000 by 100 is 20 to 1 and refused, while 1000 by
    // 100 is exactly 10 to 1 and passes. A strip of 400000 by 1 breaks both the side and the
    // proportion rule, and the side message is the one given.
    const Case cases[] = {
        {"a phone picture", as_text(test::jpeg_picture({400, 300})), ""},
        {"a long strip", as_text(png(400000, 1)), too_large},
        {"a tall strip",
         as_text(gif(1, 30000)),
         "La fotografía mide 1×30000 píxeles; se admiten de 1 a 12000 píxeles por lado y hasta 50 megapíxeles"},
        {"too many pixels",
         as_text(png(8000, 8000)),
         "La fotografía mide 8000×8000 píxeles; se admiten de 1 a 12000 píxeles por lado y hasta 50 megapíxeles"},
        {"an empty side",
         as_text(bmp(0, 10)),
         "La fotografía mide 0×10 píxeles; se admiten de 1 a 12000 píxeles por lado y hasta 50 megapíxeles"},
        {"too elongated",
         as_text(webp_lossy(2000, 100)),
         "La fotografía mide 2000×100 píxeles y es demasiado alargada: el lado mayor puede medir hasta 10 veces el "
         "menor"},
        {"ten to one", as_text(test::png_picture({1000, 100})), ""},
        {"Base64 broken into lines",
         [] {
             // The later position is filled first so that the earlier one does not move. The
             // result is a blank, four characters, a newline, four more, a line break and the
             // rest; the photo must still be read as 400000 by 1 and not be taken for an unknown
             // format.
             std::string text = as_text(png(400000, 1));
             text.insert(8, "\r\n");
             return " " + text.insert(4, "\n");
         }(),
         too_large},
        {"a text that is no picture", "aGVsbG8=", kPhotoFormatMessage},
        {"a BMP", as_text(test::bmp_picture(64, 48, {10, 20, 30})), ""},
        {"a WebP within the limits", as_text(webp_lossy(300, 200)), kPhotoWebpMessage},
        // Vector and compressed pictures tell their size only once rendered or inflated; formats the chooser does
        // not offer are refused too, even within the limits.
        {"an SVG", as_text("<?xml version=\"1.0\"?><svg width=\"64\" height=\"64\"/>"), kPhotoFormatMessage},
        {"an SVGZ",
         as_text(std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03"
                             "deflated",
                             18)),
         kPhotoFormatMessage},
        {"a GIF within the limits", as_text(gif(64, 64)), kPhotoFormatMessage},
        {"a PPM within the limits", as_text("P6\n64 64\n255\n"), kPhotoFormatMessage},
        {"a PNG cut before its sides", as_text(png(64, 64).substr(0, 18)), kPhotoFormatMessage},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto employees_before = test::count_rows(m_factory, "employees");
        // The counter gives each case a code of its own, F1, F2 and so on, so that no case fails
        // because an earlier one took its code.
        EXPECT_EQ(value_error_of(
                      [&] { m_service.create_employee(with_photo("F" + std::to_string(++n), c.photo), m_supervisor); }),
                  c.error);
        EXPECT_EQ(test::count_rows(m_factory, "employees"), employees_before + (c.error.empty() ? 1 : 0));
    }
}

TEST_F(EmployeePhotoServiceTest, AnUpdateKeepsTheStoredPhotoButChecksANewOne)
{
    // A photo stored before photos were checked.
    auto values = test::employee_values("F1", "Ana Torres");
    values.photo_data = as_text(png(400000, 1));
    // Created through the repository, because the service would refuse a photo of 400000 by 1.
    const std::int64_t id = m_employees.create(values, m_supervisor).id;

    // The blanks around the stored text must not make it count as a new photo; otherwise the old
    // strip would be checked and this change of name refused.
    EmployeeInput same = with_photo("F1", " " + *values.photo_data + " ");
    same.full_name = "Ana Torres Ruiz";
    EXPECT_EQ(m_service.update_employee(id, same, m_supervisor).full_name, "Ana Torres Ruiz");

    // 12001 is one past the side limit. The stored photo being just as unacceptable does not
    // excuse a new one, and the refused update leaves the old photo in place.
    EXPECT_EQ(
        value_error_of([&] { m_service.update_employee(id, with_photo("F1", as_text(png(1, 12001))), m_supervisor); }),
        "La fotografía mide 1×12001 píxeles; se admiten de 1 a 12000 píxeles por lado y hasta 50 megapíxeles");
    EXPECT_EQ(m_service.get_employee(id)->photo_data, *values.photo_data);
    // An empty text removes the photo, even one the checks would not let in today.
    EXPECT_FALSE(m_service.update_employee(id, with_photo("F1", ""), m_supervisor).has_photo);
}

// A photo is stored only when it decodes within bounds of work and memory, and what is stored is always cheap to
// show: a small PNG or JPEG as it came, anything else as a baseline JPEG of at most kStoredPhotoSide a side and
// kStoredPhotoMostBytes. Files that would keep every reader busy, or that no reader can show, are refused with their
// reason.
TEST_F(EmployeePhotoServiceTest, APhotoIsStoredOnlyWhenItDecodesWithinBoundsAndStoredSmall)
{
    const test::Rgb red{220, 30, 30};
    const std::string small_png = test::png_picture({64, 48, red, red});
    const std::string progressive = test::jpeg_picture({640, 480, red, red, true});
    const std::string baseline = test::jpeg_picture({64, 48, red, red});
    const std::string damaged = "La fotografía está dañada o incompleta y no se puede mostrar";
    struct Case
    {
        const char* name;
        std::string file;
        std::string error;
        /// The stored file's sides; none when it is stored as it came.
        std::optional<PhotoSize> re_encoded;
    };
    // Reduced sides are the originals divided by a whole number: 2000 by 1500 by 4, and 600 by
    // 1200 by 3. The BMP is re-encoded at its own size because only PNG and JPEG may stay as they
    // came. 7071 by 7071 is 49,999,041 pixels, just within 50 megapixels, and 40 scans are not
    // over 40, so only the bound on blocks can refuse it: 884 by 884 blocks of 8 pixels, 40 times,
    // is about 31 million.
    const Case cases[] = {
        {"a small PNG", small_png, "", std::nullopt},
        {"a small progressive JPEG", test::jpeg_picture({300, 200, red, red, true}), "", std::nullopt},
        {"a large phone picture", test::jpeg_picture({2000, 1500, red, red}), "", PhotoSize{500, 375}},
        {"a tall PNG", test::png_picture({600, 1200, red, red}), "", PhotoSize{200, 400}},
        {"a BMP", test::bmp_picture(64, 48, red), "", PhotoSize{64, 48}},
        {"a progressive JPEG with thousands of repeated scans",
         test::with_scans(progressive, 26000),
         "La fotografía JPEG tiene más de 40 pasadas progresivas y mostrarla costaría demasiado trabajo: guárdela de "
         "nuevo como JPEG normal o PNG",
         std::nullopt},
        {"a PNG whose data goes on past its rows",
         test::png_picture({100, 100, red, red, false, 4 << 20}),
         "La fotografía PNG trae datos comprimidos después de su última fila: guárdela de nuevo con otro programa",
         std::nullopt},
        {"a PNG header before a JPEG", test::png_header(64, 48) + baseline, damaged, std::nullopt},
        {"a header-only JPEG", baseline.substr(0, baseline.find("\xFF\xDA")), damaged, std::nullopt},
        {"a WebP", webp_lossless(64, 48), kPhotoWebpMessage, std::nullopt},
        {"an arithmetic-coded progressive JPEG",
         test::with_scans(test::jpeg_picture({300, 200, red, red, true, true, true}), 40),
         "La fotografía JPEG está comprimida de una forma que no se puede mostrar: guárdela de nuevo como JPEG normal "
         "o PNG",
         std::nullopt},
        {"a JPEG of 50 megapixels whose 40 scans would read 31 million blocks",
         test::blank_progressive_jpeg(7071, 7071, 40),
         "La fotografía JPEG tiene demasiadas pasadas progresivas para su tamaño y mostrarla costaría demasiado "
         "trabajo: guárdela de nuevo como JPEG normal o PNG",
         std::nullopt},
        // Past the bound at the usual quality: stored at a lower one.
        {"colour noise", test::noise_bmp(512, 512), "", PhotoSize{512, 512}},
    };
    {
        // Confirms that the noise really exceeds the byte limit at the usual quality. If it did
        // not, the last case would pass without ever reaching the lower quality it is there to
        // exercise.
        const auto noise = support::decode_image(test::noise_bmp(512, 512));
        ASSERT_TRUE(noise.image.has_value());
        ASSERT_GT(support::encode_jpeg(*noise.image, kStoredPhotoQuality).size(), kStoredPhotoMostBytes)
            << "the noise is a worst case";
    }
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string code = "P" + std::to_string(++n);
        const std::string error =
            value_error_of([&] { m_service.create_employee(with_photo(code, as_text(c.file)), m_supervisor); });
        EXPECT_EQ(error, c.error);
        // Read back by code from the repository, so the checks below see what was stored and not
        // what the service returned. A row must exist exactly when no error was given.
        const auto stored = m_employees.get_by_employee_code_case_insensitive(code);
        ASSERT_EQ(stored.has_value(), c.error.empty());
        if (!stored) {
            continue;
        }
        const std::string file = domain::to_string(domain::base64_decode(stored->photo_data.value_or("")));
        // The byte limit holds for files kept as they came too, not just for re-encoded ones.
        EXPECT_LE(file.size(), kStoredPhotoMostBytes);
        if (!c.re_encoded) {
            EXPECT_EQ(file, c.file) << "stored as it came";
            continue;
        }
        EXPECT_EQ(support::read_image_header(file).format, support::ImageFormat::JPEG);
        EXPECT_EQ(test::scan_count(file), 1) << "a baseline JPEG";
        EXPECT_EQ(read_photo_size(file), c.re_encoded);
        // Stored again unchanged, it stays byte for byte.
        EXPECT_EQ(prepare_photo_data(*stored->photo_data), *stored->photo_data);
    }
}

} // namespace
} // namespace velmora::application
