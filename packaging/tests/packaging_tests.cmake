# The install rules: a DESTDIR install of this build, the installed manager
# run where it lies (with the searchable-PDF job of the manager's end-to-end
# tests, pointed at the installed tree), and the refused installs.
kr_add_gtest(KrInstallTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KrInstallTest.cpp LIBS kr_test_support kr_messages)
target_compile_definitions(KrInstallTest PRIVATE
  KR_TEST_CMAKE="${CMAKE_COMMAND}"
  KR_TEST_BUNDLE_ID="${KR_MANAGER_BUNDLE_ID}"
  KR_TEST_CREATOR="${KR_MANAGER_CREATOR}"
  KR_TEST_USB_VENDOR_ID="${KR_USB_VENDOR_ID}"
  KR_TEST_SEARCHABLE_TEST="$<TARGET_FILE:KRManagerSearchableTest>")
add_dependencies(KrInstallTest kr_manager KorrivanMavlorinEdition krprobe KRManagerSearchableTest kr_ocr_controller
  kr_ocr_client ReadEngine InkSpot kr_gamma_tables kr_device_profiles kr_manager_pictures)
# A release build (static libraries) stages a tree that refers to nothing in
# its build folder; this build's own libraries may be shared (KR_SHARED_LIBS).
add_test(NAME KrReleaseTree.LinksNothingFromTheBuildFolder
         COMMAND ${CMAKE_COMMAND} -DKR_SOURCE_DIR=${CMAKE_SOURCE_DIR}
                 -DKR_WORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/release-runpath-check
                 -P ${CMAKE_CURRENT_LIST_DIR}/KrReleaseRunPathCheck.cmake)
