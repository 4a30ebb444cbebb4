# The demonstration's checks, its run end to end, and scripts/demo.sh's refusals.
kr_add_gtest(KrDemoChecksTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/KrDemoChecksTest.cpp LIBS kr_demo)
kr_add_gtest(KrDemoRunTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KrDemoRunTest.cpp LIBS kr_test_support kr_test_xdisplay)
add_dependencies(KrDemoRunTest kr-demo kr_manager)
add_test(NAME DemoScript.RefusesBadOptionsAndMissingPackagesBeforeBuilding
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/demo_script_test.sh ${CMAKE_SOURCE_DIR}/scripts)
set_tests_properties(DemoScript.RefusesBadOptionsAndMissingPackagesBeforeBuilding PROPERTIES SKIP_RETURN_CODE 77)
