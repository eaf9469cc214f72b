# The window tests once more with only the fonts a fresh machine has, those of
# the package list's font packages (where dpkg put them), and once with those
# less Liberation, as for a user who removed it. Each run gets a fontconfig
# file of its own that shows it nothing else.
file(STRINGS ${PROJECT_SOURCE_DIR}/deps/debian-packages.txt ZelvoFontPackages REGEX "^fonts-")
find_program(ZELVO_DPKG_QUERY dpkg-query)

function(zelvo_fonts_test Name)  # font packages in ARGN
  set(Dirs)
  foreach(Package ${ARGN})
    execute_process(COMMAND ${ZELVO_DPKG_QUERY} -L ${Package} OUTPUT_VARIABLE Files RESULT_VARIABLE Failed ERROR_QUIET)
    if(NOT ZELVO_DPKG_QUERY OR Failed)
      message(WARNING "${Name} is left out: the font package ${Package} of deps/debian-packages.txt is not installed")
      return()
    endif()
    string(REGEX MATCHALL "[^\n]+\\.(ttf|otf|ttc|pfb)" Fonts "${Files}")
    foreach(Font ${Fonts})
      get_filename_component(Dir ${Font} DIRECTORY)
      list(APPEND Dirs ${Dir})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES Dirs)
  set(Conf ${CMAKE_CURRENT_BINARY_DIR}/${Name}.conf)
  set(Lines "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n")
  foreach(Dir ${Dirs})
    string(APPEND Lines "  <dir>${Dir}</dir>\n")
  endforeach()
  string(APPEND Lines "  <cachedir>${CMAKE_CURRENT_BINARY_DIR}/${Name}-cache</cachedir>\n"
                      "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n</fontconfig>\n")
  file(WRITE ${Conf} "${Lines}")
  add_test(NAME ${Name} COMMAND test_app --gtest_filter=TFonts.*)
  set_tests_properties(${Name} PROPERTIES ENVIRONMENT "${ZELVO_TEST_ENVIRONMENT};FONTCONFIG_FILE=${Conf}")
endfunction()

zelvo_fonts_test(fonts_of_the_package_list ${ZelvoFontPackages})
set(WithoutLiberation ${ZelvoFontPackages})
list(FILTER WithoutLiberation EXCLUDE REGEX "^fonts-liberation")
zelvo_fonts_test(fonts_of_the_package_list_without_liberation ${WithoutLiberation})
