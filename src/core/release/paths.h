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

// Why a list entry may not be joined to the program folder or the staging folder, as the end of the sentence
// "The update list names ...": "a file outside the program folder" (absolute, drive, UNC path, stream, ".."
// part), "a device name" (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 in any part, with or without an
// extension), "a name ending in a dot or blank", "a name with a character Windows forbids" (* ? < > | " and
// control bytes), "one of the updater's own files" (what the staging folder holds for the updater itself,
// named from either folder, and anything in the administrators' folder, "." and empty parts left out), "a
// short 8.3 alias" (a part whose name before the extension ends in '~' and digits), "a name ending in one of
// the updater's own suffixes" (the kept, incoming, variant and partial files it puts beside an entry's).
// Empty when the entry may be used.
std::string EntryRefusal(std::string_view entry);

// True when EntryRefusal has nothing against the entry.
bool IsContainedEntry(std::string_view entry);

}  // namespace updater
