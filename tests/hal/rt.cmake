# sarnel_rt under halrun in a servo thread against the simulated card: one ctest case per pytest
# case, taking turns with the other HAL cases (RESOURCE_LOCK). The module is loaded by rtapi_app,
# which a sanitizer's runtime cannot be brought into: unsanitized builds only.
if(HALRUN AND NOT SARNEL_SANITIZE)
    sarnel_pytest(rt_servo_test.py hal_rt EACH_CASE TIMEOUT 180 LABELS threads RESOURCE_LOCK linuxcnc_hal
        ENVIRONMENT SARNEL_LIBRARY=$<TARGET_FILE:sarnel> SARNEL_RT_MODULE=$<TARGET_FILE:sarnel_rt>
            SARNEL_RTLIB_DIR=${SARNEL_RTLIB_SYSTEM_DIR} SARNEL_CARDSIM=$<TARGET_FILE:sarnel-cardsim>
            SARNEL_RT_MANPAGE=${PROJECT_SOURCE_DIR}/hal/rt/sarnel_rt.9 SARNEL_HAL_EXAMPLES=${PROJECT_SOURCE_DIR}/hal/rt/examples)
endif()
