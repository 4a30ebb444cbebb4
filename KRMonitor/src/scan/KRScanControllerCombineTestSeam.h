// Test seam of the combiner's card-mode rebuild (tests only; the programs
// never call these): the free space it reads for its folder, and the size a
// rebuilt file may reach, so that the disk-full (38) and file-too-large (36)
// ends can be reached with small files. Process-wide until reset.
#pragma once

#include <cstdint>
#include <optional>

// The free bytes the rebuild sees (std::nullopt: the folder's volume, as measured).
void KRSetCombineFreeSpaceForTesting(std::optional<uint64_t> freeBytes);
// The largest size count a rebuilt file may reach (std::nullopt: 1 GiB).
void KRSetCombineSizeLimitForTesting(std::optional<uint64_t> limit);
