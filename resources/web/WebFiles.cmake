# The web interface's two built-in file stores, embedded into lumivox_resources
# at build time. Store A (classic images and scripts) holds the files of
# resources/web/classic/ as they are; store B (the modern interface) holds the
# files of resources/web/modern/, and its compressed members are made here with
# `gzip -n` (no name or time in the header, so builds are repeatable). The icon
# fonts come from the pinned npm package when it is installed.
# Included from the root CMakeLists.txt after the resources library is declared.

set(_web_src ${PROJECT_SOURCE_DIR}/resources/web)
set(_web_out ${CMAKE_BINARY_DIR}/web_store)
set(_web_fa ${PROJECT_SOURCE_DIR}/node_modules/@fortawesome/fontawesome-free/webfonts)

# Store A: name and source, in store order.
set(_web_store_a
    "favicon.ico|${_web_src}/classic/favicon.ico"
    "lumivox.png|${_web_src}/classic/lumivox.png"
    "web__s.gif|${_web_src}/classic/web__s.gif"
    "main.js|${_web_src}/classic/main.js"
    "korvan.js|${_web_src}/classic/korvan.js")

# The classic interface's images are drawn by resources/web/classic/images.js
# into the build folder (again whenever the script changes); without node the
# store holds none and the classic pages draw without them.
find_program(LUMIVOX_NODE node)
set(_web_images ${_web_out}/classic-images)
if(LUMIVOX_NODE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_web_src}/classic/images.js)
    file(REMOVE_RECURSE ${_web_images})
    execute_process(COMMAND ${LUMIVOX_NODE} ${_web_src}/classic/images.js ${_web_images}
        RESULT_VARIABLE _web_images_result)
    if(NOT _web_images_result EQUAL 0)
        message(WARNING "Drawing the classic interface's images failed: they are not built in")
    endif()
    file(GLOB _web_image_files ${_web_images}/*.png)
    list(SORT _web_image_files)
    foreach(file ${_web_image_files})
        get_filename_component(name ${file} NAME)
        if(name STREQUAL "lumivox.png")
            # The drawn logo takes the plain one's place in the store.
            list(TRANSFORM _web_store_a REPLACE "^lumivox\\.png\\|.*" "lumivox.png|${file}")
        else()
            list(APPEND _web_store_a "${name}|${file}")
        endif()
    endforeach()
else()
    message(WARNING "node not found: the classic interface's images are not built in")
endif()

# Store B: stored name, source (files joined by "+" are stored one after the
# other: the FM sheet is the normal sheet's layout with its own colours after
# it) and whether it is a gzip member, in the
# store's index order (entries whose content is not part of this build yet
# are left out; lookup is by name).
set(_web_store_b
    "favicon.ico|${_web_src}/modern/favicon.ico|plain"
    "index.html|${_web_src}/modern/index.html|plain"
    "css/styles.css.gz|${_web_src}/modern/css/styles.css|gzip"
    "css/styles_hvd.css.gz|${_web_src}/modern/css/styles.css+${_web_src}/modern/css/styles_hvd.css|gzip"
    "fonts/fa-solid-900.ttf.gz|${_web_fa}/fa-solid-900.ttf|gzip"
    "fonts/fa-solid-900.woff2.gz|${_web_fa}/fa-solid-900.woff2|gzip"
    "images/logo.svg|${_web_src}/modern/images/logo.svg|plain"
    "js/client.js.gz|${_web_src}/modern/js/client.js|gzip"
    "js/displays.js.gz|${_web_src}/modern/js/displays.js|gzip")

find_program(LUMIVOX_GZIP gzip REQUIRED)

set(_web_asm "")
set(_web_table "")
set(_web_deps "")
set(_web_count_a 0)
set(_web_count_b 0)

function(_lumivox_web_entry store name file)
    string(MAKE_C_IDENTIFIER "lumivox_web_${store}_${name}" label)
    set(_web_asm "${_web_asm}        \".globl ${label}\\n.hidden ${label}\\n${label}:\\n.incbin \\\"${file}\\\"\\n.globl ${label}_end\\n.hidden ${label}_end\\n${label}_end:\\n\"\n" PARENT_SCOPE)
    set(_web_decl "${_web_decl}extern \"C\" const unsigned char ${label}[];\nextern \"C\" const unsigned char ${label}_end[];\n" PARENT_SCOPE)
    set(_web_table_${store} "${_web_table_${store}}    {\"${name}\", ${label}, ${label}_end},\n" PARENT_SCOPE)
endfunction()

set(_web_decl "")
set(_web_table_a "")
set(_web_table_b "")
foreach(entry ${_web_store_a})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 file)
    _lumivox_web_entry(a "${name}" "${file}")
    list(APPEND _web_deps ${file})
endforeach()
foreach(entry ${_web_store_b})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 file)
    list(GET parts 2 kind)
    string(REPLACE "+" ";" sources "${file}")
    set(missing "")
    foreach(source ${sources})
        if(NOT EXISTS ${source})
            set(missing ${source})
        endif()
    endforeach()
    if(missing)
        message(WARNING "Web file ${missing} not found: ${name} is not built in")
        continue()
    endif()
    if(kind STREQUAL "gzip")
        set(member ${_web_out}/${name})
        get_filename_component(member_dir ${member} DIRECTORY)
        list(JOIN sources "' '" quoted)
        add_custom_command(OUTPUT ${member}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${member_dir}
            COMMAND sh -c "cat '${quoted}' | ${LUMIVOX_GZIP} -n -9 -c > '${member}'"
            DEPENDS ${sources} VERBATIM)
        set(file ${member})
    endif()
    _lumivox_web_entry(b "${name}" "${file}")
    list(APPEND _web_deps ${file})
endforeach()

set(_web_generated ${_web_out}/WebStoreData.cpp)
file(WRITE ${_web_generated}.in
"// Generated by resources/web/WebFiles.cmake: the bytes of both web stores.
#include \"resources/web/WebStore.h\"

__asm__(\".section .rodata.lumivox_web,\\\"a\\\"\\n\"
${_web_asm}        \".previous\\n\");

${_web_decl}
namespace resources {
namespace {
struct Raw { const char* name; const unsigned char* begin; const unsigned char* end; };
const Raw kStoreA[] = {
${_web_table_a}    {nullptr, nullptr, nullptr}};
const Raw kStoreB[] = {
${_web_table_b}    {nullptr, nullptr, nullptr}};
WebFile file(const Raw& r) {
    return {r.name, std::span<const unsigned char>(r.begin, static_cast<std::size_t>(r.end - r.begin))};
}
} // namespace
std::size_t webStoreSize(WebStore store) {
    return (store == WebStore::A ? sizeof kStoreA : sizeof kStoreB) / sizeof(Raw) - 1;
}
WebFile webStoreEntry(WebStore store, std::size_t index) {
    if (index >= webStoreSize(store)) {
        return {};
    }
    return file(store == WebStore::A ? kStoreA[index] : kStoreB[index]);
}
} // namespace resources
")
configure_file(${_web_generated}.in ${_web_generated} COPYONLY)
target_sources(lumivox_resources PRIVATE ${_web_generated})
set_source_files_properties(${_web_generated} PROPERTIES OBJECT_DEPENDS "${_web_deps}")
