include(GoogleTest)

# Test support: fixtures, GL context, test peers. Everything below tests/support.
qm_library(qm_test_support tests/support PUBLIC qm_tools qm_launcher_lib GTest::gtest GTest::gmock OpenSSL::Crypto OpenSSL::SSL PkgConfig::VORBISENC X11::X11
  EXCLUDE file_faults_preload.cpp)
qm_line_tables_only(qm_test_support)
# Xlib's headers define words (None, Bool, Status) that other files of a batch use.
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/support/display_without_shm.cpp ${CMAKE_SOURCE_DIR}/tests/support/x_keys.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/x_windows.cpp
  TARGET_DIRECTORY qm_test_support PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Loaded into a real program with LD_PRELOAD to stop or break it at a chosen change in a folder;
# never linked into anything.
add_library(qm_file_faults SHARED ${CMAKE_SOURCE_DIR}/tests/support/file_faults_preload.cpp)
set_target_properties(qm_file_faults PROPERTIES UNITY_BUILD OFF)
# Uninstrumented under the sanitizers: it is loaded ahead of their runtime.
target_compile_options(qm_file_faults PRIVATE -fno-sanitize=all)
target_link_libraries(qm_file_faults PRIVATE ${CMAKE_DL_LIBS})
qm_warnings(qm_file_faults)

# One test program per folder below tests/ (tests/engine/render -> test_engine_render).
# Files named *_gl_test.cpp need a GL context: they go into a second program labelled gl.
file(GLOB_RECURSE test_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
list(FILTER test_files EXCLUDE REGEX "/tests/support/")
set(test_dirs)
foreach(f ${test_files})
  get_filename_component(d ${f} DIRECTORY)
  list(APPEND test_dirs ${d})
endforeach()
list(REMOVE_DUPLICATES test_dirs)
# Under the sanitizers (scripts/asan) the allocation-counting programs would count their allocator.
if(QM_SANITIZE)
  list(FILTER test_dirs EXCLUDE REGEX "_alloc$")
endif()

foreach(d ${test_dirs})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${d})
  string(REPLACE "/" "_" name "test_${rel}")
  file(GLOB cpu CONFIGURE_DEPENDS ${d}/*_test.cpp)
  file(GLOB gl CONFIGURE_DEPENDS ${d}/*_gl_test.cpp)
  if(gl)
    list(REMOVE_ITEM cpu ${gl})
  endif()
  file(GLOB helpers CONFIGURE_DEPENDS ${d}/*.cpp)
  list(FILTER helpers EXCLUDE REGEX "_test\\.cpp$")
  # The folder's helper files are compiled once, for both of its programs.
  if(helpers)
    add_library(${name}_helpers OBJECT ${helpers})
    target_link_libraries(${name}_helpers PUBLIC qm_test_support)
    target_compile_definitions(${name}_helpers PRIVATE QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    qm_warnings(${name}_helpers)
    qm_line_tables_only(${name}_helpers)
  endif()
  foreach(kind cpu gl)
    if(NOT ${kind})
      continue()
    endif()
    set(exe ${name})
    if(kind STREQUAL "gl")
      set(exe ${name}_gl)
    endif()
    add_executable(${exe} ${${kind}})
    target_link_libraries(${exe} PRIVATE qm_test_support GTest::gtest_main)
    if(TARGET ${name}_helpers)
      target_link_libraries(${exe} PRIVATE ${name}_helpers)
    endif()
    # Tests read the shader files and the splash picture beside the programs.
    add_dependencies(${exe} qm_runtime_data)
    target_compile_definitions(${exe} PRIVATE QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    qm_warnings(${exe})
    qm_line_tables_only(${exe})
    set(labels cpu)
    if(kind STREQUAL "gl")
      set(labels gl)
    endif()
    # The end-to-end run and the long session play the whole game in software GL: room for a
    # loaded machine.
    # It also runs alone: beside the whole suite the game's frames slow so much that the demo's
    # creatures win the fight.
    set(timeout 300)
    set(serial FALSE)
    if(rel STREQUAL "e2e" OR rel STREQUAL "soak")
      set(timeout 900)
      set(serial TRUE)
    endif()
    # The launcher's process tests kill and restart the real launcher fifty times over a
    # 2,000-file install: on a machine busy with other builds one run has taken four minutes,
    # and seven on two cores shared with a busy loop (over ten beside another test).
    if(rel STREQUAL "launcher" AND kind STREQUAL "gl")
      set(timeout 1200)
    endif()
    # Sanitized programs run several times slower.
    if(QM_SANITIZE)
      math(EXPR timeout "${timeout} * 4")
    endif()
    gtest_discover_tests(${exe}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "-*_alone.*"
      PROPERTIES LABELS "${labels}" TIMEOUT ${timeout} RUN_SERIAL ${serial})
    # A suite named *_alone times what a quiet machine does (how soon a screen comes after the
    # press that asked for it): it runs with no other test beside it.
    if(kind STREQUAL "gl")
      gtest_discover_tests(${exe}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_FILTER "*_alone.*"
        PROPERTIES LABELS "${labels}" TIMEOUT ${timeout} RUN_SERIAL TRUE)
    endif()
  endforeach()
endforeach()

# The tools tests start every qm-* program built beside them; the end-to-end run starts the demo
# world and the game.
get_property(qm_tool_program_names GLOBAL PROPERTY QM_TOOL_PROGRAMS)
if(TARGET test_tools AND qm_tool_program_names)
  add_dependencies(test_tools ${qm_tool_program_names})
endif()
foreach(runs_the_game test_e2e_gl test_soak_gl)
  if(TARGET ${runs_the_game} AND TARGET qm-demo-world AND TARGET quillmere-online)
    add_dependencies(${runs_the_game} qm-demo-world quillmere-online)
  endif()
endforeach()
# The scripts' tests run scripts/tsan over a small test program built beside them.
if(TARGET test_scripts AND TARGET test_docs)
  add_dependencies(test_scripts test_docs)
endif()
# The launcher's process tests kill the real launcher built beside it, and run the real game.
if(TARGET test_launcher_gl AND TARGET quillmere-launcher)
  add_dependencies(test_launcher_gl quillmere-launcher qm_file_faults)
endif()
if(TARGET test_launcher_gl AND TARGET quillmere-online)
  add_dependencies(test_launcher_gl quillmere-online)
endif()
