target_link_libraries(krprobe PRIVATE KrSvcImgFrmwk)

# krprobe img process and prestage on feeder scans rendered by the test.
if(KR_BUILD_TESTS)
  if(NOT TARGET kr_img_fixtures)
    include(${CMAKE_SOURCE_DIR}/outside/KrSvcImgFrmwk/tests/fixtures/fixtures.cmake)
  endif()
  kr_add_gtest(KrProbeImgFaceTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeImgFaceTest.cpp LIBS kr_img_fixtures)
  target_compile_definitions(KrProbeImgFaceTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeImgFaceTest krprobe)
endif()
