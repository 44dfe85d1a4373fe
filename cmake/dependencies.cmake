# Every third-party library comes from the system (Debian packages).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
find_package(X11 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(glm REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)

pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(GLEW REQUIRED IMPORTED_TARGET glew)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(TINYGLTF REQUIRED IMPORTED_TARGET tinygltf)
# Every picture from outside is decoded by these two, never by stb_image.
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
# libjpeg's own interface (libjpeg-turbo): TurboJPEG's cannot name every sampling layout or turn CMYK into RGB.
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
# Inflates sealed asset blobs, which come from outside files.
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
# Tests encode their small Ogg fixtures at run time.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)

# GLFW's header leaves the GL declarations to GLEW, which must come before any other GL header: in
# a batch of sources one file's GLFW include would otherwise precede another's GLEW include.
add_library(qm_glfw INTERFACE)
target_link_libraries(qm_glfw INTERFACE PkgConfig::GLFW)
target_compile_definitions(qm_glfw INTERFACE GLFW_INCLUDE_NONE)
add_library(qm::glfw ALIAS qm_glfw)
add_library(qm::glew ALIAS PkgConfig::GLEW)
add_library(qm::stb ALIAS PkgConfig::STB)
add_library(qm::tinygltf ALIAS PkgConfig::TINYGLTF)
add_library(qm::spng ALIAS PkgConfig::SPNG)
add_library(qm::jpeg ALIAS PkgConfig::JPEG)
add_library(qm::zlib ALIAS PkgConfig::ZLIB)
add_library(qm::curl ALIAS CURL::libcurl)

# libimgui.a carries the GLFW and OpenGL 3 back ends; its headers sit under imgui/. Or, given
# Debian's source tree of the same version (scripts/imgui-source), ImGui is built here with the
# build's own flags: a sanitizer then sees ImGui's own writes into its buffers.
set(QM_IMGUI_SOURCE "" CACHE PATH "Debian's Dear ImGui source tree to build in place of libimgui.a (scripts/asan)")
if(QM_IMGUI_SOURCE)
  file(STRINGS "${QM_IMGUI_SOURCE}/imgui.h" qm_imgui_version_line REGEX "^#define IMGUI_VERSION +\"")
  string(REGEX MATCH "\"([^\"]*)\"" qm_imgui_version_quoted "${qm_imgui_version_line}")
  if(NOT CMAKE_MATCH_1 STREQUAL IMGUI_VERSION)
    message(FATAL_ERROR "QM_IMGUI_SOURCE (${QM_IMGUI_SOURCE}) holds ImGui '${CMAKE_MATCH_1}', "
                        "the installed libimgui-dev ${IMGUI_VERSION}")
  endif()
  # As Debian builds libimgui.a: the same files, the font rasteriser and packer from libstb.
  add_library(qm_imgui STATIC
    ${QM_IMGUI_SOURCE}/imgui.cpp ${QM_IMGUI_SOURCE}/imgui_demo.cpp ${QM_IMGUI_SOURCE}/imgui_draw.cpp
    ${QM_IMGUI_SOURCE}/imgui_tables.cpp ${QM_IMGUI_SOURCE}/imgui_widgets.cpp
    ${QM_IMGUI_SOURCE}/backends/imgui_impl_glfw.cpp ${QM_IMGUI_SOURCE}/backends/imgui_impl_opengl3.cpp)
  target_compile_definitions(qm_imgui PRIVATE
    IMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION "IMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>"
    IMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION "IMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>")
  target_include_directories(qm_imgui SYSTEM PUBLIC ${QM_IMGUI_SOURCE} ${QM_IMGUI_SOURCE}/backends)
  target_link_libraries(qm_imgui PUBLIC PkgConfig::STB qm_glfw OpenGL::GL ${CMAKE_DL_LIBS})
  # In the language Debian's compiler builds it in by default (C++17), as libimgui.a was.
  set_target_properties(qm_imgui PROPERTIES UNITY_BUILD OFF CXX_STANDARD 17)
  # 1.86's OpenGL loader names 54 functions for a table of 53 and writes the last pointer past
  # it, once, into its own static data (the package's library does the same): that file stays
  # unchecked, as in the package, so the checks reach the rest of ImGui.
  set_source_files_properties(${QM_IMGUI_SOURCE}/backends/imgui_impl_opengl3.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=all)
else()
  add_library(qm_imgui INTERFACE)
  target_link_libraries(qm_imgui INTERFACE PkgConfig::IMGUI qm_glfw OpenGL::GL ${CMAKE_DL_LIBS})
  target_include_directories(qm_imgui SYSTEM INTERFACE /usr/include/imgui/backends)
endif()
add_library(qm::imgui ALIAS qm_imgui)

add_library(qm_sdl INTERFACE)
target_link_libraries(qm_sdl INTERFACE PkgConfig::SDL2_MIXER PkgConfig::SDL2)

find_package(GTest)
find_package(benchmark QUIET)
