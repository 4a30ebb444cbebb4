// Test seams of the combiners (tests only; the programs never call these):
// the free space they read for their folders, and the size a rebuilt file may
// reach, so that the disk-full (38) and file-too-large (36, 48) ends can be
// reached with small files; and the job start of a registered application's
// scan request. Process-wide until reset.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// The free bytes the rebuild sees (std::nullopt: the folder's volume, as measured).
void KRSetCombineFreeSpaceForTesting(std::optional<uint64_t> freeBytes);
// The largest size count a rebuilt file may reach (std::nullopt: 1 GiB).
void KRSetCombineSizeLimitForTesting(std::optional<uint64_t> limit);
// Called with the scan type instead of doScan by doExtAppScan (empty: doScan).
void KRSetExtAppScanStartForTesting(std::function<void(uint32_t scanType, bool isContinue)> start);
