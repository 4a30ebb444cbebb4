# The page pipeline's cases (the base pipeline's and the edition's modes) run
# again on a model derived from the real Pask controller: its device hooks
# scripted, its image hooks real. Same sources as KRDevCtlImagePipelineTest and
# KRDevCtlImageModesTest; their test names carry the prefix "PaskModel.".
add_library(krdevctl_pask_test_model STATIC support/KRDevCtlPaskTestModel.cpp)
target_include_directories(krdevctl_pask_test_model PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(krdevctl_pask_test_model PUBLIC krdevctl_scripted)

foreach(_kr_pipeline_test KRDevCtlImagePipelineTest KRDevCtlImageModesTest)
  set(_kr_name ${_kr_pipeline_test}PaskModel)
  add_executable(${_kr_name} ${_kr_pipeline_test}.cpp support/KRDevCtlPipelinePaskModel.cpp)
  target_include_directories(${_kr_name} PRIVATE ${PROJECT_SOURCE_DIR}/KRDeviceCtl)
  target_link_libraries(${_kr_name} PRIVATE kr_test_main_qt krdevctl_pipeline_fixture krdevctl_pask_test_model
    GTest::gtest GTest::gmock)
  gtest_discover_tests(${_kr_name}
    TEST_PREFIX "PaskModel."
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KR_STAGE_DIR=${KR_STAGE_DIR}")
endforeach()
