// Percent-encoding and -decoding of URL text, with the encode sets the URL parser uses per part.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vildra::url {

// Each set holds the bytes it encodes; every byte above 0x7E (so every byte of a non-ASCII code
// point's UTF-8 form) is in all of them.
enum class PercentEncodeSet : std::uint8_t {
    C0Control,       // C0 controls and above U+007E
    Fragment,        // C0 control + space " < > `
    Query,           // C0 control + space " # < >
    SpecialQuery,    // query + '
    Path,            // query + ? ^ ` { }
    Userinfo,        // path + / : ; = @ [ \ ] |
    Component,       // userinfo + $ % & + ,
    FormUrlencoded,  // component + ! ' ( ) ~
};

bool is_in_percent_encode_set(unsigned char byte, PercentEncodeSet set) noexcept;

// Appends `utf8` to `out`, each byte in `set` written as "%" and two upper-case hexadecimal
// digits. `utf8` is expected to be well-formed UTF-8 (the URL parser repairs its input first).
void append_percent_encoded(std::string& out, std::string_view utf8, PercentEncodeSet set);
std::string percent_encode(std::string_view utf8, PercentEncodeSet set);

// Bytes of `text` with each "%" followed by two hexadecimal digits replaced by that byte; any other
// "%" stays as it is. The result may be ill-formed UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace vildra::url
