# FreeType for the Windows build, compiled from Debian's source package
# (the same release as the native libfreetype-dev), which
# scripts/prepare-sources.sh puts into third_party/freetype.
set(QARN_FREETYPE_DIR ${PROJECT_SOURCE_DIR}/third_party/freetype CACHE PATH "FreeType source tree")
if(NOT EXISTS ${QARN_FREETYPE_DIR}/include/ft2build.h)
  message(FATAL_ERROR "FreeType sources missing in ${QARN_FREETYPE_DIR}: run scripts/prepare-sources.sh")
endif()
# The stamp prepare-sources.sh writes: an older tree from elsewhere must not slip in.
set(stamp ${QARN_FREETYPE_DIR}/.debian-version)
if(EXISTS ${stamp})
  file(STRINGS ${stamp} QARN_FREETYPE_DEBIAN_VERSION LIMIT_COUNT 1)
endif()
if(NOT QARN_FREETYPE_DEBIAN_VERSION MATCHES "^${QARN_FREETYPE_VERSION}\\+")
  message(FATAL_ERROR "${QARN_FREETYPE_DIR} is not Debian's FreeType ${QARN_FREETYPE_VERSION}: "
                      "run scripts/prepare-sources.sh")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${stamp})
set(ft ${QARN_FREETYPE_DIR}/src)
add_library(qarn_freetype STATIC
  ${ft}/base/ftbase.c ${ft}/base/ftinit.c ${ft}/base/ftsystem.c ${ft}/base/ftdebug.c
  ${ft}/base/ftbitmap.c ${ft}/base/ftglyph.c ${ft}/base/ftbbox.c
  ${ft}/truetype/truetype.c ${ft}/sfnt/sfnt.c ${ft}/autofit/autofit.c ${ft}/smooth/smooth.c
  ${ft}/psnames/psnames.c
  ${ft}/gzip/ftgzip.c)  # WOFF support in sfnt needs it
# The DLL's one zlib (Debian's MinGW build): FreeType's bundled copy would
# define the same symbols a second time.
find_library(QARN_ZLIB_STATIC NAMES libz.a REQUIRED)
find_path(QARN_ZLIB_INCLUDE zlib.h REQUIRED)
target_include_directories(qarn_freetype SYSTEM PUBLIC ${QARN_FREETYPE_DIR}/include)
target_include_directories(qarn_freetype PRIVATE ${CMAKE_CURRENT_LIST_DIR}/freetype-config ${QARN_ZLIB_INCLUDE})
target_compile_definitions(qarn_freetype PRIVATE FT2_BUILD_LIBRARY "FT_CONFIG_MODULES_H=<qarn_ftmodule.h>"
                           FT_CONFIG_OPTION_SYSTEM_ZLIB)
target_link_libraries(qarn_freetype PRIVATE ${QARN_ZLIB_STATIC})
# Third-party code: its warnings are not ours to fix.
target_compile_options(qarn_freetype PRIVATE -w)
