# Display drivers and fonts, printers, the emulated display adapters and the graphics
# window. host/CMakeLists.txt includes this file; the targets are:
#   qult_fonts     Font7 and Font11, generated at build time from host/fonts/*.txt
#   qult_adapters  emulated CGA, EGA and Hercules hardware, its renderer, PNG files
#   qult_window    the SDL2 window (a stand-in without a window when SDL2 is missing) and
#                  WindowConsoleInput, its keys merged with the terminal's
#   qult_display   DisplayStart/DisplayStop, the CGA, EGA and Hercules drivers
#   qult_printer   the printer modes P, B, T, E and G
include_guard(GLOBAL)

set(_qd_host ${CMAKE_SOURCE_DIR}/host)
set(_qd_platform ${CMAKE_SOURCE_DIR}/platform)
set(_qd_gen ${CMAKE_BINARY_DIR}/generated/fonts)

# Fonts: the pictures in host/fonts are turned into tables by a small build tool.
add_executable(qult_fontgen ${_qd_host}/fonts/fontgen.cpp)
foreach(_font IN ITEMS "Font7;font7;7;7" "Font11;font11;11;8")
  list(GET _font 0 _name)
  list(GET _font 1 _file)
  list(GET _font 2 _rows)
  list(GET _font 3 _width)
  add_custom_command(
    OUTPUT ${_qd_gen}/${_file}.cpp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_qd_gen}
    COMMAND qult_fontgen ${_qd_host}/fonts/${_file}.txt ${_qd_gen}/${_file}.cpp k${_name}
            ${_rows} ${_width}
    DEPENDS qult_fontgen ${_qd_host}/fonts/${_file}.txt
    COMMENT "Building ${_name} from ${_file}.txt"
    VERBATIM)
endforeach()
add_library(qult_fonts STATIC ${_qd_gen}/font7.cpp ${_qd_gen}/font11.cpp)

# The emulated adapters. PNG files need zlib (Debian: zlib1g-dev).
find_package(ZLIB QUIET)
add_library(qult_adapters STATIC ${_qd_platform}/adapter.cpp ${_qd_platform}/adapter_png.cpp)
if(ZLIB_FOUND)
  target_compile_definitions(qult_adapters PRIVATE QULT_HAVE_ZLIB)
  target_link_libraries(qult_adapters PRIVATE ZLIB::ZLIB)
else()
  message(NOTICE "zlib not found (Debian: zlib1g-dev): no PNG pictures of the display")
endif()

# The window. Without SDL2 (Debian: libsdl2-dev) the graphics modes run on the emulated
# adapter alone.
find_package(SDL2 QUIET)
add_library(qult_window STATIC ${_qd_platform}/window.cpp ${_qd_platform}/window_input.cpp)
target_link_libraries(qult_window PUBLIC qult_adapters)
if(SDL2_FOUND AND TARGET SDL2::SDL2)
  target_compile_definitions(qult_window PRIVATE QULT_HAVE_SDL2)
  target_link_libraries(qult_window PRIVATE SDL2::SDL2)
  set(QULT_HAVE_SDL2 ON)
else()
  message(NOTICE "SDL2 not found (Debian: libsdl2-dev): graphics modes will have no window")
  set(QULT_HAVE_SDL2 OFF)
endif()

add_library(qult_display STATIC
  ${_qd_host}/display.cpp
  ${_qd_host}/display_cells.cpp
  ${_qd_host}/display_cga.cpp
  ${_qd_host}/display_ega.cpp
  ${_qd_host}/display_hercules.cpp
)
# The text modes use the BIOS text driver of qult_host.
target_link_libraries(qult_display PUBLIC qult_fonts qult_adapters qult_window qult_charset
                      $<$<TARGET_EXISTS:qult_host>:qult_host>)

add_library(qult_printer STATIC ${_qd_host}/printer.cpp)
target_link_libraries(qult_printer PUBLIC qult_fonts qult_charset)
