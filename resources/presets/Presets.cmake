# The built-in presets' own settings: each table in this folder lists what a
# preset sets over the factory settings (see DefaultProcessing.preset). At
# build time the tables become one generated header, BuiltinPresetTexts.inc,
# which app/BuiltinPresets.cpp includes. Included after the app library is
# declared: from the root CMakeLists.txt for lumivox_app, and from the fuzz
# targets' build, which sets LUMIVOX_PRESET_TARGET to its own app library.

if(NOT DEFINED LUMIVOX_PRESET_TARGET)
    set(LUMIVOX_PRESET_TARGET lumivox_app)
endif()
set(_lumivox_preset_dir ${CMAKE_CURRENT_LIST_DIR})
set(_lumivox_preset_out ${PROJECT_BINARY_DIR}/generated/presets/BuiltinPresetTexts.inc)
set(_lumivox_preset_tables
    kDefaultProcessingTable=${_lumivox_preset_dir}/DefaultProcessing.preset
    kDefaultCleanUpTable=${_lumivox_preset_dir}/DefaultCleanUp.preset)
set(_lumivox_preset_files "")
foreach(entry ${_lumivox_preset_tables})
    string(REGEX REPLACE "^[^=]*=" "" file ${entry})
    list(APPEND _lumivox_preset_files ${file})
endforeach()
list(JOIN _lumivox_preset_tables "|" _lumivox_preset_arg)

# Made at configure time as well when it is missing, so that tools reading
# the compile commands before a build (scripts/check-wiring) find the header.
if(NOT EXISTS ${_lumivox_preset_out})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${_lumivox_preset_out} "-DTABLES=${_lumivox_preset_arg}"
                -P ${_lumivox_preset_dir}/GeneratePresetTexts.cmake
        RESULT_VARIABLE _lumivox_preset_result)
    if(NOT _lumivox_preset_result EQUAL 0)
        message(FATAL_ERROR "Generating the built-in preset texts failed")
    endif()
endif()
add_custom_command(
    OUTPUT ${_lumivox_preset_out}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${_lumivox_preset_out} "-DTABLES=${_lumivox_preset_arg}"
            -P ${_lumivox_preset_dir}/GeneratePresetTexts.cmake
    DEPENDS ${_lumivox_preset_files} ${_lumivox_preset_dir}/GeneratePresetTexts.cmake
    COMMENT "Generating the built-in preset texts"
    VERBATIM)
target_sources(${LUMIVOX_PRESET_TARGET} PRIVATE ${_lumivox_preset_out})
target_include_directories(${LUMIVOX_PRESET_TARGET} PRIVATE ${PROJECT_BINARY_DIR}/generated)
