// USB product identifiers of the maker's models as the logging core needs
// them (log device name and dump file prefix). These are settings of the
// device families, kept here in one place.
#pragma once

#include <cstdint>

constexpr uint16_t kKRProductIdTavoM = 0x1524;
constexpr uint16_t kKRProductIdTavoM2 = 0x1525;
constexpr uint16_t kKRProductIdNorla = 0x1530;
constexpr uint16_t kKRProductIdKiber = 0x1540;
constexpr uint16_t kKRProductIdNorlai = 0x1531;
constexpr uint16_t kKRProductIdLenk = 0x1550;
