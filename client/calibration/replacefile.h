#pragma once

#include <string>

namespace TarnKel {

// Gives `path` the new `content` so that it holds either all of the old or
// all of the new, whatever happens on the way (a full disk, a crash, a power
// loss): the content goes to a temporary file in the same folder, is flushed
// to the disk and then renamed over the old file, which keeps its permissions;
// a symbolic link keeps pointing at the file. Throws xml_error "Can't open
// file : <path>" when no file can be created there, or "Can't write file :
// <path> (<reason>)"; the old file is then untouched and nothing is left
// behind. Devices and pipes are written in place.
void replaceFile(const std::string& path, const std::string& content);

} // namespace TarnKel
