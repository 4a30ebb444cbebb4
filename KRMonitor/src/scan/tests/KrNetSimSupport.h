// The simulated scanner's network personality as the scan controller's tests
// use it (header-only): the simulator started with --net at a USB location of
// the fake bus, and the scanner found by a real device finder. The free ports
// and the "get net" fields come from KrTestNetSim.h.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "KRDevCtlYumboWifi.h"
#include "KRScanControllerTestSupport.h"
#include "KRUSBSimSupport.h"
#include "KrSvcPCWIFIFrmwk.h"
#include "KrTestNetSim.h"
#include "KrTestProcess.h"

namespace kr::test {

// Starts `sim` as device `name` at USB location `location` with its network
// personality: searches on `searchPort`, a control port of its own, its
// power-on notice to a port nobody listens on.
inline bool startNetSim(KRUSBSim& sim, const std::string& name, uint32_t location, uint16_t searchPort) {
  return startSimAt(sim, name, location,
                    {"--no-log", "--net", "--net-search-port", std::to_string(searchPort), "--net-port", "0",
                     "--net-notify-port", std::to_string(freeUdpPort())});
}

// The scanner answering on loopback at `searchPort`, as `finder` lists it
// (empty when it does not answer within 10 s; the search destination stays set).
inline KRDevValueMap findNetScanner(KrSvcPCWIFIDeviceFinder& finder, uint16_t searchPort) {
  using namespace std::chrono_literals;
  finder.setSearchDestination("127.0.0.1", searchPort);
  std::vector<KrSvcPCWIFIScannerInfo> list;
  EXPECT_EQ(finder.searchScanner(0, "", 0.2, 10, true), 0);
  const bool heard = waitUntil(
      [&] {
        finder.getSearchScanner(&list);
        return !list.empty();
      },
      10s);
  finder.cancelSearchScanner();
  EXPECT_TRUE(heard) << "the scanner did not answer the search";
  return heard ? KRFoundScannerInfoToMap(list.front()) : KRDevValueMap();
}

}  // namespace kr::test
