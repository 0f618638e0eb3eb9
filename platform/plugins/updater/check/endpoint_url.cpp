// Placeholder expansion of endpoint texts.
#include "platform/plugins/updater/check/endpoint_url.hpp"

#include <array>
#include <utility>

namespace vildra::updater {

namespace {

// Scanning resumes after each inserted text, so a replacement that itself contains `from` is not
// expanded again and the loop ends.
void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

std::string encode_version_for_url(std::string_view version)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(version.size());
    for (char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, DEL, '+' and every non-ASCII byte are escaped; e.g. "1.2.0+build.5"
        // becomes "1.2.0%2Bbuild.5" and a byte 0xC3 becomes "%C3".
        if (byte <= 0x1f || byte == 0x7f || byte == '+' || byte > 0x7f) {
            out += '%';
            // The high nibble, then the low nibble, index the digit table.
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

std::string expand_endpoint(std::string_view endpoint, const EndpointValues& values)
{
    const std::string version = encode_version_for_url(values.current_version);
    // Only the version is encoded; target, arch and bundle_type go in as given. The encoded
    // spellings come first, and both spellings of a placeholder map to the same value.
    const std::array<std::pair<std::string_view, std::string_view>, 8> replacements{{
        {"%7B%7Bcurrent_version%7D%7D", version},
        {"%7B%7Btarget%7D%7D", values.target},
        {"%7B%7Barch%7D%7D", values.arch},
        {"%7B%7Bbundle_type%7D%7D", values.bundle_type},
        {"{{current_version}}", version},
        {"{{target}}", values.target},
        {"{{arch}}", values.arch},
        {"{{bundle_type}}", values.bundle_type},
    }};
    std::string text(endpoint);
    for (const auto& [from, to] : replacements)
        replace_all(text, from, to);
    return text;
}

[[nodiscard]] std::expected<url::Url, UpdaterError> endpoint_url(std::string_view endpoint,
                                                                 const EndpointValues& values)
{
    // The error message quotes the expanded text, not the endpoint as written.
    const std::string expanded = expand_endpoint(endpoint, values);
    auto parsed = url::Url::parse(expanded);
    if (!parsed)
        return updater_error(UpdaterErrorCode::InvalidEndpointUrl,
                             "invalid endpoint URL " + expanded + ": " + parsed.error().detail);
    return std::move(*parsed);
}

}  // namespace vildra::updater
