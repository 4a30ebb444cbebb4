# The manager program with the stand-in program as both helper applications.
kr_add_gtest(KRManagerHelpersTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRManagerHelpersTest.cpp
  LIBS kr_process kr_folders)
add_dependencies(KRManagerHelpersTest kr_outside_standin kr_manager KorrivanMavlorinEdition)
