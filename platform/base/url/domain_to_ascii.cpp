// Domain to ASCII through ICU's UTS #46 processing, with a lower-casing shortcut for plain ASCII.
#include "platform/base/url/host.hpp"

#include "platform/base/url/forbidden_code_points.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace vildra::url::detail {

namespace {

struct IdnaCloser {
    void operator()(UIDNA* idna) const noexcept { uidna_close(idna); }
};
using IdnaHandle = std::unique_ptr<UIDNA, IdnaCloser>;

IdnaHandle open_uts46(std::uint32_t options)
{
    UErrorCode status = U_ZERO_ERROR;
    IdnaHandle handle(uidna_openUTS46(options, &status));
    if (U_FAILURE(status))
        return nullptr;
    return handle;
}

// Opened once and only read afterwards: ICU's conversion functions are safe to call from any
// thread on a shared UIDNA.
const UIDNA* uts46(bool be_strict)
{
    static const IdnaHandle lenient =
        open_uts46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII);
    static const IdnaHandle strict =
        open_uts46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_USE_STD3_RULES);
    return be_strict ? strict.get() : lenient.get();
}

// ICU always checks hyphen placement and DNS lengths; without strictness these are not errors
// (CheckHyphens and VerifyDnsLength off).
constexpr std::uint32_t kLenientIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                          UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                          UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

char ascii_lower(char ch) noexcept { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch; }

// True when a label of the lower-cased ASCII `domain` starts with "xn--".
bool has_ace_label(std::string_view domain) noexcept
{
    for (std::size_t at = domain.find("xn--"); at != std::string_view::npos; at = domain.find("xn--", at + 1)) {
        if (at == 0 || domain[at - 1] == '.')
            return true;
    }
    return false;
}

[[nodiscard]] std::expected<void, HostErrorCode> check_result(const std::string& out, bool be_strict)
{
    if (out.empty())
        return std::unexpected(HostErrorCode::InvalidDomain);
    if (!be_strict) {
        for (const char ch : out) {
            if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch)))
                return std::unexpected(HostErrorCode::ForbiddenCodePoint);
        }
    }
    return {};
}

}  // namespace

[[nodiscard]] std::expected<void, HostErrorCode> domain_to_ascii_into(std::string_view domain, bool be_strict,
                                                                      std::string& out)
{
    out.clear();
    if (!be_strict) {
        // For ASCII input, UTS #46 without STD3 rules maps nothing but upper case; only labels
        // that claim to be Punycode ("xn--") need ICU's validation. One pass lowers and notes
        // non-ASCII bytes (bit 7) and forbidden domain code points (bit 9).
        out.resize(domain.size());
        char* lowered = out.data();
        const char* source = domain.data();
        const std::size_t size = domain.size();
        unsigned classes = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(source[i]);
            classes |= byte | static_cast<unsigned>(kForbiddenCodePoints[byte]) << 8;
            lowered[i] = ascii_lower(static_cast<char>(byte));
        }
        if ((classes & 0x80) == 0 && !has_ace_label(out)) {
            if (out.empty())
                return std::unexpected(HostErrorCode::InvalidDomain);
            if ((classes & 0x200) != 0)
                return std::unexpected(HostErrorCode::ForbiddenCodePoint);
            return {};
        }
    }

    const UIDNA* idna = uts46(be_strict);
    if (idna == nullptr || domain.size() > INT32_MAX / 4)
        return std::unexpected(HostErrorCode::InvalidDomain);
    out.resize(std::max<std::size_t>(64, domain.size() * 2 + 16));
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                            static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(length));
        info = UIDNA_INFO_INITIALIZER;
        status = U_ZERO_ERROR;
        length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                        static_cast<int32_t>(out.size()), &info, &status);
    }
    if (U_FAILURE(status) || length < 0)
        return std::unexpected(HostErrorCode::InvalidDomain);
    out.resize(static_cast<std::size_t>(length));
    std::uint32_t errors = info.errors;
    if (!be_strict)
        errors &= ~kLenientIgnored;
    if (errors != 0)
        return std::unexpected(HostErrorCode::InvalidDomain);
    return check_result(out, be_strict);
}

}  // namespace vildra::url::detail
