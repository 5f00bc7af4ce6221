# Read by CTest after the tests are discovered (tests/CMakeLists.txt writes
# the file that includes this one, with `test_lists`, the discoveries' lists
# of test names, and `test_costs_file`). Each line of the costs file is
# "<seconds> <test name>"; "#" starts a comment. A test named there that this
# build does not have (its folder not built, or the test gone) is passed over.
set(known_tests)
foreach(list IN LISTS test_lists)
    list(APPEND known_tests ${${list}})
endforeach()
file(STRINGS "${test_costs_file}" cost_lines REGEX "^[0-9]")
foreach(line IN LISTS cost_lines)
    if(line MATCHES "^([0-9]+) +([^ ]+)$")
        set(cost "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_2}")
        list(FIND known_tests "${name}" at)
        if(at GREATER -1)
            set_tests_properties("${name}" PROPERTIES COST ${cost})
        endif()
    endif()
endforeach()
