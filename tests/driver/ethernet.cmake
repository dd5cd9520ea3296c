# Ethernet driver tests: a fake card on 127.0.0.N:4000 (a distinct N per test case, 10 to 99).
set(ethernet_tests
    net_requests_test
    net_replies_test
    net_link_test
    net_deadline_test
    net_no_alloc_test
    tolvik_test
    tolvik_default_address_test)
foreach(name ${ethernet_tests})
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    target_link_libraries(${name} PRIVATE sarnel sarnel_test_support GTest::gtest_main)
    # Every case talks to a fake card running on its own thread.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS threads)
endforeach()
target_link_libraries(net_no_alloc_test PRIVATE sarnel_alloc_counter)

# The shared library exports exactly the names listed in exports*.txt.
add_test(NAME driver_exports
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_SONAME_FILE:sarnel> -DLIST_DIR=${CMAKE_CURRENT_SOURCE_DIR}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.cmake)
