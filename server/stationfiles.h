// The files and devices that a client names in its requests. The protocol module reads firmware and
// personality files only inside the folders its settings give for them, and opens a serial device for a
// client on another host only when its settings allow that device: a request can neither read any file the
// module's user may read nor seize any terminal of that user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server {

// Where `name` lies in `folder`, as a path relative to it ("" for the folder itself): a relative name as it
// is, an absolute one below the folder (as given or as the system resolves it) without the folder's part,
// both compared with their "//" and "/./" taken as "/". None for an absolute name elsewhere; ".." and links
// are left to OpenInFolder.
std::optional<std::string> InFolder(const std::string &folder, const std::string &name);

// Opens a regular file `relative` below the open folder `folderFd` for reading: the path may not leave the
// folder, neither by ".." nor by a symbolic link (`linksInside`: links that stay inside are followed; else
// none is, and no ".." is taken at all). -1 with errno EXDEV for a path that leaves the folder, else with
// the error of the open (ENOENT for something that is no regular file).
int OpenBelow(int folderFd, const std::string &relative, bool linksInside = true);

// Opens the file `name` in `folder` as InFolder and OpenBelow take it. Kernels without openat2 take links
// inside the folder as leaving it.
int OpenInFolder(const std::string &folder, const std::string &name);

// Reads a file that OpenInFolder takes, of at most `maxBytes`: 1 read, 0 missing (or too large), -1 refused
// because it would leave the folder.
int ReadInFolder(const std::string &folder, const std::string &name, size_t maxBytes, std::string *text);

// True when a serial device named by a client on another host is one that the patterns allow: a pattern
// matches the whole path of the device as the system resolves it (no link, no "..": a link in a folder that
// a pattern allows, made by whoever may write there, reaches no device that the patterns do not name), "*"
// and "?" within one part of the path, "[...]" a set. `resolved` gets that path, to be opened in place of
// the name (a link changed after the check leads nowhere else); empty, with errno, when the name cannot be
// resolved (nothing there).
bool SerialDeviceAllowed(const std::vector<std::string> &patterns, const std::string &device,
                         std::string *resolved = nullptr);

} // namespace server
