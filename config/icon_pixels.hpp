// The default window icon's pixels, decoded from icons/icon.png when the application is built.
#pragma once

#include <cstdint>
#include <span>

namespace vildra::config {

// Row by row from the top, four bytes per pixel (red, green, blue, alpha), alpha not premultiplied.
extern const std::span<const std::uint8_t> kIconRgba;
extern const std::uint32_t kIconWidth;
extern const std::uint32_t kIconHeight;

}  // namespace vildra::config
