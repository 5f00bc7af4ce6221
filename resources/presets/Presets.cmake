# The built-in presets' own settings: each table in this folder lists what a
# preset sets over the factory settings (see DefaultProcessing.preset). At
# build time the tables become one generated header, BuiltinPresetTexts.inc,
# which app/BuiltinPresets.cpp includes. Included from the root
# CMakeLists.txt after the app library is declared.

set(_lumivox_preset_dir ${PROJECT_SOURCE_DIR}/resources/presets)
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

add_custom_command(
    OUTPUT ${_lumivox_preset_out}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${_lumivox_preset_out} "-DTABLES=${_lumivox_preset_arg}"
            -P ${_lumivox_preset_dir}/GeneratePresetTexts.cmake
    DEPENDS ${_lumivox_preset_files} ${_lumivox_preset_dir}/GeneratePresetTexts.cmake
    COMMENT "Generating the built-in preset texts"
    VERBATIM)
target_sources(lumivox_app PRIVATE ${_lumivox_preset_out})
target_include_directories(lumivox_app PRIVATE ${PROJECT_BINARY_DIR}/generated)
