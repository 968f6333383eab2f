// Paths as the updater builds them: GBK byte strings joined with '\'. The one walker that knows a trail
// byte of a double-byte character may be '\' and is then no separator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The parts between '\' and '/' separators.
std::vector<std::string_view> PathParts(std::string_view path);

// The folder part of a path up to and including its last backslash, ending in a backslash.
std::string FolderOf(std::string_view path);

// The part after the last '\' or ':'.
std::string_view FileNamePart(std::string_view path);

// True when a list entry stays inside the folder it is joined to: not absolute, no drive, no UNC path, no
// ".." part.
bool IsContainedEntry(std::string_view entry);

}  // namespace updater
