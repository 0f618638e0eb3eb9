// Runs every entry of the web-platform-tests URL data (urltestdata.json, toascii.json) through the parser.
#include "platform/base/url/url.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using vildra::url::Url;

// Entries this parser knowingly fails, each with the reason. An entry listed here that passes
// fails the test, so the list cannot go stale.
struct Exclusion {
    // An entry is matched by its data file and its exact input, as read after the surrogate
    // replacement below.
    std::string_view file;
    std::string_view input;
    std::string_view reason;
};

// An entry that passes while listed here is reported by record(), so each listing must still fail
// for the reason given.
constexpr Exclusion kExclusions[] = {
    {"urltestdata.json", "non-special:opaque  ?hi",
     "the snapshot expects the spaces dropped; the parser encodes the space before \"?\" as %20 "
     "(\"non-special:opaque %20?hi\"), which later versions of the data expect"},
    {"urltestdata.json", "non-special:opaque  #hi",
     "the snapshot expects the spaces dropped; the parser encodes the space before \"#\" as %20 "
     "(\"non-special:opaque %20#hi\"), which later versions of the data expect"},
    {"toascii.json", "1.\u064A",
     "ICU 72 reports UIDNA_ERROR_BIDI: the domain holds a right-to-left label, so CheckBidi applies "
     "RFC 5893's rule 1 to every label, and the label \"1\" starts with a European digit (Bidi class "
     "EN, not L, R or AL); UTS #46 says the same. The entry is one of the four CheckBidi entries "
     "found in no other version of the file, and \"\u064A.1\" (failure) shows the rule applied"},
};

// A linear scan that returns the first listing with the same file and input bytes, or nullptr when
// none matches.
const Exclusion* find_exclusion(std::string_view file, std::string_view input)
{
    for (const Exclusion& exclusion : kExclusions) {
        if (exclusion.file == file && exclusion.input == input)
            return &exclusion;
    }
    return nullptr;
}

// VILDRA_WPT_DIR is used only when it is set and non-empty; otherwise the fixed folder is used.
std::filesystem::path data_folder()
{
    const char* configured = std::getenv("VILDRA_WPT_DIR");
    return configured != nullptr && *configured != '\0' ? std::filesystem::path(configured)
                                                        : std::filesystem::path("/work/shared/testdata/wpt");
}

// Only the exact value "true" counts; values such as "1" or "TRUE" do not.
bool running_in_ci()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

// Shows control bytes and non-ASCII as escapes, so a failing entry can be told apart from its
// neighbours in the log.
std::string printable(std::string_view text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte >= 0x7F || ch == '"' || ch == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out.push_back(ch);
        }
    }
    return out + "\"";
}

bool is_hex(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

// nlohmann's reader refuses a "\uD800" escape without its pair; a JavaScript harness would hand
// the parser U+FFFD there, so lone surrogate escapes become "\uFFFD".
std::string replace_lone_surrogate_escapes(const std::string& text)
{
    auto escape_at = [&](std::size_t i) -> long {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
            return -1;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
            if (!is_hex(text[k]))
                return -1;
        }
        return std::stol(text.substr(i + 2, 4), nullptr, 16);
    };
    std::string out;
    out.reserve(text.size());
    // Advances one plain byte or one whole escape at a time. A backslash in the last byte is
    // copied as a plain byte.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i++]);
            continue;
        }
        const long unit = escape_at(i);
        // A high surrogate directly followed by a low one is a valid pair and is copied whole, all
        // 12 bytes. Otherwise only the 6 bytes of the high escape are replaced, and scanning
        // resumes right after them.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = escape_at(i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.append(text, i, 12);
                i += 12;
            } else {
                out.append("\\uFFFD");
                i += 6;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out.append("\\uFFFD");
            i += 6;
        } else {
            // Copying both bytes of every other escape stops an escaped backslash followed by
            // "uD800" from being read as a surrogate. The second backslash is consumed together
            // with the first.
            out.append(text, i, 2);  // any other escape, "\\" included, stays whole
            i += 2;
        }
    }
    return out;
}

// Loads one data file; false (with the reason) when the folder is absent or the file unreadable.
bool load(const std::string& name, nlohmann::json& data, std::string& why)
{
    const std::filesystem::path folder = data_folder();
    // The folder check is separate so the caller can tell absent data, which may be skipped, from
    // a file that is present but unreadable.
    if (!std::filesystem::is_directory(folder)) {
        why = "the web-platform-tests data folder " + folder.string() + " is absent (set VILDRA_WPT_DIR)";
        return false;
    }
    std::ifstream file(folder / name, std::ios::binary);
    if (!file) {
        why = "cannot read " + (folder / name).string();
        return false;
    }
    std::stringstream content;
    content << file.rdbuf();
    // With exceptions turned off, malformed JSON yields a discarded value instead of throwing.
    // That value is caught by the check below.
    data = nlohmann::json::parse(replace_lone_surrogate_escapes(content.str()), nullptr, false);
    if (data.is_discarded() || !data.is_array()) {
        why = (folder / name).string() + " is not a JSON array";
        return false;
    }
    return true;
}

// Declares `data` in the calling test and fills it. When loading fails, the test fails in CI or
// when the folder exists, and is skipped only when the folder is absent outside CI. FAIL() and
// GTEST_SKIP() return from the enclosing function, so the macro belongs directly in a test body.
#define LOAD_OR_SKIP(name, data)                                                                                       \
    nlohmann::json data;                                                                                               \
    {                                                                                                                  \
        std::string why;                                                                                               \
        if (!load(name, data, why)) {                                                                                  \
            if (running_in_ci() || std::filesystem::is_directory(data_folder()))                                       \
                FAIL() << why;                                                                                         \
            GTEST_SKIP() << why;                                                                                       \
        }                                                                                                              \
    }

// passed also counts listed entries that unexpectedly pass, and each of those adds its own
// failure. Unexpected failures are total − passed − excluded.
struct Tally {
    int total = 0;
    int passed = 0;
    int excluded = 0;

    void report(std::string_view file) const
    {
        std::cout << file << ": " << passed << "/" << total << " entries pass, " << excluded
                  << " excluded as known failures, " << (total - passed - excluded) << " unexpected failures"
                  << std::endl;
    }
};

// Compares one expected member with the parsed value; returns the mismatch text, or "".
std::string compare(const nlohmann::json& entry, const char* member, const std::string& actual)
{
    // A member the entry omits is not checked. Every mismatch text ends in "; ", so several can be
    // joined into one line.
    if (!entry.contains(member))
        return {};
    const std::string expected = entry[member].get<std::string>();
    if (expected == actual)
        return {};
    return std::string(member) + ": expected " + printable(expected) + ", got " + printable(actual) + "; ";
}

// Records the outcome of one entry against the exclusion list.
void record(Tally& tally, std::string_view file, std::string_view input, const std::string& where,
            const std::string& mismatch)
{
    // There are four outcomes: a pass, a listed pass (flagged so the list can be pruned), a listed
    // failure (only counted), and an unlisted failure (reported).
    ++tally.total;
    const Exclusion* exclusion = find_exclusion(file, input);
    if (mismatch.empty()) {
        ++tally.passed;
        if (exclusion != nullptr)
            ADD_FAILURE() << where << " passes but is on the exclusion list; remove it";
    } else if (exclusion != nullptr) {
        ++tally.excluded;
    } else {
        ADD_FAILURE() << where << ": " << mismatch;
    }
}

TEST(UrlConformance, UrlTestData)
{
    LOAD_OR_SKIP("urltestdata.json", data);
    Tally tally;
    for (const nlohmann::json& entry : data) {
        // The data files interleave plain strings as comments between the entry objects.
        if (entry.is_string())
            continue;  // a comment
        const std::string input = entry.at("input").get<std::string>();
        // A base that is present but null means no base, the same as an absent one.
        const bool has_base = entry.contains("base") && !entry["base"].is_null();
        const std::string where =
            "input " + printable(input) + (has_base ? " base " + printable(entry["base"].get<std::string>()) : "");

        std::expected<Url, vildra::url::UrlError> parsed;
        if (has_base)
            parsed = Url::parse(input, std::string_view(entry["base"].get<std::string>()));
        else
            parsed = Url::parse(input);

        std::string mismatch;
        // When the entry expects failure, any successful parse is a mismatch. Entries without the
        // member default to expecting success.
        if (entry.value("failure", false)) {
            if (parsed)
                mismatch = "expected failure, got " + printable(parsed->href());
        } else if (!parsed) {
            mismatch = "expected " + printable(entry.at("href").get<std::string>()) + ", got failure (" +
                       parsed.error().detail + ")";
        } else {
            const Url& url = *parsed;
            // All member comparisons are joined, so one failure shows every member that differs
            // rather than only the first.
            mismatch = compare(entry, "href", url.href()) + compare(entry, "protocol", url.protocol()) +
                       compare(entry, "username", url.username()) + compare(entry, "password", url.password()) +
                       compare(entry, "host", url.host()) + compare(entry, "hostname", url.hostname()) +
                       compare(entry, "port", url.port()) + compare(entry, "pathname", url.pathname()) +
                       compare(entry, "search", url.search()) + compare(entry, "hash", url.hash()) +
                       compare(entry, "origin", url.origin());
        }
        record(tally, "urltestdata.json", input, where, mismatch);
    }
    tally.report("urltestdata.json");
    EXPECT_GT(tally.total, 0) << "no entries in urltestdata.json";
}

TEST(UrlConformance, ToAsciiData)
{
    LOAD_OR_SKIP("toascii.json", data);
    Tally tally;
    for (const nlohmann::json& entry : data) {
        if (entry.is_string())
            continue;
        const std::string input = entry.at("input").get<std::string>();
        const std::string where = "toascii input " + printable(input);
        const auto parsed = Url::parse("https://" + input + "/x");
        std::string mismatch;
        // A null output means the host must be refused, which makes the whole URL fail.
        if (entry.at("output").is_null()) {
            if (parsed)
                mismatch = "expected failure, got host " + printable(parsed->host());
        } else if (!parsed) {
            mismatch = "expected host " + printable(entry["output"].get<std::string>()) + ", got failure";
        } else {
            const std::string output = entry["output"].get<std::string>();
            // Builds an entry-shaped object from the expected host so the same compare() can
            // report mismatches.
            nlohmann::json expected = {
                {"host", output}, {"hostname", output}, {"pathname", "/x"}, {"href", "https://" + output + "/x"}};
            mismatch = compare(expected, "host", parsed->host()) + compare(expected, "hostname", parsed->hostname()) +
                       compare(expected, "pathname", parsed->pathname()) + compare(expected, "href", parsed->href());
        }
        record(tally, "toascii.json", input, where, mismatch);
    }
    tally.report("toascii.json");
    EXPECT_GT(tally.total, 0) << "no entries in toascii.json";
}

TEST(UrlConformance, LoneSurrogateEscapesBecomeReplacementCharacters)
{
    // Covers four cases: a lone high surrogate mid-string, a lone low surrogate, a valid pair, and
    // an escaped backslash followed by the text "uD800".
    const auto data = nlohmann::json::parse(
        replace_lone_surrogate_escapes(R"(["a\uD800b", "\uDC00", "\uD83D\uDE00", "\\uD800"])"), nullptr, false);
    ASSERT_FALSE(data.is_discarded());
    // The lone escape now parses as U+FFFD, encoded as the three UTF-8 bytes EF BF BD, between the
    // unchanged "a" and "b".
    EXPECT_EQ(data[0].get<std::string>(), "a\xEF\xBF\xBD"
                                          "b");
    EXPECT_EQ(data[1].get<std::string>(), "\xEF\xBF\xBD");
    // The pair survives the rewrite and decodes to one four-byte UTF-8 character.
    EXPECT_EQ(data[2].get<std::string>(), "\xF0\x9F\x98\x80");
    // The escaped backslash leaves the text literal, with no surrogate read from it.
    EXPECT_EQ(data[3].get<std::string>(), "\\uD800");
}

}  // namespace
