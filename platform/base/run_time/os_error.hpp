// The text by which a system error number is shown in error descriptions.
#pragma once

#include <string>

namespace vildra::run_time {

// The system's description of `error` followed by its number, for example
// "Resource temporarily unavailable (os error 11)". Safe to call from any thread.
std::string os_error_description(int error);

}  // namespace vildra::run_time
