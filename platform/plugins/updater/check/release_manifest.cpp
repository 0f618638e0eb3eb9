// Manifest reading, from the strict JSON reader on, with the texts the updater reports for each way a
// manifest can be wrong.
#include "platform/plugins/updater/check/release_manifest.hpp"

#include "platform/base/json/json_pointer.hpp"
#include "platform/base/json/parse_strict.hpp"
#include "platform/base/url/url.hpp"

namespace vildra::updater {

using vildra::json::member_pointer;

namespace {

using json = nlohmann::json;

// Every shape or value error of the manifest itself is reported with the InvalidManifest code.
std::unexpected<UpdaterError> manifest_error(std::string detail)
{
    return updater_error(UpdaterErrorCode::InvalidManifest, std::move(detail));
}

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }
std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

// Names the JSON kind for error texts; every type not listed, including the integer, unsigned and
// floating kinds, reads as "number".
std::string kind_of(const json& value)
{
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "boolean";
    case json::value_t::string:
        return "string";
    case json::value_t::array:
        return "array";
    case json::value_t::object:
        return "object";
    default:
        return "number";
    }
}

// E.g. a version given as 5 reads "invalid type for `version`: number, expected a semantic version
// text".
std::string invalid_type(std::string_view member, const json& value, std::string_view expected)
{
    return "invalid type for `" + std::string(member) + "`: " + kind_of(value) + ", expected " + std::string(expected);
}

// The text under `name` in `object`, when present.
[[nodiscard]] std::expected<std::optional<std::string>, UpdaterError> optional_text(const json& object,
                                                                                    std::string_view name)
{
    // Absent gives an empty optional, not an error; null counts as present and not a string, so it
    // fails as "invalid type for `notes`: null, expected a string".
    auto it = object.find(name);
    if (it == object.end())
        return std::nullopt;
    if (!it->is_string())
        return manifest_error(invalid_type(name, *it, "a string"));
    return it->get<std::string>();
}

[[nodiscard]] std::expected<std::optional<std::string>, UpdaterError> optional_url(const json& object,
                                                                                   std::string_view name)
{
    auto text = optional_text(object, name);
    // Errors and absent members pass straight through.
    if (!text || !*text)
        return text;
    // The parsed URL only validates; the original text is what is kept.
    if (auto parsed = url::Url::parse(**text); !parsed)
        return manifest_error("invalid value for `" + std::string(name) + "`: " + parsed.error().detail);
    return text;
}

[[nodiscard]] std::expected<PackageLocation, UpdaterError> read_platform_entry(const json& entry,
                                                                               const std::string& pointer,
                                                                               const std::set<std::string>& duplicates)
{
    if (!entry.is_object())
        return manifest_error(invalid_type("platforms", entry, "an object with `url` and `signature`"));
    // The JSON value holds only the last of a repeated key, so a repeat is found only through the
    // collected pointers.
    for (std::string_view name : {"url", "signature"}) {
        if (duplicates.contains(member_pointer(pointer, name)))
            return manifest_error(duplicate_field(name));
    }
    auto address = optional_url(entry, "url");
    if (!address)
        return std::unexpected(address.error());
    auto signature = optional_text(entry, "signature");
    if (!signature)
        return std::unexpected(signature.error());
    // Type and URL errors of both members are reported before either is reported missing, url
    // ahead of signature.
    if (!*address)
        return manifest_error(missing_field("url"));
    if (!*signature)
        return manifest_error(missing_field("signature"));
    return PackageLocation{std::move(**address), std::move(**signature)};
}

}  // namespace

[[nodiscard]] std::expected<JsonWithDuplicates, JsonTextError> read_json_with_duplicates(std::string_view text)
{
    // The strict reader collects repeated keys instead of refusing them.
    JsonWithDuplicates out;
    auto value = vildra::json::parse_strict(text, vildra::json::StrictJsonOptions{.repeated_keys = &out.duplicates});
    if (!value)
        return std::unexpected(JsonTextError{value.error().detail});
    out.value = std::move(*value);
    return out;
}

[[nodiscard]] std::expected<ReleaseManifest, UpdaterError> read_release_manifest(const JsonWithDuplicates& document)
{
    const json& object = document.value;
    if (!object.is_object())
        return manifest_error("invalid type: " + kind_of(object) + ", expected a release manifest object");

    // "name" stands for "version", so naming both is naming one field twice.
    if (document.duplicates.contains("/version") || document.duplicates.contains("/name") ||
        (object.contains("version") && object.contains("name")))
        return manifest_error(duplicate_field("version"));
    // Only these five and version/name are checked for repeats; a repeat of any other top-level
    // member passes.
    for (std::string_view name : {"notes", "pub_date", "platforms", "url", "signature"}) {
        if (document.duplicates.contains(member_pointer("", name)))
            return manifest_error(duplicate_field(name));
    }

    ReleaseManifest manifest;
    // The whole object is kept, members this reader ignores included.
    manifest.raw = object;

    auto version_it = object.find("version");
    // "name" is consulted only when "version" is absent; both present was already refused above.
    if (version_it == object.end())
        version_it = object.find("name");
    if (version_it == object.end())
        return manifest_error(missing_field("version"));
    if (!version_it->is_string())
        return manifest_error(invalid_type("version", *version_it, "a semantic version text"));
    // The version parser's own message becomes the manifest error text.
    auto version = semver::parse_manifest_version(version_it->get_ref<const std::string&>());
    if (!version)
        return manifest_error(version.error().message());
    manifest.version = std::move(*version);

    auto notes = optional_text(object, "notes");
    if (!notes)
        return std::unexpected(notes.error());
    manifest.notes = std::move(*notes);

    auto pub_date = optional_text(object, "pub_date");
    if (!pub_date)
        return std::unexpected(pub_date.error());
    // pub_date keeps both the text as written and its parsed value; both stay empty when the
    // member is absent.
    if (*pub_date) {
        auto parsed = parse_rfc3339(**pub_date);
        if (!parsed)
            return manifest_error("invalid value for `pub_date`: " + parsed.error().reason);
        manifest.pub_date = *parsed;
        manifest.pub_date_text = std::move(*pub_date);
    }

    // The top-level url and signature are read and checked even when platforms are present, so a
    // malformed top-level url fails the whole manifest although it would not be used.
    auto address = optional_url(object, "url");
    if (!address)
        return std::unexpected(address.error());
    auto signature = optional_text(object, "signature");
    if (!signature)
        return std::unexpected(signature.error());

    if (auto platforms = object.find("platforms"); platforms != object.end()) {
        if (!platforms->is_object())
            return manifest_error(invalid_type("platforms", *platforms, "an object"));
        std::map<std::string, PackageLocation> entries;
        // Entries are visited in key order; the first bad entry stops the read.
        for (const auto& [key, entry] : platforms->items()) {
            auto package = read_platform_entry(entry, member_pointer("/platforms", key), document.duplicates);
            if (!package)
                return std::unexpected(package.error());
            // Keys come from one JSON object, so emplace never meets an existing key.
            entries.emplace(key, std::move(*package));
        }
        manifest.platforms = std::move(entries);
        // With platforms, the top-level package stays empty, and a missing top-level url or
        // signature is no error.
        return manifest;
    }

    if (!*address)
        return manifest_error("the `url` field was not set on the updater response");
    if (!*signature)
        return manifest_error("the `signature` field was not set on the updater response");
    manifest.package = PackageLocation{std::move(**address), std::move(**signature)};
    return manifest;
}

// E.g. target "linux", arch "x86_64", kind "appimage" gives {"linux-x86_64-appimage",
// "linux-x86_64"}: the more specific key is tried first.
std::vector<std::string> platform_keys(std::string_view target, std::string_view arch, std::string_view installer_kind)
{
    std::string short_key = std::string(target) + "-" + std::string(arch);
    return {short_key + "-" + std::string(installer_kind), short_key};
}

[[nodiscard]] std::expected<PackageLocation, UpdaterError> choose_package(const ReleaseManifest& manifest,
                                                                          const std::vector<std::string>& keys)
{
    if (!manifest.platforms) {
        // A manifest from read_release_manifest always has a package when it has no platforms;
        // this covers one built otherwise.
        if (!manifest.package)
            return manifest_error("the `url` field was not set on the updater response");
        return *manifest.package;
    }
    // The first key found wins even if a later key is also present.
    for (const auto& key : keys) {
        if (auto found = manifest.platforms->find(key); found != manifest.platforms->end())
            return found->second;
    }
    // The tried keys are listed in order, e.g. ["linux-x86_64-appimage", "linux-x86_64"]; with no
    // keys the list is "[]".
    std::string list = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0)
            list += ", ";
        list += "\"" + keys[i] + "\"";
    }
    list += "]";
    return updater_error(UpdaterErrorCode::MissingPlatform,
                         "None of the fallback platforms `" + list + "` were found in the response `platforms` object");
}

}  // namespace vildra::updater
