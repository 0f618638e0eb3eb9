// Build-time tool: turns the configuration file and the build settings into a C++ source file of constants.
//
// Usage: config_generator --config app.json --site-url URL --site-domain DOMAIN --identifier ID
//                         --pubkey BASE64 --output generated.cpp
//
// The generated file defines the declarations of config/build_settings.hpp and config/app_config.hpp.
// Everything is checked here, so that a mistake in the configuration or the settings stops the build
// with a message instead of reaching the binary: unknown or missing keys, wrong types, a site address
// without its final slash, and an update key that is not a minisign public-key file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/cpp_literal.hpp"
#include "tools/generated_file.hpp"
#include "tools/read_source_file.hpp"

namespace {

using Json = nlohmann::json;
using vildra::tools::cpp_string_literal;

// Build settings from the command line, each field filled by exactly one required option.
struct Settings {
    std::string config_path;
    std::string site_url;
    std::string site_domain;
    std::string identifier;
    std::string pubkey;
    std::string output_path;
};

// The configuration values that reach the generated file, each read from a fixed place in the
// JSON.
struct AppConfig {
    std::string product_name;
    std::string version;
    std::string package_name;
    std::string description;
    std::string authors;
    std::vector<std::string> icons;
    std::string endpoint_path;
    std::string install_mode;
};

using Failure = std::string;

// Options map to Settings members through member pointers, and each must appear exactly once. The
// name is checked before the value, so an unknown trailing option is reported as unknown rather
// than as lacking a value.
[[nodiscard]] std::expected<Settings, Failure> read_arguments(int argc, char** argv)
{
    std::map<std::string_view, std::string Settings::*> const options = {
        {"--config", &Settings::config_path},      {"--site-url", &Settings::site_url},
        {"--site-domain", &Settings::site_domain}, {"--identifier", &Settings::identifier},
        {"--pubkey", &Settings::pubkey},           {"--output", &Settings::output_path},
    };
    Settings settings;
    // Holds views into argv, which lives for the whole program.
    std::set<std::string_view> seen;
    for (int i = 1; i < argc; i += 2) {
        const std::string_view name = argv[i];
        auto option = options.find(name);
        if (option == options.end())
            return std::unexpected("unknown option " + std::string(name));
        if (i + 1 >= argc)
            return std::unexpected("option " + std::string(name) + " needs a value");
        if (!seen.insert(name).second)
            return std::unexpected("option " + std::string(name) + " given twice");
        settings.*(option->second) = argv[i + 1];
    }
    // Walks the options in sorted order, so the alphabetically first missing one is reported:
    // "--config" before "--output".
    for (const auto& [name, member] : options) {
        if (!seen.contains(name))
            return std::unexpected("option " + std::string(name) + " is missing");
    }
    return settings;
}

// Reads one JSON object, insisting on exactly the keys it is given.
class ObjectReader {
public:
    // Keeps a reference to the JSON value, which must outlive the reader, and the dotted path used
    // in messages, such as "config.updater".
    ObjectReader(const Json& object, std::string path) : m_object(object), m_path(std::move(path)) { }

    // Every listed key is required and no other key is allowed; unknown keys are reported before
    // missing ones.
    std::optional<Failure> check_keys(std::initializer_list<std::string_view> keys) const
    {
        if (!m_object.is_object())
            return m_path + " must be an object";
        for (const auto& item : m_object.items()) {
            if (std::find(keys.begin(), keys.end(), item.key()) == keys.end())
                return "unknown key " + m_path + "." + item.key();
        }
        for (std::string_view key : keys) {
            if (!m_object.contains(key))
                return "missing key " + m_path + "." + std::string(key);
        }
        return std::nullopt;
    }

    // Uses at(), which throws for a missing key, so check_keys must have passed on this object
    // first.
    [[nodiscard]] std::expected<std::string, Failure> text(std::string_view key) const
    {
        const Json& value = m_object.at(key);
        if (!value.is_string())
            return std::unexpected(m_path + "." + std::string(key) + " must be a text");
        return value.get<std::string>();
    }

    [[nodiscard]] std::expected<std::vector<std::string>, Failure> texts(std::string_view key) const
    {
        const Json& value = m_object.at(key);
        if (!value.is_array())
            return std::unexpected(m_path + "." + std::string(key) + " must be an array of texts");
        std::vector<std::string> result;
        for (const Json& element : value) {
            if (!element.is_string())
                return std::unexpected(m_path + "." + std::string(key) + " must be an array of texts");
            result.push_back(element.get<std::string>());
        }
        return result;
    }

    // A reader for a nested value, with the path extended. It does not check that the value is an
    // object; its own check_keys does that.
    ObjectReader object(std::string_view key) const { return {m_object.at(key), m_path + "." + std::string(key)}; }

private:
    const Json& m_object;
    std::string m_path;
};

// Collects the first failure of a sequence of reads, so the reading code stays a flat list.
class Collector {
public:
    // Keeps only the first failure and returns a default T for a failed read, so later reads can
    // still run and the caller checks failed() once.
    template <typename T>
    T take(std::expected<T, Failure> value)
    {
        if (!value) {
            if (!m_failure)
                m_failure = value.error();
            return T{};
        }
        return std::move(*value);
    }
    void note(std::optional<Failure> failure)
    {
        if (failure && !m_failure)
            m_failure = std::move(failure);
    }
    bool failed() const { return m_failure.has_value(); }
    // Valid only when failed() is true.
    const Failure& failure() const { return *m_failure; }

private:
    std::optional<Failure> m_failure;
};

[[nodiscard]] std::expected<AppConfig, Failure> read_config(const std::string& text)
{
    const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded())
        return std::unexpected(Failure("the configuration is not valid JSON"));

    Collector collect;
    AppConfig config;
    const ObjectReader top(root, "config");
    // Each check_keys is followed by an early return, because the reads after it use at(), which
    // would throw on a missing key.
    collect.note(top.check_keys({"productName", "version", "package", "updater"}));
    if (collect.failed())
        return std::unexpected(collect.failure());
    config.product_name = collect.take(top.text("productName"));
    config.version = collect.take(top.text("version"));

    const ObjectReader package = top.object("package");
    collect.note(package.check_keys({"name", "description", "authors", "icons"}));
    if (collect.failed())
        return std::unexpected(collect.failure());
    config.package_name = collect.take(package.text("name"));
    config.description = collect.take(package.text("description"));
    config.authors = collect.take(package.text("authors"));
    config.icons = collect.take(package.texts("icons"));

    const ObjectReader updater = top.object("updater");
    collect.note(updater.check_keys({"endpointPath", "windows"}));
    if (collect.failed())
        return std::unexpected(collect.failure());
    config.endpoint_path = collect.take(updater.text("endpointPath"));
    const ObjectReader windows = updater.object("windows");
    collect.note(windows.check_keys({"installMode"}));
    if (collect.failed())
        return std::unexpected(collect.failure());
    config.install_mode = collect.take(windows.text("installMode"));

    // Reports the first failed text read, if any.
    if (collect.failed())
        return std::unexpected(collect.failure());
    if (!config.endpoint_path.empty() && config.endpoint_path.front() == '/')
        return std::unexpected(Failure("config.updater.endpointPath must not begin with \"/\": it follows the "
                                       "site address, which ends with one"));
    return config;
}

// Standard base64 with '+' and '/'; the length must be a multiple of four. Each character adds six
// bits, and a byte is taken whenever eight are waiting. Four characters give 24 bits and three
// bytes; two characters and "==" give 12 bits and one byte, with the four leftover bits dropped.
std::optional<std::string> decode_base64(std::string_view text)
{
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    unsigned bits = 0;
    int count = 0;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            // Padding only at the end, at most two.
            if (i + 2 < text.size())
                return std::nullopt;
            ++padding;
            continue;
        }
        if (padding != 0)
            return std::nullopt;
        const auto value = kAlphabet.find(c);
        if (value == std::string_view::npos)
            return std::nullopt;
        // bits keeps growing over a long input. Unsigned shifts simply drop the high bits, and
        // only the low count + 8 bits are ever read.
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    return out;
}

std::optional<Failure> check_settings(const Settings& settings)
{
    // An empty address fails here too.
    if (settings.site_url.empty() || settings.site_url.back() != '/')
        return "the site address \"" + settings.site_url + "\" must end with \"/\"";
    if (settings.site_domain.empty())
        return Failure("the site domain must not be empty");
    if (settings.identifier.empty())
        return Failure("the application identifier must not be empty");

    // A minisign public-key file: a comment line, then the base64 of "Ed", the 8-byte key id and the
    // 32-byte key, each line ended by a line feed.
    const std::string pubkey_hint = "the update public key must be the base64 of a minisign public-key file";
    const auto file = decode_base64(settings.pubkey);
    if (!file)
        return pubkey_hint + " (it is not base64)";
    constexpr std::string_view kComment = "untrusted comment: ";
    const auto first_end = file->find('\n');
    if (!file->starts_with(kComment) || first_end == std::string::npos)
        return pubkey_hint + " (its first line must begin with \"untrusted comment: \")";
    // Everything after the first line feed is the key line.
    const std::string key_line = file->substr(first_end + 1);
    // 56 base64 characters plus the final line feed make 57. 56 characters decode to 42 bytes, the
    // 2 + 8 + 32 of the key.
    if (key_line.size() != 57 || key_line.back() != '\n')
        return pubkey_hint + " (its second line must be 56 characters and end the file)";
    // 56 is a multiple of four and 42 a multiple of three, so the key line carries no padding.
    const auto key = decode_base64(std::string_view(key_line).substr(0, 56));
    if (!key || key->size() != 42 || !key->starts_with("Ed"))
        return pubkey_hint + " (its second line must hold an Ed25519 key)";
    return std::nullopt;
}

// Writes each text as a string_view constant. The icon span points at a named array only when
// there are icons, since a C++ array cannot be declared empty.
std::string generate_source(const Settings& settings, const AppConfig& config)
{
    std::ostringstream out;
    out << "// Generated by tools/config_generator from the configuration file and the build settings; do not "
           "edit.\n"
        << "#include \"config/app_config.hpp\"\n"
        << "#include \"config/build_settings.hpp\"\n\n"
        << "namespace vildra::config {\n\n";
    out << "constinit const std::string_view kSiteUrl{" << cpp_string_literal(settings.site_url) << "};\n"
        << "constinit const std::string_view kSiteDomain{" << cpp_string_literal(settings.site_domain) << "};\n"
        << "constinit const std::string_view kIdentifier{" << cpp_string_literal(settings.identifier) << "};\n"
        << "constinit const std::string_view kUpdaterPubkey{" << cpp_string_literal(settings.pubkey) << "};\n"
        << "constinit const std::string_view kVersion{" << cpp_string_literal(config.version) << "};\n\n";
    out << "constinit const std::string_view kProductName{" << cpp_string_literal(config.product_name) << "};\n"
        << "constinit const std::string_view kProductDescription{" << cpp_string_literal(config.description) << "};\n"
        << "constinit const std::string_view kPackageName{" << cpp_string_literal(config.package_name) << "};\n"
        << "constinit const std::string_view kAuthors{" << cpp_string_literal(config.authors) << "};\n"
        << "constinit const std::string_view kUpdaterEndpointPath{" << cpp_string_literal(config.endpoint_path)
        << "};\n"
        << "constinit const std::string_view kUpdaterWindowsInstallMode{" << cpp_string_literal(config.install_mode)
        << "};\n\n";
    if (config.icons.empty()) {
        out << "constinit const std::span<const std::string_view> kPackageIcons{};\n\n";
    } else {
        out << "namespace {\nconstexpr std::string_view kPackageIconList[] = {\n";
        for (const auto& icon : config.icons)
            out << "    " << cpp_string_literal(icon) << ",\n";
        out << "};\n}  // namespace\n\n"
            << "constinit const std::span<const std::string_view> kPackageIcons{kPackageIconList};\n\n";
    }
    out << "}  // namespace vildra::config\n";
    return out.str();
}

int fail(const Failure& failure)
{
    // Names the tool before the message, so the build log shows which generator stopped.
    std::fprintf(stderr, "config_generator: %s\n", failure.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto settings = read_arguments(argc, argv);
    if (!settings)
        return fail(settings.error());
    // Settings are checked before the configuration is read, so a bad option fails without opening
    // the file.
    if (auto failure = check_settings(*settings))
        return fail(*failure);
    const auto text = vildra::tools::read_source_file(settings->config_path);
    if (!text)
        return fail(text.error());
    const auto config = read_config(*text);
    // Configuration failures are prefixed with the file's path.
    if (!config)
        return fail(settings->config_path + ": " + config.error());
    if (auto failure = vildra::tools::write_generated_file(settings->output_path, generate_source(*settings, *config)))
        return fail(*failure);
    return 0;
}
