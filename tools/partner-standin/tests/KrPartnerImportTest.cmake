# The importer on export files built by hand (good files, refusals, names made
# safe, the program's exit status and log) and on one written by the plug-in's
# writer, which only the test links: the program shares no code with it.
find_package(Qt6 REQUIRED COMPONENTS Gui)
kr_add_gtest(KrPartnerImportTest WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KrPartnerImportTest.cpp
  LIBS kr_partner_import Qt6::Gui kr_plugin_export kr_plugin_host_libs kr_clock kr_launch)
target_compile_definitions(KrPartnerImportTest PRIVATE KR_PARTNER_STANDIN_BIN="$<TARGET_FILE:kr-partner-standin>")
add_dependencies(KrPartnerImportTest kr-partner-standin)
