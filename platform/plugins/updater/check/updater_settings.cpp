// Reading and checking the "updater" configuration section.
#include "platform/plugins/updater/check/updater_settings.hpp"

#include <nlohmann/json.hpp>

#include "platform/base/url/url.hpp"

namespace vildra::updater {

namespace {

// Every refusal carries InvalidSettings, and its text is kSettingsUnreadable followed by the
// reason.
std::unexpected<UpdaterError> refuse(std::string_view reason)
{
    return updater_error(UpdaterErrorCode::InvalidSettings, std::string(kSettingsUnreadable) + std::string(reason));
}

std::string invalid_type(std::string_view member, std::string_view expected)
{
    return "invalid type of `" + std::string(member) + "`, expected " + std::string(expected);
}

}  // namespace

[[nodiscard]] std::expected<UpdaterSettings, UpdaterError> read_updater_settings(const nlohmann::json* section)
{
    UpdaterSettings settings;
    // A missing section and a JSON null both give the defaults and skip the pubkey requirement, so
    // the result has no endpoints and an empty key.
    if (section == nullptr || section->is_null())
        return settings;
    if (!section->is_object())
        return refuse("invalid type, expected an object");

    // If endpoints is absent, the list stays empty. One non-string element refuses the whole
    // section rather than being skipped.
    if (auto it = section->find("endpoints"); it != section->end()) {
        if (!it->is_array())
            return refuse(invalid_type("endpoints", "an array of URL texts"));
        for (const auto& endpoint : *it) {
            if (!endpoint.is_string())
                return refuse(invalid_type("endpoints", "an array of URL texts"));
            settings.endpoints.push_back(endpoint.get<std::string>());
        }
    }
    // Once the section is an object, pubkey is required; every other member may be absent.
    if (auto it = section->find("pubkey"); it != section->end()) {
        if (!it->is_string())
            return refuse(invalid_type("pubkey", "a string"));
        settings.pubkey = it->get<std::string>();
    } else {
        return refuse("missing field `pubkey`");
    }
    // Only installMode is read inside windows; other members there are ignored, but windows itself
    // must be an object.
    if (auto it = section->find("windows"); it != section->end()) {
        if (!it->is_object())
            return refuse(invalid_type("windows", "an object"));
        if (auto mode = it->find("installMode"); mode != it->end()) {
            if (!mode->is_string())
                return refuse(invalid_type("installMode", "a string"));
            settings.windows_install_mode = mode->get<std::string>();
        }
    }
    // Both flags are read the same way; the pointers write straight into settings, and a
    // non-boolean value refuses the section under its own name.
    for (auto [name, flag] : {std::pair{"allowInsecureTransport", &settings.allow_insecure_transport},
                              std::pair{"acceptInvalidCertificates", &settings.accept_invalid_certificates}}) {
        if (auto it = section->find(name); it != section->end()) {
            if (!it->is_boolean())
                return refuse(invalid_type(name, "a boolean"));
            *flag = it->get<bool>();
        }
    }

    for (const auto& endpoint : settings.endpoints) {
        auto parsed = url::Url::parse(endpoint);
        if (!parsed)
            return refuse("invalid URL in `endpoints`: " + endpoint + ": " + parsed.error().detail);
        if (parsed->scheme() != "https" && !settings.allow_insecure_transport)
            return refuse(kInsecureEndpoint);
    }
    return settings;
}

}  // namespace vildra::updater
