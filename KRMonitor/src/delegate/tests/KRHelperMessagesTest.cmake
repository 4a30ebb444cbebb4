# The helper message bridges in this process, with the stand-in program as
# both helpers.
kr_add_gtest(KRHelperMessagesTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRHelperMessagesTest.cpp
  LIBS kr_ui_hub kr_config kr_process kr_bundle_core krlog Qt6::Widgets)
add_dependencies(KRHelperMessagesTest kr_outside_standin kr_manager)
target_include_directories(KRHelperMessagesTest PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
