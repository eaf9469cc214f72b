# The help file comes from the normal build; defined here too while the
# application's list does not include it yet (the file guards itself).
include(${PROJECT_SOURCE_DIR}/app/help/help.cmake)

find_package(Qt6 REQUIRED COMPONENTS Test)

add_executable(test_help ${CMAKE_CURRENT_LIST_DIR}/test_help.cpp)
target_link_libraries(test_help PRIVATE zelvo_help Qt6::Test GTest::gtest)
zelvo_paints(test_help)
target_compile_definitions(test_help PRIVATE ZELVO_HELP_CHM="${CMAKE_BINARY_DIR}/app/zvo.chm")
add_dependencies(test_help zelvo_help_chm)
zelvo_discover_tests(test_help DISCOVERY_TIMEOUT 30)

# The help window on a row of scaled screens of other sizes.
add_test(NAME help_window_on_scaled_screens
  COMMAND test_help --gtest_filter=HelpTest.OpensWhollyOnTheScreenOfTheWindowThatAsked)
set(ScreensEnvironment ${ZELVO_TEST_ENVIRONMENT})
list(FILTER ScreensEnvironment EXCLUDE REGEX "^QT_QPA_PLATFORM=")
list(APPEND ScreensEnvironment "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/screens.json")
set_tests_properties(help_window_on_scaled_screens PROPERTIES ENVIRONMENT "${ScreensEnvironment}")
