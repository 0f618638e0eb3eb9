// Build-time tool: decodes a PNG into a C++ source file that holds its pixels, and the same picture
// scaled to the given square sizes, as constant RGBA arrays.
//
// Usage: icon_pixels_generator INPUT.png OUTPUT.cpp [SIDE...]
//
// The pixels come out as stored in the file, row by row from the top, four 8-bit samples per pixel
// (red, green, blue, alpha) with straight alpha: palettes, grey and low bit depths are expanded, 16-bit
// samples are reduced to 8 bits, a missing alpha channel becomes opaque, and no gamma correction is
// applied. Each SIDE adds the picture scaled to SIDE x SIDE with GdkPixbuf's best filter (hyperbolic),
// in the order given, so that the application hands the desktop ready sizes and never reads the full
// picture at start. The generated file defines the declarations of config/icon_pixels.hpp.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>

#include <cerrno>
#include <charconv>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expected>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct PixbufUnref {
    void operator()(GdkPixbuf* pixbuf) const noexcept { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// Owns the libpng read and info structures.
class PngReader {
public:
    PngReader()
    {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngReader::on_error, &PngReader::on_warning);
        if (m_png)
            m_info = png_create_info_struct(m_png);
    }
    ~PngReader() { png_destroy_read_struct(m_png ? &m_png : nullptr, m_info ? &m_info : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }
    const std::string& message() const { return m_message; }

private:
    // libpng reports errors by long-jumping back to the setjmp in decode(); only C frames are skipped.
    static void on_error(png_structp png, png_const_charp message)
    {
        auto* self = static_cast<PngReader*>(png_get_error_ptr(png));
        self->m_message = message;
        png_longjmp(png, 1);
    }
    static void on_warning(png_structp, png_const_charp) { }

    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    std::string m_message;
};

// Every object the error jump could cross is created before setjmp, so the jump destroys nothing.
bool read_pixels(PngReader& reader, std::FILE* file, DecodedImage& image, std::vector<png_bytep>& rows)
{
    png_structp png = reader.png();
    png_infop info = reader.info();
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_init_io(png, file);
    png_read_info(png, info);
    const png_byte color_type = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!(color_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{image.width} * 4)
        png_error(png, "unexpected row layout after the transformations");
    image.rgba.resize(std::size_t{image.width} * image.height * 4);
    rows.resize(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = image.rgba.data() + std::size_t{y} * image.width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

[[nodiscard]] std::expected<DecodedImage, std::string> decode(const char* path)
{
    File file(std::fopen(path, "rb"));
    if (!file)
        return std::unexpected(std::string("cannot open ") + path + ": " + std::strerror(errno));
    PngReader reader;
    if (!reader.png() || !reader.info())
        return std::unexpected(std::string("cannot create the PNG reader"));
    DecodedImage image;
    std::vector<png_bytep> rows;
    if (!read_pixels(reader, file.get(), image, rows))
        return std::unexpected(std::string(path) + ": " + reader.message());
    return image;
}

// The picture scaled to side x side; GdkPixbuf weighs the colours by their alpha and keeps it straight.
[[nodiscard]] std::expected<DecodedImage, std::string> scale(const DecodedImage& image, std::uint32_t side)
{
    const Pixbuf source(gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(image.width), static_cast<int>(image.height),
                                                 static_cast<int>(image.width * 4), nullptr, nullptr));
    if (!source)
        return std::unexpected(std::string("cannot wrap the decoded pixels"));
    const Pixbuf scaled(
        gdk_pixbuf_scale_simple(source.get(), static_cast<int>(side), static_cast<int>(side), GDK_INTERP_HYPER));
    if (!scaled || gdk_pixbuf_get_n_channels(scaled.get()) != 4)
        return std::unexpected("cannot scale the picture to " + std::to_string(side) + " pixels");
    DecodedImage result{.width = side, .height = side, .rgba = {}};
    const std::size_t row = std::size_t{side} * 4;
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(scaled.get()));
    const guint8* pixels = gdk_pixbuf_read_pixels(scaled.get());
    result.rgba.reserve(row * side);
    for (std::uint32_t y = 0; y < side; ++y)
        result.rgba.insert(result.rgba.end(), pixels + y * stride, pixels + y * stride + row);
    return result;
}

void write_array(std::ostringstream& out, std::string_view name, const std::vector<std::uint8_t>& bytes)
{
    out << "alignas(16) constexpr std::uint8_t " << name << '[' << bytes.size() << "] = {\n";
    constexpr std::size_t kPerLine = 32;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << static_cast<unsigned>(bytes[i]) << ',';
        if (i % kPerLine == kPerLine - 1)
            out << '\n';
    }
    out << "};\n\n";
}

std::string generate_source(const DecodedImage& image, const std::vector<DecodedImage>& sizes, const char* input_name)
{
    std::ostringstream out;
    out << "// Generated by tools/icon_pixels_generator from " << input_name << "; do not edit.\n"
        << "#include \"config/icon_pixels.hpp\"\n\n"
        << "namespace vildra::config {\n\n"
        << "namespace {\n\n";
    write_array(out, "kPixels", image.rgba);
    for (const auto& size : sizes)
        write_array(out, "kPixels" + std::to_string(size.width), size.rgba);
    if (!sizes.empty()) {
        out << "constexpr IconPixels kSizes[] = {\n";
        for (const auto& size : sizes)
            out << "    {.rgba = kPixels" << size.width << ", .width = " << size.width << ", .height = " << size.height
                << "},\n";
        out << "};\n\n";
    }
    out << "}  // namespace\n\n"
        << "constinit const std::span<const std::uint8_t> kIconRgba{kPixels};\n"
        << "constinit const std::uint32_t kIconWidth = " << image.width << ";\n"
        << "constinit const std::uint32_t kIconHeight = " << image.height << ";\n"
        << "constinit const std::span<const IconPixels> kIconSizes" << (sizes.empty() ? "{}" : "{kSizes}") << ";\n\n"
        << "}  // namespace vildra::config\n";
    return out.str();
}

// A side is a whole number of pixels from 1 to 4096, each given once.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, std::string> parse_sides(int count, char** arguments)
{
    std::vector<std::uint32_t> sides;
    for (int i = 0; i < count; ++i) {
        const std::string_view text = arguments[i];
        std::uint32_t side = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), side);
        if (error != std::errc{} || end != text.data() + text.size() || side == 0 || side > 4096)
            return std::unexpected("not a size from 1 to 4096: " + std::string(text));
        for (const std::uint32_t earlier : sides)
            if (earlier == side)
                return std::unexpected("size given twice: " + std::string(text));
        sides.push_back(side);
    }
    return sides;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: icon_pixels_generator INPUT.png OUTPUT.cpp [SIDE...]\n");
        return 2;
    }
    const auto sides = parse_sides(argc - 3, argv + 3);
    if (!sides) {
        std::fprintf(stderr, "icon_pixels_generator: %s\n", sides.error().c_str());
        return 2;
    }
    auto image = decode(argv[1]);
    if (!image) {
        std::fprintf(stderr, "icon_pixels_generator: %s\n", image.error().c_str());
        return 1;
    }
    std::vector<DecodedImage> sizes;
    for (const std::uint32_t side : *sides) {
        auto scaled = scale(*image, side);
        if (!scaled) {
            std::fprintf(stderr, "icon_pixels_generator: %s\n", scaled.error().c_str());
            return 1;
        }
        sizes.push_back(std::move(*scaled));
    }
    const std::string source = generate_source(*image, sizes, argv[1]);
    // Write beside the target and rename, so an interrupted build never leaves half a file.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    {
        std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
        output << source;
        output.flush();
        if (!output) {
            std::fprintf(stderr, "icon_pixels_generator: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "icon_pixels_generator: cannot rename %s: %s\n", temporary.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
