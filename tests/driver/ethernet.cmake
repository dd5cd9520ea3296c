# Ethernet driver tests: a fake card on 127.0.0.N:4000 (a distinct N per test case, 10 to 99).
find_package(Threads REQUIRED)

add_library(net_fake_card STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/fake_card.cpp)
target_include_directories(net_fake_card PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(net_fake_card PUBLIC GTest::gtest Threads::Threads)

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
    target_link_libraries(${name} PRIVATE sarnel net_fake_card GTest::gtest_main)
    # Every case talks to a fake card running on its own thread.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS threads)
endforeach()
# Counting malloc itself clashes with the sanitizers' allocators; operator new is counted always.
if(NOT SARNEL_SANITIZE)
    target_compile_definitions(net_no_alloc_test PRIVATE SARNEL_COUNT_MALLOC)
endif()

# The shared library exports exactly the names listed in exports*.txt.
add_test(NAME driver_exports
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_SONAME_FILE:sarnel> -DLIST_DIR=${CMAKE_CURRENT_SOURCE_DIR}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.cmake)
