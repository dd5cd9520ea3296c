# RS485 tests: a fake card on a pseudo-terminal; every case runs the library's receiver thread.
add_library(rs485_fake_card STATIC rs485/support/fake_card.cpp rs485/support/line_settings.cpp)
target_include_directories(rs485_fake_card PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/rs485/support)
target_link_libraries(rs485_fake_card PUBLIC sarnel_internal sarnel_test_support GTest::gtest)

foreach(name rs485_cardsim_test rs485_frames_test rs485_port_test rs485_receiver_test rs485_results_test
             rs485_stress_test)
    add_executable(${name} rs485/${name}.cpp)
    target_link_libraries(${name} PRIVATE rs485_fake_card GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS threads)
endforeach()
