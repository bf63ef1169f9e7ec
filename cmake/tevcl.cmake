# Helpers shared by every folder's CMakeLists.txt.

# tevcl_add_folder_library(<name> SOURCES <files...> [DEPS <libs...>])
# Creates the static library tevcl_<name>; all of them end up inside libtevcl.so.
function(tevcl_add_folder_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(tevcl_${name} STATIC ${ARG_SOURCES})
  target_include_directories(tevcl_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  if(ARG_DEPS)
    target_link_libraries(tevcl_${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# tevcl_add_gtest(<name> SOURCES <files...> [LIBS <libs...>])
# A GoogleTest executable; every test case becomes its own CTest entry, so tests
# that touch process-wide state run in separate processes.
function(tevcl_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include
                                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TEVCL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TEVCL_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    TEVCL_LIBRARY_PATH="$<TARGET_FILE:tevcl>"
    TEVCL_CLI_PATH="$<TARGET_FILE:tevcl_cli>")
  add_dependencies(${name} tevcl tevcl_cli)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
