// Build-time tool: resolves the application's capability through the permission manifests into the C++
// constants of the permission catalogue and the command permission table.
//
// Usage: access_table_generator --capability capability.json --manifest m1.json [--manifest m2.json ...]
//                               --site-domain DOMAIN --output generated.cpp
//                               [--expect-manifests N] [--expect-permissions N] [--expect-keys N]
//                               [--expect-grants N] [--expect-plugin-scope PLUGIN=N]
//
// A manifest file holds:
//   "key"        the manifest's key in the catalogue ("core:window", "opener", "__app-acl__", ...)
//   "rules"      optional, ["allow", "deny"] by default: which of the two permissions each command gets
//   "commands"   command names; each gives "allow-" / "deny-" + the name with '_' turned into '-'
//   "default"    optional: the default set's members, in their order
//   "exceptions" optional: permissions outside that rule, written out whole
// The capability names its origins ("local", "remote" patterns where "${SITE_DOMAIN}" stands for the
// domain), its window and web-view label patterns, and its permissions: "<manifest>:<permission>", or a
// bare permission of the application's own manifest "__app-acl__".
//
// Every fault, and any --expect-* count the resolution does not give, stops the build with a message.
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
using Failure = std::string;

// Manifest key that a capability permission without any ':' resolves into; commands granted from
// this manifest become command keys as they stand, with no plugin prefix.
constexpr std::string_view kAppManifestKey = "__app-acl__";
// Stripped from a manifest key to give its plugin name: "core:window" gives "window", while
// "opener" stays "opener".
constexpr std::string_view kCorePrefix = "core:";
// A default-set member ending in this names another manifest's whole default set:
// "core:window:default" stands for the default set of "core:window".
constexpr std::string_view kDefaultSetSuffix = ":default";

// Command-line options. Each expect_* left empty means that count is not checked.
// expect_plugin_scopes maps a plugin name to the number of allow scope values it must end with.
struct Arguments {
    std::string capability_path;
    std::vector<std::string> manifest_paths;
    std::string site_domain;
    std::string output_path;
    std::optional<std::size_t> expect_manifests;
    std::optional<std::size_t> expect_permissions;
    std::optional<std::size_t> expect_keys;
    std::optional<std::size_t> expect_grants;
    std::map<std::string, std::size_t> expect_plugin_scopes;
};

// One permission of a manifest. allow and deny hold raw command names, which are turned into
// command keys only during resolution. An absent scope list differs from an empty one: the
// generated row carries a flag for each, and only a present list creates a plugin scope entry.
struct Permission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    std::optional<std::vector<Json>> scope_allow;
    std::optional<std::vector<Json>> scope_deny;
};

// default_set is empty when the file has no "default" key, and granting "default" then fails. Its
// members are checked only when some reference actually reaches them.
struct Manifest {
    std::string key;
    std::optional<std::vector<std::string>> default_set;
    std::vector<Permission> permissions;  // in the order they are built
};

// One origin of the capability with the window and web-view labels it applies to; the local grant
// carries an empty remote_pattern.
struct Grant {
    bool local = false;
    std::string remote_pattern;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
};

// The capability file's lists; the remote patterns hold the site domain already put in place of
// its placeholder.
struct Capability {
    bool local = false;
    std::vector<std::string> remote;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::vector<std::string> permissions;
};

struct ScopeLists {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

// The outcome of every grant: the sets keep command keys sorted and each only once, and
// plugin_scopes is keyed by plugin name with the scope values in the order granted.
struct Resolved {
    std::set<std::string> allowed;
    std::set<std::string> denied;
    std::map<std::string, ScopeLists> plugin_scopes;
    std::vector<Grant> grants;
};

// Accepts only plain decimal digits, with no sign, space or empty text. "12" goes 0*10+1 = 1, then
// 1*10+2 = 12, while "-3" or "" fails with a message naming the option.
[[nodiscard]] std::expected<std::size_t, Failure> parse_count(std::string_view option, std::string_view text)
{
    std::size_t value = 0;
    if (text.empty())
        return std::unexpected("option " + std::string(option) + " needs a number");
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::unexpected("option " + std::string(option) + " needs a number, not " + std::string(text));
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

[[nodiscard]] std::expected<Arguments, Failure> read_arguments(int argc, char** argv)
{
    Arguments args;
    // Options come in name/value pairs, so i steps by two. A repeated --manifest adds a path, a
    // repeated --expect-plugin-scope for one plugin keeps the last count, and any other repeated
    // option keeps its last value.
    for (int i = 1; i < argc; i += 2) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc)
            return std::unexpected("option " + std::string(name) + " needs a value");
        const std::string value = argv[i + 1];
        // Parses the value into the given expected count and hands back the failure, if any, so
        // each branch below stays one line.
        auto count = [&](std::optional<std::size_t>& into) -> std::optional<Failure> {
            auto parsed = parse_count(name, value);
            if (!parsed)
                return parsed.error();
            into = *parsed;
            return std::nullopt;
        };
        std::optional<Failure> failure;
        if (name == "--capability") {
            args.capability_path = value;
        } else if (name == "--manifest") {
            args.manifest_paths.push_back(value);
        } else if (name == "--site-domain") {
            args.site_domain = value;
        } else if (name == "--output") {
            args.output_path = value;
        } else if (name == "--expect-manifests") {
            failure = count(args.expect_manifests);
        } else if (name == "--expect-permissions") {
            failure = count(args.expect_permissions);
        } else if (name == "--expect-keys") {
            failure = count(args.expect_keys);
        } else if (name == "--expect-grants") {
            failure = count(args.expect_grants);
        } else if (name == "--expect-plugin-scope") {
            // Split at the first '=': "fs=3" expects three allow values for plugin "fs", so a
            // plugin name cannot hold '='.
            const auto equals = value.find('=');
            if (equals == std::string::npos)
                return std::unexpected("option --expect-plugin-scope needs PLUGIN=N");
            auto parsed = parse_count(name, std::string_view(value).substr(equals + 1));
            if (!parsed)
                return std::unexpected(parsed.error());
            args.expect_plugin_scopes[value.substr(0, equals)] = *parsed;
        } else {
            return std::unexpected("unknown option " + std::string(name));
        }
        if (failure)
            return std::unexpected(*failure);
    }
    // Only these four are required; the --expect-* checks stay optional.
    if (args.capability_path.empty() || args.manifest_paths.empty() || args.site_domain.empty() ||
        args.output_path.empty())
        return std::unexpected(Failure("--capability, --manifest, --site-domain and --output are needed"));
    return args;
}

// Reads and parses one file without exceptions; a parse error yields a discarded value, reported
// with the path.
[[nodiscard]] std::expected<Json, Failure> read_json(const std::string& path)
{
    auto text = vildra::tools::read_source_file(path);
    if (!text)
        return std::unexpected(text.error());
    Json root = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded())
        return std::unexpected(path + ": not valid JSON");
    return root;
}

// Accepts an object whose keys all appear in required or optional and that holds every required
// one. Unknown keys are reported before missing ones, each with its dotted place below `where`.
std::optional<Failure> check_keys(const Json& object, const std::string& where,
                                  std::initializer_list<std::string_view> required,
                                  std::initializer_list<std::string_view> optional)
{
    if (!object.is_object())
        return where + " must be an object";
    for (const auto& item : object.items()) {
        const bool known = std::find(required.begin(), required.end(), item.key()) != required.end() ||
                           std::find(optional.begin(), optional.end(), item.key()) != optional.end();
        if (!known)
            return "unknown key " + where + "." + item.key();
    }
    for (std::string_view key : required) {
        if (!object.contains(key))
            return "missing key " + where + "." + std::string(key);
    }
    return std::nullopt;
}

// A non-array, or any element that is not a string, fails the whole list with the same message; an
// empty array gives an empty list.
[[nodiscard]] std::expected<std::vector<std::string>, Failure> texts(const Json& value, const std::string& where)
{
    if (!value.is_array())
        return std::unexpected(where + " must be an array of texts");
    std::vector<std::string> result;
    for (const Json& element : value) {
        if (!element.is_string())
            return std::unexpected(where + " must be an array of texts");
        result.push_back(element.get<std::string>());
    }
    return result;
}

// A command name of lower-case words joined by '_'.
bool is_command_name(std::string_view name)
{
    // Rejects a leading, trailing or doubled '_' and anything but a-z and '_'. "set_title" passes;
    // "_x", "a__b", "Close" and "set-title" do not. Since no accepted name holds '-', two
    // different names never map to the same permission suffix.
    if (name.empty() || name.front() == '_' || name.back() == '_' || name.find("__") != std::string_view::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// "set_title" gives "set-title", the part that follows "allow-" or "deny-".
std::string permission_suffix(std::string_view command)
{
    std::string suffix(command);
    std::replace(suffix.begin(), suffix.end(), '_', '-');
    return suffix;
}

[[nodiscard]] std::expected<Manifest, Failure> read_manifest(const std::string& path)
{
    auto root = read_json(path);
    if (!root)
        return std::unexpected(root.error());
    if (auto failure = check_keys(*root, path, {"key", "commands"}, {"rules", "default", "exceptions"}))
        return std::unexpected(*failure);
    if (!root->at("key").is_string())
        return std::unexpected(path + ": key must be a text");

    Manifest manifest;
    manifest.key = root->at("key").get<std::string>();

    // Without "rules" each command gets both permissions. A given list picks which ones, in its
    // own order. Naming a rule twice makes duplicate identifiers, which the check further down
    // rejects.
    std::vector<std::string> rules{"allow", "deny"};
    if (root->contains("rules")) {
        auto given = texts(root->at("rules"), path + ".rules");
        if (!given)
            return std::unexpected(given.error());
        for (const auto& rule : *given) {
            if (rule != "allow" && rule != "deny")
                return std::unexpected(path + ": a rule is \"allow\" or \"deny\", not \"" + rule + "\"");
        }
        rules = *given;
    }
    auto commands = texts(root->at("commands"), path + ".commands");
    if (!commands)
        return std::unexpected(commands.error());
    for (const auto& command : *commands) {
        if (!is_command_name(command))
            return std::unexpected(path + ": \"" + command + "\" is not a command name of lower-case words and '_'");
    }
    // All "allow-" permissions, then all "deny-" ones, each half sorted: the order the map iterates in.
    for (const auto& rule : rules) {
        // A copy of the commands, sorted by suffix and rebuilt for each rule.
        std::vector<std::string> sorted;
        for (const auto& command : *commands)
            sorted.push_back(command);
        std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
            return permission_suffix(a) < permission_suffix(b);
        });
        for (const auto& command : sorted) {
            Permission permission;
            // For rule "allow" and command "set_title" this gives "allow-set-title", with
            // "set_title" in its allow list and an empty deny list.
            permission.identifier = rule + "-" + permission_suffix(command);
            (rule == "allow" ? permission.allow : permission.deny).push_back(command);
            manifest.permissions.push_back(std::move(permission));
        }
    }
    // Exceptions follow the generated permissions, in file order and unsorted. Each needs
    // identifier, allow and deny, even when a list is empty.
    if (root->contains("exceptions")) {
        const Json& exceptions = root->at("exceptions");
        if (!exceptions.is_array())
            return std::unexpected(path + ": exceptions must be an array");
        for (const Json& entry : exceptions) {
            const std::string where = path + ".exceptions";
            if (auto failure = check_keys(entry, where, {"identifier", "allow", "deny"}, {"scope_allow", "scope_deny"}))
                return std::unexpected(*failure);
            if (!entry.at("identifier").is_string())
                return std::unexpected(where + ": identifier must be a text");
            Permission permission;
            permission.identifier = entry.at("identifier").get<std::string>();
            auto allow = texts(entry.at("allow"), where + ".allow");
            auto deny = texts(entry.at("deny"), where + ".deny");
            if (!allow || !deny)
                return std::unexpected(!allow ? allow.error() : deny.error());
            permission.allow = *allow;
            permission.deny = *deny;
            // Scope lists are kept as raw JSON values; a present but empty array still counts as
            // present.
            for (const char* list : {"scope_allow", "scope_deny"}) {
                if (!entry.contains(list))
                    continue;
                if (!entry.at(list).is_array())
                    return std::unexpected(where + "." + list + " must be an array");
                std::vector<Json> values(entry.at(list).begin(), entry.at(list).end());
                (std::string_view(list) == "scope_allow" ? permission.scope_allow : permission.scope_deny) = values;
            }
            manifest.permissions.push_back(std::move(permission));
        }
    }
    // Identifiers must be unique within the manifest, across generated permissions and exceptions
    // alike: an exception named "allow-close" next to a command "close" fails here.
    std::set<std::string> seen;
    for (const auto& permission : manifest.permissions) {
        if (!seen.insert(permission.identifier).second)
            return std::unexpected(path + ": permission " + permission.identifier + " is given twice");
    }
    // Default members are stored unchecked; they are looked up only when a capability grants this
    // manifest's default set.
    if (root->contains("default")) {
        auto members = texts(root->at("default"), path + ".default");
        if (!members)
            return std::unexpected(members.error());
        manifest.default_set = *members;
    }
    return manifest;
}

std::string replace_domain(std::string text, const std::string& domain)
{
    constexpr std::string_view kPlaceholder = "${SITE_DOMAIN}";
    for (auto at = text.find(kPlaceholder); at != std::string::npos; at = text.find(kPlaceholder, at + domain.size()))
        text.replace(at, kPlaceholder.size(), domain);
    return text;
}

// The capability needs exactly these six keys, with no optional ones. "identifier" must be present
// but is not read further, and local must be a boolean.
[[nodiscard]] std::expected<Capability, Failure> read_capability(const std::string& path, const std::string& domain)
{
    auto root = read_json(path);
    if (!root)
        return std::unexpected(root.error());
    if (auto failure =
            check_keys(*root, path, {"identifier", "local", "remote", "windows", "webviews", "permissions"}, {}))
        return std::unexpected(*failure);
    if (!root->at("local").is_boolean())
        return std::unexpected(path + ": local must be true or false");
    Capability capability;
    capability.local = root->at("local").get<bool>();
    // Each of the four lists must be an array of strings and is stored through its member pointer.
    for (auto [name, into] :
         {std::pair{"remote", &capability.remote}, std::pair{"windows", &capability.windows},
          std::pair{"webviews", &capability.webviews}, std::pair{"permissions", &capability.permissions}}) {
        auto list = texts(root->at(name), path + "." + name);
        if (!list)
            return std::unexpected(list.error());
        *into = *list;
    }
    // Only remote patterns get the domain put in; window, web-view and permission entries stay as
    // written.
    for (auto& pattern : capability.remote)
        pattern = replace_domain(pattern, domain);
    return capability;
}

// Linear search by identifier; identifiers are unique within a manifest, so the first match is the
// only one.
const Permission* find_permission(const Manifest& manifest, std::string_view identifier)
{
    for (const auto& permission : manifest.permissions) {
        if (permission.identifier == identifier)
            return &permission;
    }
    return nullptr;
}

// Turns capability permission references into command keys and plugin scopes, collecting them in
// one Resolved that take hands out at the end.
class Resolver {
public:
    explicit Resolver(const std::map<std::string, Manifest>& manifests) : m_manifests(manifests) { }

    // Resolves "<manifest>:<permission>" (the manifest key may itself hold ':'), or a bare permission of
    // the application's own manifest.
    std::optional<Failure> grant(const std::string& reference)
    {
        // Splits at the last ':' so that a manifest key holding ':' keeps it.
        // "core:window:allow-close" gives key "core:window" and permission "allow-close".
        // "allow-foo", with no ':', is looked up in the application's manifest.
        const auto colon = reference.rfind(':');
        if (colon == std::string::npos)
            return grant_in(std::string(kAppManifestKey), reference, 0);
        return grant_in(reference.substr(0, colon), reference.substr(colon + 1), 0);
    }

    // Moves the result out. Call it once, after every grant, since the resolver's own copy is left
    // moved-from.
    Resolved take() { return std::move(m_resolved); }

private:
    // depth counts nested steps through default sets; every call made for a default-set member
    // adds one.
    std::optional<Failure> grant_in(const std::string& key, const std::string& identifier, int depth)
    {
        // Bounds the recursion, so default sets naming each other fail with a message instead of
        // recursing without end. Any chain more than nine levels deep fails the same way.
        if (depth > 8)
            return "default sets refer to each other in a loop at " + key;
        const auto manifest = m_manifests.find(key);
        if (manifest == m_manifests.end())
            return "the capability refers to the manifest \"" + key + "\", which does not exist";
        // The identifier "default" always means the manifest's default set, never a permission of
        // that name.
        if (identifier == "default") {
            if (!manifest->second.default_set)
                return "the manifest \"" + key + "\" has no default set";
            for (const auto& member : *manifest->second.default_set) {
                std::optional<Failure> failure;
                // A member like "core:window:default" loses its suffix and grants the default set
                // of "core:window". Any other member is looked up as a permission of this same
                // manifest.
                if (member.ends_with(kDefaultSetSuffix))
                    failure =
                        grant_in(member.substr(0, member.size() - kDefaultSetSuffix.size()), "default", depth + 1);
                else
                    failure = grant_in(key, member, depth + 1);
                // The first failing member stops the whole set.
                if (failure)
                    return failure;
            }
            return std::nullopt;
        }
        const Permission* permission = find_permission(manifest->second, identifier);
        if (permission == nullptr)
            return "the manifest \"" + key + "\" has no permission \"" + identifier + "\"";
        // Plugin name for command keys and scopes: "core:window" gives "window"; other keys, the
        // application's included, stay whole.
        const std::string plugin = key.starts_with(kCorePrefix) ? key.substr(kCorePrefix.size()) : key;
        // Application commands keep their bare name; a plugin command "close" of "core:window"
        // becomes "plugin:window|close".
        auto command_key = [&](const std::string& command) {
            return key == kAppManifestKey ? command : "plugin:" + plugin + "|" + command;
        };
        // The sets merge commands granted by several references; a command both allowed and denied
        // stays in both sets.
        for (const auto& command : permission->allow)
            m_resolved.allowed.insert(command_key(command));
        for (const auto& command : permission->deny)
            m_resolved.denied.insert(command_key(command));
        // Scopes are accepted only on permissions that carry no commands; they apply to the plugin
        // as a whole.
        if (permission->scope_allow || permission->scope_deny) {
            if (!permission->allow.empty() || !permission->deny.empty())
                return "the permission " + key + ":" + identifier +
                       " carries scopes for its commands; command scopes are not supported";
            // Created on first use. Values are appended without merging, so a scope permission
            // reached twice adds its values twice, which the --expect-plugin-scope count sees.
            auto& lists = m_resolved.plugin_scopes[plugin];
            if (permission->scope_allow)
                lists.allow.insert(lists.allow.end(), permission->scope_allow->begin(), permission->scope_allow->end());
            if (permission->scope_deny)
                lists.deny.insert(lists.deny.end(), permission->scope_deny->begin(), permission->scope_deny->end());
        }
        return std::nullopt;
    }

    // Points at the caller's map, which must outlive the resolver.
    const std::map<std::string, Manifest>& m_manifests;
    Resolved m_resolved;
};

// Collects every text once into one array, so that each list is a span of consecutive elements.
class TextPool {
public:
    // Each non-empty list is appended as a new run and described as a pointer and a length. After
    // {"a","b"} gives "{kTexts + 0, 2}", a following {"c"} gives "{kTexts + 2, 1}". An empty list
    // gives "{}" and leaves the pool alone.
    std::string span(const std::vector<std::string>& list)
    {
        if (list.empty())
            return "{}";
        const std::size_t start = m_texts.size();
        m_texts.insert(m_texts.end(), list.begin(), list.end());
        return "{kTexts + " + std::to_string(start) + ", " + std::to_string(list.size()) + "}";
    }
    // Writes only the texts collected so far, so it must be called after the last span.
    std::string definition() const
    {
        std::string out = "constexpr std::string_view kTexts[] = {\n";
        for (const auto& text : m_texts)
            out += "    " + cpp_string_literal(text) + ",\n";
        // An array of unknown bound cannot be empty in C++, so an unused empty string keeps the
        // definition valid.
        if (m_texts.empty())
            out += "    \"\",\n";
        return out + "};\n";
    }

private:
    std::vector<std::string> m_texts;
};

// Serializes each scope value to compact JSON text, so the generated file carries scopes as
// strings.
std::vector<std::string> dump_all(const std::vector<Json>& values)
{
    std::vector<std::string> out;
    for (const auto& value : values)
        out.push_back(value.dump());
    return out;
}

// Writes the text pool, then the permission, manifest, grant, command-key and plugin-scope tables,
// then kAccessConstants spanning them. The body is built first so that every pooled text is known
// before the pool is written above it.
std::string generate_source(const std::vector<Manifest>& manifests, const Resolved& resolved, bool check_app_commands)
{
    TextPool pool;
    std::ostringstream body;

    body << "constexpr PermissionConstant kPermissions[] = {\n";
    // Start index and count of each manifest's rows in kPermissions, recorded in the same order
    // the rows are written.
    std::vector<std::pair<std::size_t, std::size_t>> permission_ranges;
    std::size_t permission_count = 0;
    for (const auto& manifest : manifests) {
        permission_ranges.emplace_back(permission_count, manifest.permissions.size());
        for (const auto& permission : manifest.permissions) {
            // Row layout: identifier, then the allow and deny command spans. Then, for allow and
            // deny scopes, a presence flag and the dumped values; the flag keeps an absent list
            // apart from an empty one.
            body << "    {" << cpp_string_literal(permission.identifier) << ", " << pool.span(permission.allow) << ", "
                 << pool.span(permission.deny) << ", " << (permission.scope_allow ? "true" : "false") << ", "
                 << pool.span(permission.scope_allow ? dump_all(*permission.scope_allow) : std::vector<std::string>{})
                 << ", " << (permission.scope_deny ? "true" : "false") << ", "
                 << pool.span(permission.scope_deny ? dump_all(*permission.scope_deny) : std::vector<std::string>{})
                 << "},\n";
            ++permission_count;
        }
    }
    // Placeholder row for an otherwise empty array. Manifests reach kPermissions only through
    // their counted spans, so this row is never read.
    if (permission_count == 0)
        body << "    {},\n";
    body << "};\n\n";

    body << "constexpr ManifestConstant kManifests[] = {\n";
    for (std::size_t i = 0; i < manifests.size(); ++i) {
        const auto& manifest = manifests[i];
        const auto [start, count] = permission_ranges[i];
        body << "    {" << cpp_string_literal(manifest.key) << ", " << (manifest.default_set ? "true" : "false") << ", "
             << pool.span(manifest.default_set.value_or(std::vector<std::string>{})) << ", ";
        // A manifest with no permissions gets an empty span rather than a pointer into the table.
        if (count == 0)
            body << "{}";
        else
            body << "{kPermissions + " << start << ", " << count << "}";
        body << "},\n";
    }
    body << "};\n\n";

    body << "constexpr GrantConstant kGrants[] = {\n";
    for (const auto& grant : resolved.grants) {
        body << "    {" << (grant.local ? "true" : "false") << ", " << cpp_string_literal(grant.remote_pattern) << ", "
             << pool.span(grant.windows) << ", " << pool.span(grant.webviews) << "},\n";
    }
    if (resolved.grants.empty())
        body << "    {},\n";
    body << "};\n\n";

    // Every key of this capability carries the same grants; the constants still give each key its own
    // span, so that the start-up code builds each key's grants afresh.
    const std::string grants =
        resolved.grants.empty() ? "{}" : "{kGrants, " + std::to_string(resolved.grants.size()) + "}";
    // Writes one key table in the std::set's sorted order, each key with the shared grants span,
    // and a placeholder row when the set is empty.
    auto keys = [&](const char* name, const std::set<std::string>& set) {
        body << "constexpr CommandKeyConstant " << name << "[] = {\n";
        for (const auto& key : set)
            body << "    {" << cpp_string_literal(key) << ", " << grants << "},\n";
        if (set.empty())
            body << "    {},\n";
        body << "};\n\n";
    };
    keys("kAllowed", resolved.allowed);
    keys("kDenied", resolved.denied);

    body << "constexpr PluginScopeConstant kPluginScopes[] = {\n";
    // One row per plugin, in name order, with its allow and deny scope values as pooled JSON
    // texts.
    for (const auto& [plugin, lists] : resolved.plugin_scopes)
        body << "    {" << cpp_string_literal(plugin) << ", " << pool.span(dump_all(lists.allow)) << ", "
             << pool.span(dump_all(lists.deny)) << "},\n";
    if (resolved.plugin_scopes.empty())
        body << "    {},\n";
    body << "};\n\n";

    // Gives "{}" for an empty table, so placeholder rows are never counted: three manifests give
    // "{kManifests, 3}".
    auto span_of = [](const char* name, std::size_t size) {
        return size == 0 ? std::string("{}") : "{" + std::string(name) + ", " + std::to_string(size) + "}";
    };

    std::ostringstream out;
    // kTexts comes first because the tables below it point into it.
    out << "// Generated by tools/access_table_generator from the permission manifests and the capability; do not "
           "edit.\n"
        << "#include \"config/access_constants.hpp\"\n\n"
        << "namespace vildra::config {\n\nnamespace {\n\n"
        << pool.definition() << "\n"
        << body.str() << "}  // namespace\n\n"
        << "constinit const AccessConstants kAccessConstants{\n"
        << "    " << span_of("kManifests", manifests.size()) << ",\n"
        << "    " << span_of("kAllowed", resolved.allowed.size()) << ",\n"
        << "    " << span_of("kDenied", resolved.denied.size()) << ",\n"
        << "    " << span_of("kPluginScopes", resolved.plugin_scopes.size()) << ",\n"
        << "    " << (check_app_commands ? "true" : "false") << ",\n"
        << "};\n\n"
        << "}  // namespace vildra::config\n";
    return out.str();
}

// An expectation left out always passes; a given one must match exactly.
std::optional<Failure> check_count(const char* what, std::optional<std::size_t> expected, std::size_t actual)
{
    if (expected && *expected != actual)
        return "the resolution gives " + std::to_string(actual) + " " + what + ", not " + std::to_string(*expected);
    return std::nullopt;
}

// Prints the failure to standard error and returns exit status 1, which stops the build.
int fail(const Failure& failure)
{
    std::fprintf(stderr, "access_table_generator: %s\n", failure.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto args = read_arguments(argc, argv);
    if (!args)
        return fail(args.error());

    // Keyed by manifest key, so manifest order comes from the keys rather than the command line; a
    // second manifest with a key already seen fails.
    std::map<std::string, Manifest> by_key;
    for (const auto& path : args->manifest_paths) {
        auto manifest = read_manifest(path);
        if (!manifest)
            return fail(manifest.error());
        const std::string key = manifest->key;
        if (!by_key.emplace(key, std::move(*manifest)).second)
            return fail("two manifests have the key \"" + key + "\"");
    }
    // Copies of the manifests in key order for the generated tables, plus the total permission
    // count for --expect-permissions.
    std::vector<Manifest> manifests;
    std::size_t permission_count = 0;
    for (const auto& [key, manifest] : by_key) {
        permission_count += manifest.permissions.size();
        manifests.push_back(manifest);
    }

    const auto capability = read_capability(args->capability_path, args->site_domain);
    if (!capability)
        return fail(capability.error());

    Resolver resolver(by_key);
    // References are resolved in capability order; the first failing one stops the tool before
    // anything is written.
    for (const auto& reference : capability->permissions) {
        if (auto failure = resolver.grant(reference))
            return fail(*failure);
    }
    Resolved resolved = resolver.take();
    // One grant per origin: the local one first, then the remote patterns in their order.
    if (capability->local)
        resolved.grants.push_back({true, "", capability->windows, capability->webviews});
    for (const auto& pattern : capability->remote)
        resolved.grants.push_back({false, pattern, capability->windows, capability->webviews});

    // The checks run in this fixed order, and only the first mismatch is reported.
    std::optional<Failure> failure = check_count("manifests", args->expect_manifests, manifests.size());
    if (!failure)
        failure = check_count("permissions", args->expect_permissions, permission_count);
    if (!failure)
        failure = check_count("allowed keys", args->expect_keys, resolved.allowed.size());
    if (!failure)
        failure = check_count("grants per key", args->expect_grants, resolved.grants.size());
    // Only allow values are counted. A plugin with no scopes counts as 0, so expecting 0 for it
    // passes.
    for (const auto& [plugin, expected] : args->expect_plugin_scopes) {
        if (failure)
            break;
        const auto found = resolved.plugin_scopes.find(plugin);
        const std::size_t actual = found == resolved.plugin_scopes.end() ? 0 : found->second.allow.size();
        failure = check_count(("allow values in the scope of " + plugin).c_str(), expected, actual);
    }
    if (failure)
        return fail(*failure);

    // The output is written only after every check has passed. The last argument sets the
    // generated check_app_commands flag, which is always true here.
    if (auto written =
            vildra::tools::write_generated_file(args->output_path, generate_source(manifests, resolved, true)))
        return fail(*written);
    return 0;
}
