# Helpers that turn the source folders into libraries and link programs to them.

set(LUMIVOX_LIBRARIES "" CACHE INTERNAL "")

# lumivox_add_folder_library(<folder> [deps...])
# Builds lumivox_<folder> from every .cpp below <folder>/ (except <folder>/main/,
# which holds program entry points). Adding a source file needs no CMake edit.
function(lumivox_add_folder_library folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/${folder}/main/")
    if(NOT sources)
        set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    add_library(lumivox_${folder} STATIC ${sources})
    target_include_directories(lumivox_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(lumivox_${folder} PUBLIC ${ARGN})
    set(LUMIVOX_LIBRARIES ${LUMIVOX_LIBRARIES} lumivox_${folder} CACHE INTERNAL "")
endfunction()

# Links a program (the processor, a test or a benchmark) to every folder library
# as one group, so calls between the folders resolve whatever their order.
function(lumivox_link_all target)
    string(JOIN "," group ${LUMIVOX_LIBRARIES})
    target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${group}>")
    foreach(lib ${LUMIVOX_LIBRARIES})
        target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
        target_link_libraries(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_LINK_LIBRARIES>)
    endforeach()
endfunction()
