# Placing top-level windows on the screen of the window they belong to.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(zelvo_window_placement STATIC
  ${CMAKE_CURRENT_LIST_DIR}/window_placement.h
  ${CMAKE_CURRENT_LIST_DIR}/window_placement.cpp)
target_include_directories(zelvo_window_placement PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zelvo_window_placement PUBLIC Qt6::Widgets)
