# checkIfTrawlkitRunning. "Trawlkit" is a fixed name that every test playing the
# log collector shares, so these tests hold the resource lock
# kr_process_name_Trawlkit (kr_add_gtest takes no test properties, hence the
# spelled-out registration).
add_executable(KRMainControllerLaunchTrawlkitTest ${CMAKE_CURRENT_LIST_DIR}/KRMainControllerLaunchTrawlkitTest.cpp)
target_include_directories(KRMainControllerLaunchTrawlkitTest PRIVATE ${CMAKE_SOURCE_DIR}/platform/process/tests)
target_link_libraries(KRMainControllerLaunchTrawlkitTest PRIVATE kr_test_main kr_main_controller kr_process
  GTest::gtest GTest::gmock)
add_dependencies(KRMainControllerLaunchTrawlkitTest kr_outside_standin)
gtest_discover_tests(KRMainControllerLaunchTrawlkitTest
  DISCOVERY_TIMEOUT 120
  PROPERTIES ENVIRONMENT "KR_STAGE_DIR=${KR_STAGE_DIR}" RESOURCE_LOCK kr_process_name_Trawlkit)
