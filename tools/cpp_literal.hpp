// C++ string literals for any bytes, as the build-time generators write them into generated sources.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vildra::tools {

// Printable ASCII stands as itself; quotes and backslashes are escaped; every other byte (and "?",
// so that no pair of them reads as a trigraph to an older compiler) is a three-digit octal escape,
// which, unlike a hexadecimal one, cannot swallow the character after it.
inline void append_literal_byte(std::string& out, char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
    } else if (byte >= 0x20 && byte < 0x7f && c != '?') {
        out += c;
    } else {
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\%03o", byte);
        out += escape;
    }
}

// One literal on one line.
inline std::string cpp_string_literal(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text)
        append_literal_byte(out, c);
    return out + "\"";
}

// The same bytes as adjacent literals, one source line for each line of the text, so that a generated
// source holding a script stays readable line by line.
inline std::string cpp_string_literal_lines(std::string_view text)
{
    std::string out = "\n    \"";
    for (const char c : text) {
        if (c == '\n')
            out += "\\n\"\n    \"";
        else
            append_literal_byte(out, c);
    }
    return out + "\"";
}

}  // namespace vildra::tools
