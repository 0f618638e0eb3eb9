// The default window icon's pixels, decoded from icons/icon.png when the application is built, and the
// same icon scaled at build time to the sizes a desktop shows a window's icon in.
#pragma once

#include <cstdint>
#include <span>

namespace vildra::config {

// Row by row from the top, four bytes per pixel (red, green, blue, alpha), alpha not premultiplied.
extern const std::span<const std::uint8_t> kIconRgba;
extern const std::uint32_t kIconWidth;
extern const std::uint32_t kIconHeight;

// One scaled copy of the icon, laid out as kIconRgba.
struct IconPixels {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The icon at the sizes the build lists (config/CMakeLists.txt), largest first, scaled with GdkPixbuf's
// hyperbolic filter; a start reads these and never the full-size pixels.
extern const std::span<const IconPixels> kIconSizes;

}  // namespace vildra::config
