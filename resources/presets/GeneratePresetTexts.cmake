# Turns preset tables into the C++ texts the built-in preset table lays over
# the factory settings. Run at build time in script mode:
#
#   cmake -DOUTPUT=<file.inc> -DTABLES="<name>=<table>|..." -P GeneratePresetTexts.cmake
#
# A table is in the settings-file format ("[section]" lines, "key=value"
# lines) with comment lines starting with "#" or ";" and empty lines, which
# are dropped. Anything else fails the build with the file and line, so a
# mistyped line is never silently skipped by the settings reader. Each
# table becomes `inline constexpr const char <name>[]`.

if(NOT OUTPUT OR NOT TABLES)
    message(FATAL_ERROR "GeneratePresetTexts: OUTPUT and TABLES are required")
endif()

# A semicolon in a value would split CMake's lists: it travels as this
# placeholder and is put back in the output.
string(ASCII 1 _semicolon)
# Square brackets would keep CMake from splitting a list inside them: they
# travel as placeholders too.
string(ASCII 2 _open)
string(ASCII 3 _close)
set(_delimiter "lumivox_preset")
set(_out "// Generated at build time from resources/presets/*.preset: edit those tables.\n#pragma once\n")

string(REPLACE "|" ";" _tables "${TABLES}")
foreach(_entry IN LISTS _tables)
    string(FIND "${_entry}" "=" _eq)
    string(SUBSTRING "${_entry}" 0 ${_eq} _name)
    math(EXPR _from "${_eq} + 1")
    string(SUBSTRING "${_entry}" ${_from} -1 _file)

    file(READ "${_file}" _text)
    string(REPLACE ";" "${_semicolon}" _text "${_text}")
    string(REPLACE "[" "${_open}" _text "${_text}")
    string(REPLACE "]" "${_close}" _text "${_text}")
    string(REPLACE "\r" "" _text "${_text}")
    string(REPLACE "\n" ";" _lines "${_text}")

    set(_body "")
    set(_section "")
    set(_seen "")
    set(_number 0)
    foreach(_line IN LISTS _lines)
        math(EXPR _number "${_number} + 1")
        string(STRIP "${_line}" _stripped)
        if(_stripped STREQUAL "" OR _stripped MATCHES "^#" OR _stripped MATCHES "^${_semicolon}")
            continue()
        endif()
        set(_where "${_file}:${_number}")
        if(_stripped MATCHES "^${_open}(.+)${_close}$")
            set(_section "${CMAKE_MATCH_1}")
            list(FIND _seen "${_open}${_section}${_close}" _again)
            if(NOT _again EQUAL -1)
                message(FATAL_ERROR "${_where}: section [${_section}] appears twice")
            endif()
            list(APPEND _seen "${_open}${_section}${_close}")
        elseif(_stripped MATCHES "^([^=]+)=(.*)$")
            # Keys and values are taken as they stand (no trimming): the
            # settings reader takes them that way too.
            set(_key "${CMAKE_MATCH_1}")
            if(_section STREQUAL "")
                message(FATAL_ERROR "${_where}: \"${_key}\" comes before any [section]")
            endif()
            list(FIND _seen "${_open}${_section}${_close}${_key}" _again)
            if(NOT _again EQUAL -1)
                message(FATAL_ERROR "${_where}: [${_section}] ${_key} is set twice")
            endif()
            list(APPEND _seen "${_open}${_section}${_close}${_key}")
        else()
            message(FATAL_ERROR "${_where}: neither a [section], a key=value line nor a comment: ${_line}")
        endif()
        string(APPEND _body "${_stripped}\n")
    endforeach()
    string(REPLACE "${_semicolon}" ";" _body "${_body}")
    string(REPLACE "${_open}" "[" _body "${_body}")
    string(REPLACE "${_close}" "]" _body "${_body}")
    string(FIND "${_body}" ")${_delimiter}\"" _clash)
    if(NOT _clash EQUAL -1)
        message(FATAL_ERROR "${_file}: holds the text's end marker )${_delimiter}\"")
    endif()
    get_filename_component(_source "${_file}" NAME)
    string(APPEND _out "\n// From ${_source}\ninline constexpr const char ${_name}[] = R\"${_delimiter}(${_body})${_delimiter}\";\n")
endforeach()

# Written only when it changed, so an unchanged table rebuilds nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" _old)
endif()
if(NOT _old STREQUAL _out)
    file(WRITE "${OUTPUT}" "${_out}")
endif()
