// The main web view's download callback: where a download the web view makes itself is saved.
#pragma once

#include <string>

#include "platform/app/download_event.hpp"
#include "platform/base/url/url.hpp"
#include "src/main/download_services.hpp"

namespace vildra::desktop {

// The file name a download address gives: the last "/"-separated piece of its path exactly as the
// address writes it (percent escapes stay); DEFAULT_DOWNLOAD_NAME for an address without a
// hierarchical path (data:, blob:) and for an empty last piece.
std::string download_name_from_address(const url::Url& address);

// For a request: sets the destination to the free path in the Downloads folder for the address's name,
// holds that path in `services.in_flight` until the platform drops the request's hold, and returns
// true; returns false, so that the web view cancels the download, when the name and all its numbered
// forms are taken. For an end: shows a successfully saved file whose path is known, and returns true.
bool handle_download_event(const app::DownloadEvent& event, const DownloadServices& services);

}  // namespace vildra::desktop
