/* The pins and the parameter of one sarnel_rt card, named NAME.PIN as LinuxCNC's drivers name them. */
#include "rt_card.h"

#include "rtapi.h"
#include "rtapi_string.h"

static const char kAxis[3] = {'x', 'y', 'z'};

int rt_make_pins(int comp_id, const char* name, rt_pins** made) {
    /* HAL requires the pin pointers and the parameter to lie in its shared memory, so the struct
       cannot come from ordinary memory. */
    rt_pins* p = hal_malloc(sizeof(rt_pins));
    int r = 0;
    int i;
    if (p == NULL) {
        return -ENOMEM;
    }
    memset(p, 0, sizeof *p);
    for (i = 0; i < 3 && r == 0; ++i) {
        r = hal_pin_s32_newf(HAL_OUT, &p->counts[i], comp_id, "%s.counts-%c", name, kAxis[i]);
        /* Each step runs only while r is 0, so the first error is kept and nothing more is created
           after it. */
        r = r ? r : hal_pin_float_newf(HAL_OUT, &p->position[i], comp_id, "%s.position-%c", name, kAxis[i]);
        r = r ? r : hal_pin_float_newf(HAL_OUT, &p->latched[i], comp_id, "%s.latched-%c", name, kAxis[i]);
        r = r ? r
              : hal_pin_s32_newf(HAL_OUT, &p->latched_counts[i], comp_id, "%s.latched-counts-%c", name,
                                 kAxis[i]);
        r = r ? r
              : hal_pin_float_newf(HAL_IN, &p->position_scale[i], comp_id, "%s.position-scale-%c", name,
                                   kAxis[i]);
        r = r ? r : hal_pin_float_newf(HAL_IN, &p->offset[i], comp_id, "%s.offset-%c", name, kAxis[i]);
    }
    r = r ? r : hal_pin_u32_newf(HAL_OUT, &p->latch_count, comp_id, "%s.latch-count", name);
    r = r ? r : hal_pin_bit_newf(HAL_OUT, &p->probe, comp_id, "%s.probe", name);
    for (i = 0; i < 16 && r == 0; ++i) {
        /* The array counts from 0 and the names from 1: input[0] is input-01, input[15] is
           input-16. */
        r = hal_pin_bit_newf(HAL_OUT, &p->input[i], comp_id, "%s.input-%02d", name, i + 1);
    }
    for (i = 0; i < 8 && r == 0; ++i) {
        r = hal_pin_bit_newf(HAL_IN, &p->output[i], comp_id, "%s.output-%02d", name, i + 1);
    }
    r = r ? r : hal_pin_bit_newf(HAL_OUT, &p->card_ok, comp_id, "%s.card-ok", name);
    r = r ? r : hal_pin_u32_newf(HAL_OUT, &p->missed, comp_id, "%s.missed", name);
    r = r ? r : hal_pin_u32_newf(HAL_OUT, &p->missed_in_a_row, comp_id, "%s.missed-in-a-row", name);
    r = r ? r : hal_pin_bit_newf(HAL_OUT, &p->fault, comp_id, "%s.fault", name);
    r = r ? r : hal_pin_bit_newf(HAL_IN, &p->fault_reset, comp_id, "%s.fault-reset", name);
    /* A parameter has no pointer to follow: HAL reads and writes this field in place, and HAL_RW
       lets users change it. */
    r = r ? r : hal_param_u32_newf(HAL_RW, &p->max_missed, comp_id, "%s.max-missed", name);
    /* On failure `made` is left untouched; the pins already created go when the caller ends the
       component with hal_exit. */
    if (r != 0) {
        return r;
    }
    for (i = 0; i < 3; ++i) {
        *p->position_scale[i] = 1.0;
    }
    /* With 3, rt_read holds card-ok through two misses in a row; the third clears it and sets
       fault. */
    p->max_missed = RT_DEFAULT_MAX_MISSED;
    *made = p;
    return 0;
}
