# The interface's six built-in font faces, embedded into lumivox_resources at
# build time from the Debian font packages and the pinned icon package (the
# files are never committed). Included from the root CMakeLists.txt after the
# resources library is declared.
#
#   built-in name    face                                        from
#   Consolas.ttf     DejaVu Sans Mono                            fonts-dejavu-core
#   fas.otf          Font Awesome 6 Free Solid                   npm @fortawesome/fontawesome-free
#   fabr.otf         Font Awesome 6 Brands                       npm @fortawesome/fontawesome-free
#   segoeui.ttf      DejaVu Sans                                 fonts-dejavu-core
#   segoeuib.ttf     DejaVu Sans Bold                            fonts-dejavu-core
#   lcd.ttf          DSEG7 Classic Regular                       fonts-dseg

set(LUMIVOX_DEJAVU_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "Folder of the DejaVu faces")
set(LUMIVOX_DSEG_DIR /usr/share/fonts/truetype/dseg CACHE PATH "Folder of the DSEG faces")
set(_lumivox_fa_dir ${PROJECT_SOURCE_DIR}/node_modules/@fortawesome/fontawesome-free/webfonts)

# The icon faces come from the package the lock file pins; a fresh checkout
# installs it once here (scripts/common.sh does the same before building).
if(NOT EXISTS ${_lumivox_fa_dir}/fa-solid-900.ttf)
    find_program(LUMIVOX_NPM npm)
    if(LUMIVOX_NPM)
        message(STATUS "Installing the pinned icon font package (npm ci)")
        execute_process(COMMAND ${LUMIVOX_NPM} ci --ignore-scripts --no-audit --no-fund
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        RESULT_VARIABLE _lumivox_npm_result OUTPUT_QUIET)
    endif()
endif()

set(_lumivox_font_files
    ${LUMIVOX_DEJAVU_DIR}/DejaVuSansMono.ttf
    ${_lumivox_fa_dir}/fa-solid-900.ttf
    ${_lumivox_fa_dir}/fa-brands-400.ttf
    ${LUMIVOX_DEJAVU_DIR}/DejaVuSans.ttf
    ${LUMIVOX_DEJAVU_DIR}/DejaVuSans-Bold.ttf
    ${LUMIVOX_DSEG_DIR}/DSEG7Classic-Regular.ttf)

set(_lumivox_font_defs "")
set(_lumivox_font_deps "")
set(_index 0)
foreach(file ${_lumivox_font_files})
    if(EXISTS ${file})
        list(APPEND _lumivox_font_defs "LUMIVOX_FONT_FILE_${_index}=\"${file}\"")
        list(APPEND _lumivox_font_deps ${file})
    else()
        # The program still starts: a face that is not built in falls back to
        # the interface face, with a line on standard error.
        message(WARNING "Font face ${file} not found: it is not built in")
    endif()
    math(EXPR _index "${_index} + 1")
endforeach()

set_source_files_properties(${PROJECT_SOURCE_DIR}/resources/fonts/EmbeddedFonts.cpp PROPERTIES
    COMPILE_DEFINITIONS "${_lumivox_font_defs}"
    OBJECT_DEPENDS "${_lumivox_font_deps}")
