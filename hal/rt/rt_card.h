/* One card of sarnel_rt: its HAL pins and parameter, and what its read and write keep between periods. */
#ifndef SARNEL_RT_CARD_H
#define SARNEL_RT_CARD_H

#include "hal.h"
#include "sarnel_card.h"

#define RT_MAX_CARDS 8
#define RT_DEFAULT_MAX_MISSED 3

/* In HAL's shared memory: the pins and the parameter. */
typedef struct {
    /* Out: what the card shows. */
    hal_s32_t* counts[3];
    hal_float_t* position[3];
    hal_float_t* latched[3];
    hal_s32_t* latched_counts[3];
    hal_u32_t* latch_count;
    hal_bit_t* probe;
    hal_bit_t* input[16];
    hal_bit_t* card_ok;
    hal_u32_t* missed;
    hal_u32_t* missed_in_a_row;
    hal_bit_t* fault;
    /* In: what HAL asks of the card. */
    hal_bit_t* output[8];
    hal_bit_t* fault_reset;
    hal_float_t* position_scale[3];
    hal_float_t* offset[3];
    /* Parameter. */
    hal_u32_t max_missed;
} rt_pins;

/* The module's own memory: the card and the state its functions keep. */
typedef struct {
    sarnel_card* card;
    rt_pins* pins;
    char name[HAL_NAME_LEN + 1];
    sarnel_sample last; /* the last fresh sample */
    int have_sample;
    int shared; /* another program holds the card: no outputs written, no probe events taken */
    int32_t latched_counts[3];
} rt_card;

/* Creates the pins and the parameter of `name` (NAME.counts-x, ...). 0, or HAL's negative error. */
int rt_make_pins(int comp_id, const char* name, rt_pins** pins);

/* The servo-thread functions: `read` takes what came in, `write` sends the next requests. */
void rt_read(void* arg, long period);
void rt_write(void* arg, long period);

#endif
