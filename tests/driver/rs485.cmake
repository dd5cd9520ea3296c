# RS485 tests: a fake card on a pseudo-terminal; every case runs the library's receiver thread.
file(GLOB rs485_support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/rs485/support/*.cpp)
add_library(rs485_fake_card STATIC ${rs485_support})
target_include_directories(rs485_fake_card PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/rs485/support)
target_link_libraries(rs485_fake_card PUBLIC sarnel_internal sarnel_test_support GTest::gtest)

file(GLOB rs485_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/rs485/*_test.cpp)
foreach(src ${rs485_tests})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE rs485_fake_card GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS threads)
endforeach()
