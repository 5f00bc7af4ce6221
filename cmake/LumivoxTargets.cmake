# Helpers that turn the source folders into libraries.

# lumivox_add_folder_library(<folder> [deps...])
# Builds lumivox_<folder> from every .cpp below <folder>/ (except <folder>/main/,
# which holds the program itself). Adding a source file needs no CMake edit.
# <deps> are the libraries of the layers below this one (and outside packages):
# a folder links only what lies under it, so a call that goes up the layers
# fails to link.
function(lumivox_add_folder_library folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/${folder}/main/")
    if(NOT sources)
        set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    add_library(lumivox_${folder} STATIC ${sources})
    target_include_directories(lumivox_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(lumivox_${folder} PUBLIC ${ARGN})
endfunction()
