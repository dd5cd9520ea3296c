/* The realtime functions of a sarnel_rt card: read takes the sample that came in, write sends the
 * next one's requests. Neither allocates, locks, prints or waits. */
#include "rt_card.h"

#include "rtapi.h"
#include "rtapi_math.h"

/* The scale itself, or 1 for one too close to 0 or not finite (as sarnel-hal and LinuxCNC's encoder). */
static double usable_scale(double scale) {
    return (scale == scale && fabs(scale) >= 1e-20 && fabs(scale) <= DBL_MAX) ? scale : 1.0;
}

static void publish(rt_card* c) {
    rt_pins* p = c->pins;
    int i;
    for (i = 0; i < 3; ++i) {
        const double scale = usable_scale(*p->position_scale[i]);
        *p->counts[i] = c->last.counts[i];
        *p->position[i] = c->last.counts[i] / scale + *p->offset[i];
        *p->latched_counts[i] = c->latched_counts[i];
        *p->latched[i] = c->latched_counts[i] / scale + *p->offset[i];
    }
    *p->probe = (c->last.status & SARNEL_STATUS_PROBE) != 0;
    for (i = 0; i < 16; ++i) {
        *p->input[i] = (c->last.inputs >> i & 1u) != 0;
    }
}

void rt_read(void* arg, long period) {
    rt_card* c = arg;
    rt_pins* p = c->pins;
    const hal_u32_t limit = p->max_missed > 0 ? p->max_missed : 1;
    sarnel_sample sample;
    sarnel_probe_event event;
    int taken = 0;
    (void)period;
    if (sarnel_sample_take(c->card, &sample) == SARNEL_OK) {
        c->last = sample;
        c->have_sample = 1;
        *p->missed_in_a_row = 0;
        if (sarnel_sample_take_probe(c->card, &event, &taken) == SARNEL_OK && taken) {
            c->latched_counts[0] = event.values[0];
            c->latched_counts[1] = event.values[1];
            c->latched_counts[2] = event.values[2];
            *p->latch_count = event.sequence;
        }
        if (*p->fault_reset) {
            *p->fault = 0;
        }
    } else {
        /* The last values are held. */
        ++*p->missed;
        ++*p->missed_in_a_row;
        if (*p->missed_in_a_row >= limit) {
            *p->fault = 1;
        }
    }
    *p->card_ok = *p->missed_in_a_row < limit;
    publish(c);
}

void rt_write(void* arg, long period) {
    rt_card* c = arg;
    rt_pins* p = c->pins;
    unsigned wanted = 0;
    int i;
    (void)period;
    for (i = 0; i < 8; ++i) {
        wanted |= (*p->output[i] ? 1u : 0u) << i;
    }
    /* Written until a sample shows them: its read-back follows the write in the same send. */
    if (!c->shared && (!c->have_sample || c->last.outputs != wanted)) {
        sarnel_sample_set_outputs(c->card, (uint8_t)wanted);
    }
    sarnel_sample_send(c->card);
}
