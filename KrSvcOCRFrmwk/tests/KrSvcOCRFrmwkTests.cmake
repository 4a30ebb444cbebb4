# Tests of the OCR framework over scripted stand-in engine libraries.
#
# The stand-ins share their script through kr_test_ocr_script, which the tests
# link directly. Each scenario folder below ocr-scenarios/ holds a
# libReadEngine.so and, where the scenario needs one, a libInkSpot.so; a test
# points KR_OCR_ENGINE_DIR at its folder.
add_library(kr_test_ocr_script SHARED tests/KrTestOCRScript.cpp)
target_include_directories(kr_test_ocr_script PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(kr_test_ocr_script PUBLIC kr_ocr_records)
set_target_properties(kr_test_ocr_script PROPERTIES CXX_VISIBILITY_PRESET hidden)

# The freeing tests open these two directly: one with every entry point, one without FreeEngine.
add_library(kr_test_ocr_engine SHARED tests/KrTestOCREngine.cpp)
add_library(kr_test_ocr_engine_nofree SHARED tests/KrTestOCREngine.cpp)
target_compile_definitions(kr_test_ocr_engine_nofree PRIVATE KR_TEST_ENGINE_WITHOUT_FREE=1)
foreach(t kr_test_ocr_engine kr_test_ocr_engine_nofree)
  target_link_libraries(${t} PRIVATE kr_test_ocr_script)
  set_target_properties(${t} PROPERTIES CXX_VISIBILITY_PRESET hidden)
endforeach()
kr_add_gtest(KrSvcOCRFreeLibraryTest SOURCES tests/KrSvcOCRFreeLibraryTest.cpp LIBS KrSvcOCRFrmwk ${CMAKE_DL_LIBS})
target_compile_definitions(KrSvcOCRFreeLibraryTest PRIVATE
  KR_TEST_ENGINE="$<TARGET_FILE:kr_test_ocr_engine>"
  KR_TEST_ENGINE_NOFREE="$<TARGET_FILE:kr_test_ocr_engine_nofree>")
add_dependencies(KrSvcOCRFreeLibraryTest kr_test_ocr_engine kr_test_ocr_engine_nofree)

set(KR_OCR_SCENARIO_DIR "${CMAKE_CURRENT_BINARY_DIR}/ocr-scenarios")
set(kr_ocr_standins "")
# kr_ocr_standin(<scenario> ReadEngine|InkSpot [omitted entry points...])
macro(kr_ocr_standin scenario kind)
  string(REPLACE "-" "_" _t "kr_test_ocr_${scenario}_${kind}")
  if("${kind}" STREQUAL "ReadEngine")
    add_library(${_t} SHARED tests/KrTestOCREngine.cpp)
  else()
    add_library(${_t} SHARED tests/KrTestInkSpot.cpp)
  endif()
  set_target_properties(${_t} PROPERTIES OUTPUT_NAME ${kind} CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY "${KR_OCR_SCENARIO_DIR}/${scenario}")
  foreach(_omit ${ARGN})
    target_compile_definitions(${_t} PRIVATE KR_OMIT_${_omit}=1)
  endforeach()
  target_link_libraries(${_t} PRIVATE kr_test_ocr_script)
  list(APPEND kr_ocr_standins ${_t})
endmacro()

kr_ocr_standin(full ReadEngine)
kr_ocr_standin(full InkSpot)
# No optional entry points and no marker library.
kr_ocr_standin(bare ReadEngine OPTIONAL)
foreach(fn LoadLibrary getEngineIDInUse InitEngine SetLangAndEngine OCRDoSearchablePDF)
  kr_ocr_standin(no-${fn} ReadEngine ${fn})
endforeach()
foreach(fn qormkocr_OCRInit qormkocr_OCREnd qormkocr_MarkerOCR2 qormkocr_FreeResultData)
  kr_ocr_standin(no-${fn} ReadEngine)
  kr_ocr_standin(no-${fn} InkSpot ${fn})
endforeach()

kr_add_gtest(KrSvcOCRFrmwkTest
  SOURCES tests/KrSvcOCRStateTest.cpp tests/KrSvcOCRMarkerTest.cpp tests/KrSvcOCRArchiveTest.cpp
    tests/KrSvcOCRTestSupport.cpp
  LIBS KrSvcOCRFrmwk kr_test_ocr_script kr_archive ${CMAKE_DL_LIBS})
target_compile_definitions(KrSvcOCRFrmwkTest PRIVATE KR_OCR_SCENARIO_DIR="${KR_OCR_SCENARIO_DIR}")
add_dependencies(KrSvcOCRFrmwkTest ${kr_ocr_standins})
