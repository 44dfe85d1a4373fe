function(qm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor)
  # clang (the fuzz build) has no -Wshadow=local.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wshadow=local)
    # In a batch every source but the first is an included file, where GCC takes a test's class
    # built on a fixture from the file's anonymous namespace for a header's.
    if(QM_UNITY_BUILD)
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(QM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Tests and benchmarks keep line tables only: a failure's backtrace still names files and lines,
# and full debug information was about a third of their compile time. The game and engine code
# they link keeps its full debug information.
function(qm_line_tables_only target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()

# qm_library(name folder PUBLIC deps... [EXCLUDE files...] [EXCLUDE_REGEX re])
# Sources are every .cpp below the folder; an empty folder gives an interface library,
# so later work only adds files.
function(qm_library name folder)
  cmake_parse_arguments(ARG "" "EXCLUDE_REGEX" "PUBLIC;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${folder}/${ex})
  endforeach()
  if(ARG_EXCLUDE_REGEX)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE_REGEX}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC})
    qm_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
  endif()
endfunction()

# tools/<name>_main.cpp becomes the program qm-<name> (fixture makers, packers).
function(qm_tool_programs)
  file(GLOB mains CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*_main.cpp)
  foreach(main ${mains})
    get_filename_component(stem ${main} NAME_WE)
    string(REGEX REPLACE "_main$" "" stem ${stem})
    string(REPLACE "_" "-" stem ${stem})
    add_executable(qm-${stem} ${main})
    target_link_libraries(qm-${stem} PRIVATE qm_tools)
    qm_warnings(qm-${stem})
    set_property(GLOBAL APPEND PROPERTY QM_TOOL_PROGRAMS qm-${stem})
  endforeach()
endfunction()

# Data files the programs read at run time are copied beside them in the build tree.
function(qm_runtime_data)
  file(GLOB_RECURSE shader_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/shader/*.glsl)
  set(outputs)
  foreach(f ${shader_files})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${rel}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${CMAKE_BINARY_DIR}/${rel}
      DEPENDS ${f})
    list(APPEND outputs ${CMAKE_BINARY_DIR}/${rel})
  endforeach()
  # The start-up picture is drawn at build time by our own tool.
  if(TARGET qm-splash)
    set(splash ${CMAKE_BINARY_DIR}/orv-assets/orv-splash.png)
    add_custom_command(OUTPUT ${splash} COMMAND qm-splash ${splash} DEPENDS qm-splash)
    list(APPEND outputs ${splash})
  endif()
  # Stand-in UI pictures, drawn at build time by our own tool. Which files it writes is the game's
  # own list (game/ui/ui_pictures.hpp), compiled into the tool: a stamp stands for them here.
  if(TARGET qm-ui-images)
    set(ui_images_stamp ${CMAKE_BINARY_DIR}/qm-ui-images.stamp)
    add_custom_command(OUTPUT ${ui_images_stamp}
      COMMAND qm-ui-images ${CMAKE_BINARY_DIR}/assets
      COMMAND ${CMAKE_COMMAND} -E touch ${ui_images_stamp}
      DEPENDS qm-ui-images)
    list(APPEND outputs ${ui_images_stamp})
  endif()
  # The UI fonts scripts/setup fetched; without them the UI keeps ImGui's built-in font.
  set(QM_UI_FONT_DIR ${CMAKE_SOURCE_DIR}/.cache/ui-fonts CACHE PATH "folder of the UI's TrueType fonts")
  file(GLOB font_files CONFIGURE_DEPENDS ${QM_UI_FONT_DIR}/*.ttf)
  if(NOT font_files)
    message(STATUS "UI fonts: none in ${QM_UI_FONT_DIR} (run scripts/setup); the UI keeps ImGui's built-in font")
  endif()
  # DejaVu Serif (Debian's fonts-dejavu-core) is merged into them for the letters they lack:
  # Greek, Cyrillic and more.
  set(QM_FALLBACK_FONT_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "folder of the DejaVu Serif fonts")
  foreach(name DejaVuSerif.ttf DejaVuSerif-Bold.ttf)
    if(EXISTS ${QM_FALLBACK_FONT_DIR}/${name})
      list(APPEND font_files ${QM_FALLBACK_FONT_DIR}/${name})
    else()
      message(STATUS "UI fonts: no ${name} in ${QM_FALLBACK_FONT_DIR} (fonts-dejavu-core); Greek and Cyrillic show as ?")
    endif()
  endforeach()
  foreach(f ${font_files})
    get_filename_component(name ${f} NAME)
    set(out ${CMAKE_BINARY_DIR}/assets/ui/fonts/${name})
    add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${out} DEPENDS ${f})
    list(APPEND outputs ${out})
  endforeach()
  # The demo's sample content (catalogues, models, a level), made by code at build time.
  if(TARGET qm-sample-content)
    set(sample ${CMAKE_BINARY_DIR}/assets/items/items.json ${CMAKE_BINARY_DIR}/levels/meadow.json
      ${CMAKE_BINARY_DIR}/levels/riverbank.json ${CMAKE_BINARY_DIR}/assets/characters/looks.json
      ${CMAKE_BINARY_DIR}/levels/stages/launcher.json)
    add_custom_command(OUTPUT ${sample} COMMAND qm-sample-content ${CMAKE_BINARY_DIR} DEPENDS qm-sample-content)
    list(APPEND outputs ${sample})
  endif()
  add_custom_target(qm_runtime_data ALL DEPENDS ${outputs})
  foreach(program quillmere-online quillmere-launcher)
    if(TARGET ${program})
      add_dependencies(${program} qm_runtime_data)
    endif()
  endforeach()
endfunction()

# qm_programs: the programs and every file they read beside them, and nothing of the tests or
# benchmarks; scripts/play builds only this.
function(qm_program_folder)
  get_property(tools GLOBAL PROPERTY QM_TOOL_PROGRAMS)
  add_custom_target(qm_programs)
  add_dependencies(qm_programs qm_runtime_data ${tools})
  foreach(program quillmere-online quillmere-launcher)
    if(TARGET ${program})
      add_dependencies(qm_programs ${program})
    endif()
  endforeach()
endfunction()

# Precompiled headers, on libraries that have sources: the standard library and GLM are parsed
# once per library instead of once per file. Only headers most files of the target include, and
# no project header (a change to one would rebuild the whole target).
set(QM_PCH_STD <algorithm> <array> <cmath> <cstdint> <functional> <map> <memory> <optional>
  <sstream> <string> <string_view> <unordered_map> <utility> <vector>)
function(qm_precompile target)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
