# scripts/install.sh's refusals before it installs or builds anything.
add_test(NAME InstallScript.RefusesBadOptionsAndMissingRightsBeforeDoingAnything
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_script_test.sh ${CMAKE_SOURCE_DIR}/scripts)
set_tests_properties(InstallScript.RefusesBadOptionsAndMissingRightsBeforeDoingAnything PROPERTIES SKIP_RETURN_CODE 77)

# scripts/install-deps.sh's own lines, apt's output in its log, its failures and
# the demonstration's first run up to its build, with stand-ins for apt.
add_test(NAME InstallDepsScript.KeepsAptsOutputInItsLogAndSaysWhatItInstalls
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_deps_test.sh ${CMAKE_SOURCE_DIR}/scripts)
