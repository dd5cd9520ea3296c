/* The advisory lock of each sarnel_rt card, the one every program of ours takes (common/card_lock.h). */
#ifndef SARNEL_RT_LOCK_H
#define SARNEL_RT_LOCK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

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
