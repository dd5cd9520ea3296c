/* sarnel_rt: the cards in LinuxCNC's servo thread. Loading opens every card, takes its lock and
 * re-arms its latch (a shared card: neither), and makes its pins and its read and write functions;
 * unloading closes them. */
#include "rtapi.h"
#include "rtapi_app.h"
#include "rtapi_string.h"

#include "hal.h"
#include "rt_card.h"
#include "rt_layer.h"
#include "sarnel_card.h"

MODULE_AUTHOR("Sarnel");
MODULE_DESCRIPTION("Three-axis acquisition cards in the servo thread, over UDP, never waiting");
MODULE_LICENSE("GPL");

static char* cards[RT_MAX_CARDS];
RTAPI_MP_ARRAY_STRING(cards, RT_MAX_CARDS, "the cards, udp:ADDRESS[:PORT] each");
static char* names[RT_MAX_CARDS];
RTAPI_MP_ARRAY_STRING(names, RT_MAX_CARDS, "their names, in place of sarnel-rt.N");
static int shared[RT_MAX_CARDS];
RTAPI_MP_ARRAY_INT(
    shared, RT_MAX_CARDS,
    "1 for a card another program holds: only read, no outputs written, no probe events taken");

/* Replies at load are awaited as every card call awaits them; a lost one is asked again. */
static const int kOpenRetries = 2;
/* The longest name that leaves room for its longest HAL name, ".write.tmax-increased". */
static const size_t kMaxName = HAL_NAME_LEN - 21;

static int comp_id = -1;
static rt_card rt[RT_MAX_CARDS];
static int count;

static void close_cards(void) {
    int i;
    for (i = 0; i < count; ++i) {
        sarnel_close(rt[i].card);
        rt[i].card = NULL;
    }
    count = 0;
    rt_lock_release_all();
}

static int fail(int result) {
    close_cards();
    hal_exit(comp_id);
    return result;
}

/* Opens card i and makes what HAL shows of it; 0, or a negative error after a message. */
static int set_up(int i) {
    rt_card* c = &rt[i];
    sarnel_options options = {sizeof(sarnel_options), 0, kOpenRetries, NULL, NULL};
    char function[HAL_NAME_LEN + 1];
    char problem[512];
    int r;
    if (names[i] != NULL && names[i][0] != '\0') {
        if (strlen(names[i]) > kMaxName) {
            rtapi_print_msg(RTAPI_MSG_ERR, "sarnel_rt: the name %s is longer than %d characters\n", names[i],
                            (int)kMaxName);
            return -EINVAL;
        }
        rtapi_snprintf(c->name, sizeof c->name, "%s", names[i]);
    } else {
        rtapi_snprintf(c->name, sizeof c->name, "sarnel-rt.%d", i);
    }
    if (shared[i] != 0 && shared[i] != 1) {
        rtapi_print_msg(RTAPI_MSG_ERR, "sarnel_rt: shared=%d for %s: give 0 or 1\n", shared[i], cards[i]);
        return -EINVAL;
    }
    c->shared = shared[i];
    switch (rt_card_link(cards[i], problem, sizeof problem)) {
    case SARNEL_LINK_UDP:
        break;
    case SARNEL_LINK_RS485:
        rtapi_print_msg(RTAPI_MSG_ERR, "sarnel_rt: %s: not a udp: card (RS485 cannot serve a servo thread)\n",
                        cards[i]);
        return -EINVAL;
    default:
        rtapi_print_msg(RTAPI_MSG_ERR, "sarnel_rt: %s\n", problem);
        return -EINVAL;
    }
    /* Two programs on one card would fight over its outputs and split its probe events; a shared
     * card is only read, and takes no lock. */
    switch (c->shared ? RT_LOCK_TAKEN : rt_lock_take(i, cards[i], problem, sizeof problem)) {
    case RT_LOCK_TAKEN:
        break;
    case RT_LOCK_HELD:
        rtapi_print_msg(RTAPI_MSG_ERR, "sarnel_rt: %s\n", problem);
        return -EBUSY;
    case RT_LOCK_NONE:
        rtapi_print_msg(RTAPI_MSG_ERR, "sarnel_rt: warning: %s; going on without the card's lock\n", problem);
        break;
    }
    r = sarnel_open_with(cards[i], &options, &c->card);
    if (r != SARNEL_OK) {
        rtapi_print_msg(RTAPI_MSG_ERR, "sarnel_rt: cannot open card %s (%s): %s\n", cards[i], c->name,
                        sarnel_strerror(r));
        return r == SARNEL_E_INVALID ? -EINVAL : -ENODEV;
    }
    ++count;
    if (c->shared) {
        /* The latch is the holder's. */
        sarnel_sample_set_probe(c->card, 0);
        rtapi_print_msg(RTAPI_MSG_INFO, "sarnel_rt: %s (%s) shared: only read\n", c->name, cards[i]);
    } else {
        /* Whatever the card latched before the load is not an event of this session. */
        r = sarnel_rearm_latch(c->card);
        if (r != SARNEL_OK) {
            rtapi_print_msg(RTAPI_MSG_ERR, "sarnel_rt: warning: %s: re-arming the probe latch: %s\n", c->name,
                            sarnel_strerror(r));
        }
    }
    r = rt_make_pins(comp_id, c->name, &c->pins);
    if (r != 0) {
        rtapi_print_msg(RTAPI_MSG_ERR, "sarnel_rt: HAL refused the pins of %s (error %d: a name in use?)\n",
                        c->name, r);
        return r;
    }
    rtapi_snprintf(function, sizeof function, "%s.read", c->name);
    r = hal_export_funct(function, rt_read, c, 1, 0, comp_id);
    if (r == 0) {
        rtapi_snprintf(function, sizeof function, "%s.write", c->name);
        r = hal_export_funct(function, rt_write, c, 1, 0, comp_id);
    }
    if (r != 0) {
        rtapi_print_msg(RTAPI_MSG_ERR, "sarnel_rt: HAL refused the function %s (error %d)\n", function, r);
        return r;
    }
    /* The first period's read finds this sample. */
    sarnel_sample_send(c->card);
    return 0;
}

int rtapi_app_main(void) {
    int i;
    int r;
    comp_id = hal_init("sarnel_rt");
    if (comp_id < 0) {
        rtapi_print_msg(RTAPI_MSG_ERR, "sarnel_rt: hal_init failed (%d)\n", comp_id);
        return comp_id;
    }
    if (cards[0] == NULL || cards[0][0] == '\0') {
        rtapi_print_msg(RTAPI_MSG_ERR, "sarnel_rt: no card: give cards=udp:ADDRESS[,udp:ADDRESS...]\n");
        return fail(-EINVAL);
    }
    for (i = 0; i < RT_MAX_CARDS && cards[i] != NULL && cards[i][0] != '\0'; ++i) {
        r = set_up(i);
        if (r != 0) {
            return fail(r);
        }
    }
    for (; i < RT_MAX_CARDS; ++i) {
        if (names[i] != NULL && names[i][0] != '\0') {
            rtapi_print_msg(RTAPI_MSG_ERR, "sarnel_rt: more names than cards (%s has none)\n", names[i]);
            return fail(-EINVAL);
        }
        if (shared[i] != 0) {
            rtapi_print_msg(RTAPI_MSG_ERR, "sarnel_rt: more shared= values than cards (%d given)\n", count);
            return fail(-EINVAL);
        }
    }
    rtapi_print_msg(RTAPI_MSG_INFO, "sarnel_rt: %d card(s) ready\n", count);
    hal_ready(comp_id);
    return 0;
}

void rtapi_app_exit(void) {
    /* The functions leave the threads first: no period may find its card closed. */
    hal_exit(comp_id);
    close_cards();
}
