# libFuzzer targets: tests/fuzz/fuzz_<name>.cpp becomes the program fuzz_<name>. Only in a tree
# configured by scripts/fuzz (clang, with the fuzzer's coverage and the sanitizers on every file).
# The test peers they talk to live in tools/, without the test framework; of the tests' support
# they take only the temporary folder.
add_library(qm_fuzz_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/temp_folder.cpp)
target_link_libraries(qm_fuzz_support PUBLIC qm_tools qm_launcher_lib)
qm_warnings(qm_fuzz_support)

file(GLOB fuzz_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_*.cpp)
foreach(f ${fuzz_files})
  get_filename_component(stem ${f} NAME_WE)
  add_executable(${stem} ${f})
  target_link_libraries(${stem} PRIVATE qm_fuzz_support)
  target_link_options(${stem} PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(${stem} PRIVATE QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  qm_warnings(${stem})
endforeach()
