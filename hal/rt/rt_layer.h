/* What sarnel_rt asks of the programs' layer (common/): the link a card text names, and the card's
 * advisory lock, the one every program of ours takes (common/card_lock.h). */
#ifndef SARNEL_RT_LAYER_H
#define SARNEL_RT_LAYER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The link the card text `uri` is on, SARNEL_LINK_UDP or SARNEL_LINK_RS485, as the programs check
 * their --card texts (a host name is looked up); 0 for a text that is no card, and `problem` says
 * what is wrong with it ("cards: 'udp:1.2.3.400' is not udp:ADDRESS[:PORT] ...: 400 is above 255"). */
int rt_card_link(const char* uri, char* problem, size_t size);

enum rt_lock_outcome {
    RT_LOCK_TAKEN, /* held by this process now */
    RT_LOCK_HELD,  /* another process holds it: `problem` names its pid */
    RT_LOCK_NONE,  /* no lock could be made: `problem` says why */
};

/* Takes the lock of card `index` (0 to RT_MAX_CARDS - 1) named by `uri`, without waiting; `problem`
 * gets the reason for RT_LOCK_HELD and RT_LOCK_NONE. */
enum rt_lock_outcome rt_lock_take(int index, const char* uri, char* problem, size_t size);

/* Lets every lock taken go. */
void rt_lock_release_all(void);

#ifdef __cplusplus
}
#endif

#endif
