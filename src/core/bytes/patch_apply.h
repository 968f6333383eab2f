// Applying a patch (patch_format.h): the file it starts from is read where the patch says, the result is
// written as it is made. Memory stays a few hundred KiB whatever the files' sizes (an executable's patch adds
// its address table and the old file's layout, both bounded: bytes/exe_transform.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/ports.h"
#include "bytes/inflate.h"

namespace updater {

// Writes to target the file that patch makes from source, which must come to exactly targetSize bytes.
// Throws CorruptDataError, before writing past targetSize or reading outside source, when the patch is
// damaged, truncated, made for a source of another size, or does not make exactly targetSize bytes.
void ApplyPatch(RandomAccessReader& source, RandomAccessReader& patch, std::uint64_t targetSize,
                ByteSink& target);

}  // namespace updater
