// Conformance of UrlPattern against the web-platform-tests URL pattern data.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/base/url/url.hpp"
#include "platform/base/url_pattern/url_pattern.hpp"

namespace vildra::url_pattern {
namespace {

using nlohmann::json;

// Entries this implementation knowingly fails, keyed by the entry's pattern and inputs as the
// data writes them (compact JSON), each with the reason.
struct Exclusion {
    // Must equal entry_key's output exactly, since exclusions are found by that text.
    std::string_view key;
    // Printed beside the key whenever the excluded entry fails.
    std::string_view reason;
};
// None at present: every entry of the snapshot passes.
const std::vector<Exclusion> kExclusions = {};

// Compact dump() of "pattern" and, when present, "inputs". An entry without inputs gets only the
// "pattern=" part.
std::string entry_key(const json& entry)
{
    std::string key = "pattern=" + entry["pattern"].dump();
    if (entry.contains("inputs"))
        key += " inputs=" + entry["inputs"].dump();
    return key;
}

// JSON escapes of lone UTF-16 surrogates become U+FFFD, as JavaScript strings do when they reach
// an API that takes scalar values; the JSON reader would refuse them.
std::string replace_lone_surrogates(const std::string& text)
{
    // Reads exactly four hex digits starting at "at" and fails if fewer remain or any is not hex.
    // For example, "D83D" gives 0xD83D.
    const auto hex4 = [&](std::size_t at, unsigned& value) {
        if (at + 4 > text.size())
            return false;
        value = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            const char c = text[i];
            value *= 16;
            if (c >= '0' && c <= '9')
                value += static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value += static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value += static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    };
    std::string out;
    out.reserve(text.size());
    // Only backslash escapes inside JSON strings are examined. Everything outside a string is
    // copied unchanged.
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            if (c == '"')
                in_string = true;
            out += c;
            continue;
        }
        // An escaped quote never reaches this check, because the escape branch below consumes the
        // character after each backslash.
        if (c == '"') {
            in_string = false;
            out += c;
            continue;
        }
        // A backslash as the last byte is copied as it stands.
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        unsigned unit = 0;
        if (text[i + 1] == 'u' && hex4(i + 2, unit) && unit >= 0xD800 && unit <= 0xDFFF) {
            unsigned trail = 0;
            const bool paired = unit <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
                                hex4(i + 8, trail) && trail >= 0xDC00 && trail <= 0xDFFF;
            if (paired) {
                // Copies both 6-byte escapes unchanged. The step of 11, plus the loop's increment,
                // moves past all 12 bytes.
                out.append(text, i, 12);
                i += 11;
            } else {
                // A lone lead or a trail without a lead becomes U+FFFD. The step of 5, plus the
                // increment, skips the 6-byte escape.
                out += "\\uFFFD";
                i += 5;
            }
            continue;
        }
        // Other escapes are copied as a pair, so an escaped quote or backslash cannot flip
        // in_string.
        out += c;
        out += text[i + 1];
        ++i;
    }
    return out;
}

// Only keys present in the object are set. An absent key stays nullopt, which is distinct from an
// empty string. "baseURL" fills base_url.
UrlPatternInit init_from(const json& object)
{
    UrlPatternInit init;
    const auto take = [&](const char* key, std::optional<std::string>& slot) {
        if (object.contains(key))
            slot = object[key].get<std::string>();
    };
    take("protocol", init.protocol);
    take("username", init.username);
    take("password", init.password);
    take("hostname", init.hostname);
    take("port", init.port);
    take("pathname", init.pathname);
    take("search", init.search);
    take("hash", init.hash);
    take("baseURL", init.base_url);
    return init;
}

// Anything that is not a string is treated as a dictionary.
UrlPatternInput input_from(const json& value)
{
    if (value.is_string())
        return UrlPatternInput(value.get<std::string>());
    return UrlPatternInput(init_from(value));
}

// For each component, lists the dictionary keys whose presence makes it default to "*" instead of
// inheriting from the base URL. Username and password never inherit, whatever their lists say.
const std::map<std::string, std::vector<std::string>> kEarlierComponents{
    {"protocol", {}},
    {"hostname", {"protocol"}},
    {"port", {"protocol", "hostname"}},
    {"username", {}},
    {"password", {}},
    {"pathname", {"protocol", "hostname", "port"}},
    {"search", {"protocol", "hostname", "port", "pathname"}},
    {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
};

// False when the key is absent or does not list the component.
bool lists(const json& entry, const char* key, const std::string& component)
{
    if (!entry.contains(key))
        return false;
    for (const auto& item : entry[key]) {
        if (item == component)
            return true;
    }
    return false;
}

// The pattern text the data expects for a component it leaves out, derived as the data's own
// test harness does it.
std::string derived_pattern(const json& entry, const std::string& component)
{
    const json& pattern = entry["pattern"];
    std::optional<url::Url> base;
    if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL")) {
        if (auto parsed = url::Url::parse(pattern[0]["baseURL"].get<std::string>()))
            base = *parsed;
    } else if (pattern.size() > 1 && pattern[1].is_string()) {
        if (auto parsed = url::Url::parse(pattern[1].get<std::string>()))
            base = *parsed;
    }
    if (lists(entry, "exactly_empty_components", component))
        return "";
    if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains(component) &&
        !pattern[0][component].get<std::string>().empty())
        return pattern[0][component].get<std::string>();
    if (!pattern.empty() && pattern[0].is_object()) {
        for (const auto& earlier : kEarlierComponents.at(component)) {
            if (pattern[0].contains(earlier))
                return "*";
        }
    }
    if (base && component != "username" && component != "password") {
        if (component == "protocol")
            return base->scheme();
        if (component == "hostname")
            return base->hostname();
        if (component == "port")
            return base->port();
        if (component == "pathname")
            return base->pathname();
        if (component == "search")
            return base->query().value_or("");
        if (component == "hash")
            return base->fragment().value_or("");
    }
    return "*";
}

// Walks the map in name order and writes nullopt as "undefined", so both sides print alike.
std::string describe_groups(const std::map<std::string, std::optional<std::string>>& groups)
{
    std::string text = "{";
    for (const auto& [name, value] : groups)
        text += name + "=" + (value ? "\"" + *value + "\"" : std::string("undefined")) + " ";
    return text + "}";
}

// Runs one entry; returns what went wrong, or nothing when it passes.
std::optional<std::string> run_entry(const json& entry, MatchStrategy strategy)
{
    const json& pattern_args = entry["pattern"];
    const bool expect_error = entry.contains("expected_obj") && entry["expected_obj"] == "error";

    // An empty argument list compiles an empty dictionary.
    UrlPatternInput input = pattern_args.empty() ? UrlPatternInput(UrlPatternInit{}) : input_from(pattern_args[0]);
    std::optional<std::string> base_url;
    UrlPatternOptions options;
    options.strategy = strategy;
    // The accepted shapes are [input, base string, options?], [input, options] and [input, object,
    // object].
    if (pattern_args.size() >= 2) {
        if (pattern_args[1].is_string()) {
            base_url = pattern_args[1].get<std::string>();
            if (pattern_args.size() >= 3 && pattern_args[2].is_object())
                options.ignore_case = pattern_args[2].value("ignoreCase", false);
        } else if (pattern_args.size() == 2) {
            options.ignore_case = pattern_args[1].value("ignoreCase", false);
        } else {
            // Three arguments make the second the base URL; JavaScript turns a dictionary there
            // into the text "[object Object]".
            base_url = "[object Object]";
        }
    }
    // When an error is expected, only the compile result matters; components and matching are not
    // checked.
    auto created = UrlPattern::create(input, base_url, options);
    if (expect_error) {
        if (created)
            return "pattern compiled, error expected";
        return std::nullopt;
    }
    if (!created)
        return "pattern failed: " + created.error().description();
    const UrlPattern& pattern = *created;

    std::ostringstream problems;
    // Each component's pattern is compared with expected_obj when that object names it, otherwise
    // with derived_pattern.
    for (const UrlComponent which : kAllComponents) {
        const std::string name(component_name(which));
        std::string expected;
        if (entry.contains("expected_obj") && entry["expected_obj"].contains(name))
            expected = entry["expected_obj"][name].get<std::string>();
        else
            expected = derived_pattern(entry, name);
        if (pattern.pattern(which) != expected)
            problems << name << " pattern \"" << pattern.pattern(which) << "\", expected \"" << expected << "\"; ";
    }

    // Entries without expected_match check only the component patterns.
    if (!entry.contains("expected_match"))
        return problems.str().empty() ? std::nullopt : std::optional<std::string>(problems.str());

    // Missing or empty inputs match against an empty dictionary.
    const json inputs = entry.value("inputs", json::array());
    UrlPatternInput match_input = inputs.empty() ? UrlPatternInput(UrlPatternInit{}) : input_from(inputs[0]);
    std::optional<std::string> match_base;
    if (inputs.size() > 1)
        match_base = inputs[1].get<std::string>();

    const json& expected_match = entry["expected_match"];
    // Both test() and exec() run so that their answers can be checked against each other and
    // against the data.
    auto tested = pattern.test(match_input, match_base);
    auto executed = pattern.exec(match_input, match_base);
    if (expected_match == "error") {
        if (tested || executed)
            problems << "test/exec gave no error; ";
        return problems.str().empty() ? std::nullopt : std::optional<std::string>(problems.str());
    }
    if (!tested || !executed)
        return problems.str() + "test/exec failed";
    // test() must be true exactly when expected_match is not null.
    if (*tested != !expected_match.is_null())
        problems << "test() gave " << *tested << "; ";
    if (expected_match.is_null()) {
        if (executed->has_value())
            problems << "exec() matched, expected no match; ";
        return problems.str().empty() ? std::nullopt : std::optional<std::string>(problems.str());
    }
    if (!executed->has_value())
        return problems.str() + "exec() gave no match";
    const UrlPatternResult& result = **executed;

    // Uses expected_match's own inputs when given, otherwise the entry's inputs. At least one
    // input is always reported, because an empty list matched an empty dictionary.
    const json expected_inputs = expected_match.contains("inputs") ? expected_match["inputs"] : inputs;
    if (result.inputs.size() != std::max<std::size_t>(expected_inputs.size(), 1)) {
        problems << "exec() inputs size " << result.inputs.size() << "; ";
    } else {
        for (std::size_t i = 0; i < expected_inputs.size(); ++i) {
            // This loop runs only when the sizes agree, so result.inputs[i] stays in range.
            if (!(result.inputs[i] == input_from(expected_inputs[i])))
                problems << "exec() inputs[" << i << "] differs; ";
        }
    }

    for (const UrlComponent which : kAllComponents) {
        const std::string name(component_name(which));
        std::string expected_input;
        std::map<std::string, std::optional<std::string>> expected_groups;
        // A component absent from expected_match is expected to have an empty input. Its groups
        // are {"0": ""}, from the default "*" capturing nothing, unless the entry lists it as
        // exactly empty, in which case there are no groups.
        if (expected_match.contains(name)) {
            expected_input = expected_match[name]["input"].get<std::string>();
            for (const auto& [group, value] : expected_match[name]["groups"].items()) {
                if (value.is_null())
                    expected_groups[group] = std::nullopt;
                else
                    expected_groups[group] = value.get<std::string>();
            }
        } else if (!lists(entry, "exactly_empty_components", name)) {
            expected_groups["0"] = "";
        }
        const UrlPatternComponentResult& got = result.component(which);
        // Copying into a sorted map makes the comparison ignore group order.
        const std::map<std::string, std::optional<std::string>> got_groups(got.groups.begin(), got.groups.end());
        if (got.input != expected_input)
            problems << name << " input \"" << got.input << "\", expected \"" << expected_input << "\"; ";
        if (got_groups != expected_groups)
            problems << name << " groups " << describe_groups(got_groups) << ", expected "
                     << describe_groups(expected_groups) << "; ";
    }
    return problems.str().empty() ? std::nullopt : std::optional<std::string>(problems.str());
}

void run_data(MatchStrategy strategy)
{
    // The data file is read from the folder named by VILDRA_WPT_DIR.
    const char* folder = std::getenv("VILDRA_WPT_DIR");
    const char* ci = std::getenv("CI");
    const bool in_ci = ci && std::string_view(ci) == "true";
    const std::filesystem::path file =
        folder ? std::filesystem::path(folder) / "urlpatterntestdata.json" : std::filesystem::path();
    if (!folder || !std::filesystem::exists(file)) {
        const std::string reason =
            std::string("URL pattern data not found (VILDRA_WPT_DIR=") + (folder ? folder : "unset") + ")";
        // When the file is missing, the run fails when CI is "true" and is skipped otherwise.
        // FAIL() returns from this function, so only one of the two takes effect.
        if (in_ci)
            FAIL() << reason;
        GTEST_SKIP() << reason;
    }
    std::ifstream stream(file, std::ios::binary);
    std::stringstream buffer;
    buffer << stream.rdbuf();
    // Lone surrogates are replaced first because the JSON reader refuses them.
    const json data = json::parse(replace_lone_surrogates(buffer.str()));
    ASSERT_TRUE(data.is_array());

    std::map<std::string, std::string_view> exclusions;
    for (const Exclusion& exclusion : kExclusions) {
        exclusions.emplace(std::string(exclusion.key), exclusion.reason);
    }

    std::size_t total = 0;
    std::size_t passed = 0;
    std::set<std::string> excluded_seen;
    for (const json& entry : data) {
        // Entries without "pattern", or whose first argument is neither a string nor an object,
        // are skipped and not counted.
        if (!entry.is_object() || !entry.contains("pattern"))
            continue;
        const json& pattern = entry["pattern"];
        if (!pattern.empty() && !pattern[0].is_string() && !pattern[0].is_object())
            continue;
        ++total;
        const std::string key = entry_key(entry);
        const auto failure = run_entry(entry, strategy);
        const auto excluded = exclusions.find(key);
        if (!failure) {
            ++passed;
            // An excluded entry that now passes is reported, so the list cannot keep outdated
            // keys.
            EXPECT_EQ(excluded, exclusions.end()) << "excluded entry now passes, drop it from the list: " << key;
            continue;
        }
        if (excluded != exclusions.end()) {
            excluded_seen.insert(key);
            std::cout << "[ excluded ] " << key << " (" << excluded->second << ")\n";
            continue;
        }
        ADD_FAILURE() << key << "\n    " << *failure;
    }
    std::cout << "URL pattern conformance: " << passed << "/" << total << " passed, " << excluded_seen.size()
              << " excluded\n";
    // Guards against an empty or wrongly shaped data file letting the test pass with nothing run.
    EXPECT_GT(total, 0u);
}

// Runs the data with the Fastest strategy; the second test below repeats it with RegexpOnly.
TEST(UrlPatternConformance, WptDataWithFastMatchers) { run_data(MatchStrategy::Fastest); }

// The same entries with every component on the regular-expression engine: the direct matchers
// must never be what makes an entry pass.
TEST(UrlPatternConformance, WptDataWithRegexpOnly) { run_data(MatchStrategy::RegexpOnly); }

}  // namespace
}  // namespace vildra::url_pattern
