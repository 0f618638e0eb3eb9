// The error value of the URL opener's operations: what went wrong, and the system's text for it.
#pragma once

#include <string>

namespace vildra::opener {

enum class OpenErrorCode {
    LaunchFailed,        // the handler or application could not be started for the address
    UnknownApplication,  // no installed application answers to the name asked for
    PathNotResolved,     // the path to show has no canonical form (absent, unreadable, too long)
    NotRepresentable,    // the canonical path cannot be written as a file address
};

struct OpenError {
    OpenErrorCode code = OpenErrorCode::LaunchFailed;
    std::string message;  // a readable description, the system's or GIO's text included
};

}  // namespace vildra::opener
