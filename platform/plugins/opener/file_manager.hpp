// Shows a file selected in the desktop's file manager over the session bus, or its folder when none answers.
#pragma once

#include <memory>
#include <string>

namespace vildra::opener {

// Holds this process's own connection to the session bus, made on first use off the calling thread
// and kept for later requests; a connection the bus has closed is replaced by a new one on the next
// request. Nothing here ever waits on the bus: replies are handled in GLib's default main context,
// which the application's main loop runs. Callable from any thread that has no thread-default main
// context of its own (the main thread, the run time's workers).
class FileManager {
public:
    FileManager();
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Asks org.freedesktop.FileManager1 to show `item_uri` selected, and returns at once. When no file
    // manager answers (no bus, no owner of the name, an error reply), `folder_uri` is opened with the
    // default handler instead; what that reports is dropped.
    void show_item(std::string item_uri, std::string folder_uri) const;

private:
    struct Link;
    std::shared_ptr<Link> m_link;
};

}  // namespace vildra::opener
