# scripts/install.sh's refusals before it installs or builds anything.
add_test(NAME InstallScript.RefusesBadOptionsAndMissingRightsBeforeDoingAnything
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_script_test.sh ${CMAKE_SOURCE_DIR}/scripts)
set_tests_properties(InstallScript.RefusesBadOptionsAndMissingRightsBeforeDoingAnything PROPERTIES SKIP_RETURN_CODE 77)
