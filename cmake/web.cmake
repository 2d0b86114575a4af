# The browser build (scripts/web.sh configures it with emscripten's toolchain): the same program
# and toolbox on the web host, with the text of text_web.cpp, against the wasm libraries
# scripts/web/libs.sh built. It makes build/web/: index.html, rotalune.js, rotalune.wasm and the
# sample pictures. No tests or benchmarks are built here; the browser tests drive the page.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBLIBS REQUIRED IMPORTED_TARGET
  pixman-1 cairo freetype2 harfbuzz fribidi libturbojpeg libjpeg spng libtiff-4 libwebp zlib gif)

add_compile_options(-Wall -Wextra -Wno-multichar -fexceptions)

include(${CMAKE_SOURCE_DIR}/cmake/resources.cmake)

# The desktop's and the tests' hosts stay out, and so do the Pango text and the chooser's Linux
# desktop (GIO, inotify): the browser's take their place.
file(GLOB_RECURSE WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.cpp)
list(FILTER WEB_SOURCES EXCLUDE REGEX "/platform/host/(sdl|runner|headless)/|_(pango|linux)\\.cpp$")
file(GLOB WEB_DRIVER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.cpp)
file(GLOB PROGRAM_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/shell/*.cpp ${CMAKE_SOURCE_DIR}/animation/*.cpp ${CMAKE_SOURCE_DIR}/graphic/*.cpp)

set(ROTALUNE_WEB_OUT ${CMAKE_BINARY_DIR}/site CACHE PATH "Where the page and its files go")
add_executable(rotalune ${CMAKE_SOURCE_DIR}/main.cpp ${PROGRAM_SOURCES} ${WEB_SOURCES} ${WEB_DRIVER_SOURCES} ${EMBED_OUT})
set_target_properties(rotalune PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ROTALUNE_WEB_OUT})
target_include_directories(rotalune PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(rotalune PRIVATE ROTALUNE_VERSION="${PROJECT_VERSION}")
target_link_libraries(rotalune PRIVATE PkgConfig::WEBLIBS)
# The embedded face, cut down (Debian's hb-subset) to the scripts the chrome and the names in
# the chooser mostly need: Latin, Greek, Cyrillic, Hebrew, Arabic, punctuation and common
# symbols. Its hinting goes too: the glyphs are drawn with FreeType's light hinting, which
# ignores it. Both faces whole would be 0.7 MB of the page's 2 MB, gzipped.
find_program(HB_SUBSET hb-subset REQUIRED)
set(WEB_FONT_SOURCE /usr/share/fonts/truetype/dejavu)
set(WEB_FONTS ${CMAKE_BINARY_DIR}/fonts)
set(WEB_UNICODES "U+0020-007E,U+00A0-052F,U+0590-05FF,U+0600-06FF,U+1E00-1FFF,U+2000-23FF,U+2500-26FF,U+FB00-FDFF,U+FE70-FEFF,U+FFFD")
foreach(face DejaVuSans DejaVuSans-Bold)
  add_custom_command(OUTPUT ${WEB_FONTS}/${face}.ttf
    COMMAND ${CMAKE_COMMAND} -E make_directory ${WEB_FONTS}
    COMMAND ${HB_SUBSET} --unicodes=${WEB_UNICODES} --no-hinting --output-file=${WEB_FONTS}/${face}.ttf
            ${WEB_FONT_SOURCE}/${face}.ttf
    DEPENDS ${WEB_FONT_SOURCE}/${face}.ttf
    VERBATIM)
  list(APPEND WEB_FONT_FILES ${WEB_FONTS}/${face}.ttf)
endforeach()
add_custom_target(web_fonts DEPENDS ${WEB_FONT_FILES})
add_dependencies(rotalune web_fonts)
set_property(TARGET rotalune APPEND PROPERTY LINK_DEPENDS ${WEB_FONT_FILES})
target_link_options(rotalune PRIVATE
  -fexceptions
  # The program's waits return to the browser and come back: the stack is unwound and rewound.
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sTOTAL_STACK=1048576
  -sEXPORTED_RUNTIME_METHODS=FS,stringToUTF8,lengthBytesUTF8,setValue,addRunDependency,removeRunDependency,HEAP32,HEAPU8
  -sEXPORTED_FUNCTIONS=_main,_free,_malloc
  -sENVIRONMENT=web -sEXIT_RUNTIME=1
  # SHELL: keeps the repeated flag, which CMake would otherwise fold into one.
  "SHELL:--embed-file ${WEB_FONTS}/DejaVuSans.ttf@/fonts/DejaVuSans.ttf"
  "SHELL:--embed-file ${WEB_FONTS}/DejaVuSans-Bold.ttf@/fonts/DejaVuSans-Bold.ttf")

# The page and the pictures the chooser shows first.
set(WEB_PAGE ${CMAKE_SOURCE_DIR}/platform/host/web/page)
add_custom_command(TARGET rotalune POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${WEB_PAGE}/index.html ${ROTALUNE_WEB_OUT}/index.html
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/sample.png ${ROTALUNE_WEB_OUT}/sample.png
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/icons/rotalune-48.png ${ROTALUNE_WEB_OUT}/rotalune.png
  VERBATIM)
