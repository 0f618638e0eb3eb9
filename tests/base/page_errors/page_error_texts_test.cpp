// The texts a refused command call is answered with, each against the words the page is promised.
#include "platform/base/page_errors/page_error_texts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vildra::page_errors {
namespace {

// condition labels the row in the trace, built holds the text the builder already produced, and
// expected is the exact text the page must receive.
struct Case {
    const char* condition;
    std::string built;
    const char* expected;
};

// invalid_argument_message wraps a reason as "invalid args `<key>` for command `<command>`:
// <reason>". not_a_string_reason wraps the caller's description of the value as "invalid type:
// <description>, expected a string". In these rows, null, sequence and map appear bare, while
// scalars carry their value in backticks.
TEST(PageErrorTexts, EveryRefusalReadsAsThePageIsPromised)
{
    // Every builder runs while the array is initialized, before the loop, so each built text
    // already exists when its trace is set. Composed rows pass one builder's output as another's
    // reason argument.
    const Case cases[] = {
        {"no grant for a plugin command", not_allowed_message("plugin:window|set_title"),
         "Command plugin:window|set_title not allowed by ACL"},
        {"no grant for the application's command", not_allowed_message("save_download"),
         "Command save_download not allowed by ACL"},
        {"a plugin the application does not have", plugin_not_found_message("window"), "plugin window not found"},
        {"a command nobody knows", command_not_found_message("plugin:app|bundle_type"),
         "Command plugin:app|bundle_type not found"},
        {"a missing key",
         invalid_argument_message("save_download", "name", missing_key_reason("save_download", "name")),
         "invalid args `name` for command `save_download`: command save_download missing required key name"},
        {"null where a string is wanted",
         invalid_argument_message("save_download", "data", not_a_string_reason("null")),
         "invalid args `data` for command `save_download`: invalid type: null, expected a string"},
        {"a boolean where a string is wanted",
         invalid_argument_message("save_download", "name", not_a_string_reason("boolean `true`")),
         "invalid args `name` for command `save_download`: invalid type: boolean `true`, expected a string"},
        {"an integer where a string is wanted",
         invalid_argument_message("save_download", "name", not_a_string_reason("integer `7`")),
         "invalid args `name` for command `save_download`: invalid type: integer `7`, expected a string"},
        {"a float where a string is wanted",
         invalid_argument_message("save_download", "data", not_a_string_reason("floating point `2.5`")),
         "invalid args `data` for command `save_download`: invalid type: floating point `2.5`, expected a string"},
        {"an array where a string is wanted",
         invalid_argument_message("save_download", "name", not_a_string_reason("sequence")),
         "invalid args `name` for command `save_download`: invalid type: sequence, expected a string"},
        {"an object where a string is wanted",
         invalid_argument_message("save_download", "data", not_a_string_reason("map")),
         "invalid args `data` for command `save_download`: invalid type: map, expected a string"},
        {"a bytes body instead of an argument object",
         invalid_argument_message("save_download", "name", bytes_payload_reason("save_download", "name")),
         "invalid args `name` for command `save_download`: command save_download expected a value for key name but the "
         "IPC call used a bytes payload"},
        {"no Origin header", no_origin_message(), "the command call has no Origin header"},
        {"an Origin header that is not text", origin_not_text_message(),
         "the command call's Origin header is not text"},
        {"an Origin header that is not a URL", origin_not_url_message("null"),
         "the command call's Origin header is not a URL: null"},
        {"another method than POST", not_post_message(), "command calls must use the POST method"},
        {"a relayed call without a command", no_command_message(), "the command call names no command"},
        {"a relayed call from an unknown frame", frame_unknown_message(),
         "the frame that sent the command call could not be established"},
        {"a body that is not JSON", body_not_json_message("syntax error at byte 1"),
         "the command call's body is not JSON: syntax error at byte 1"},
        {"bytes that are not base64 text", bytes_not_base64_message(), "the command call's bytes are not base64 text"},
    };
    // The comparison is exact, so any change in wording, punctuation, quoting or backticks fails
    // the row named by its condition.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(c.built, c.expected);
    }
}

}  // namespace
}  // namespace vildra::page_errors
