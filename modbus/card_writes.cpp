// A write job's steps in the order of the registers: lights, presets, latch, searches, cancels,
// then the outputs.
#include "card_writes.h"

namespace sarnel_modbus {

namespace {

// Turns one write job into card commands, sent one after the other until one fails. carry_out
// hands the job to steps, which skips what the masks leave unset and returns the first code other
// than SARNEL_OK. Steps already done are not undone, so a failed job can have changed part of the
// card. A full light or output mask goes out as a single command, a partial one as a command per
// channel.
int lights(sarnel_card* card, const WriteJob& job) {
    if (job.light_mask == 0x1F)
        return sarnel_set_lights_confirmed(card, job.lights);
    // The others keep what the card has.
    for (int k = 0; k < 5; ++k) {
        if (!(job.light_mask & (1u << k)))
            continue;
        // Channels count from 1 here while mask bits count from 0: mask 0x05 sets lights 1 and 3.
        const int rc = sarnel_set_light(card, k + 1, job.lights[k]);
        if (rc != SARNEL_OK)
            return rc;
    }
    return SARNEL_OK;
}

int outputs(sarnel_card* card, const WriteJob& job) {
    if (job.output_mask == 0xFF)
        return sarnel_write_outputs_confirmed(card, job.outputs);
    for (int k = 0; k < 8; ++k) {
        if (!(job.output_mask & (1u << k)))
            continue;
        // With mask 0x06 and outputs 0x04, output 2 is cleared and output 3 set; no command goes
        // out for the others.
        const int rc = sarnel_write_output_confirmed(card, k + 1, (job.outputs >> k) & 1);
        if (rc != SARNEL_OK)
            return rc;
    }
    return SARNEL_OK;
}

int steps(sarnel_card* card, const WriteJob& job) {
    int rc = SARNEL_OK;
    if (job.light_mask && (rc = lights(card, job)) != SARNEL_OK)
        return rc;
    for (int axis = 0; axis < 3; ++axis) {
        if ((job.preset_mask & (1u << axis)) &&
            (rc = sarnel_preset(card, axis, job.presets[axis])) != SARNEL_OK)
            return rc;
    }
    if (job.reset_latch && (rc = sarnel_rearm_latch(card)) != SARNEL_OK)
        return rc;
    for (int axis = 0; axis < 3; ++axis) {
        if ((job.search_mask & (1u << axis)) && (rc = sarnel_search(card, axis)) != SARNEL_OK)
            return rc;
    }
    for (int axis = 0; axis < 3; ++axis) {
        if ((job.cancel_mask & (1u << axis)) && (rc = sarnel_cancel_search(card, axis)) != SARNEL_OK)
            return rc;
    }
    if (job.output_mask)
        return outputs(card, job);
    return SARNEL_OK;
}

} // namespace

void carry_out(sarnel_card* card, WriteJob& job) {
    // Without a card nothing is sent, and the job ends as kFailed with SARNEL_E_SEND as its card
    // result.
    const int rc = card ? steps(card, job) : SARNEL_E_SEND;
    job.card_result = rc;
    job.result = rc == SARNEL_OK              ? JobResult::kDone
                 : rc == SARNEL_E_UNSUPPORTED ? JobResult::kUnsupported
                                              : JobResult::kFailed;
}

} // namespace sarnel_modbus
