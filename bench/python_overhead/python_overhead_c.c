/* Times sarnel_read_positions from C against the card at URI: prints the number of failed calls, then
   the ns of each call, one a line. */
#define _POSIX_C_SOURCE 200809L /* clock_gettime */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "sarnel_card.h"

/* Times each sarnel_read_positions call on its own against the monotonic clock. main checks its
   arguments, opens the card, makes some untimed reads, then stores one duration per round.
   Printing waits until the card is closed, so output never falls inside a timed span. A failed
   read keeps its place among the times and is also counted in the first number printed. */
static long long Now_Ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: python_overhead_c URI ROUNDS\n");
        return 2;
    }
    const int rounds = atoi(argv[2]);
    if (rounds < 1) {
        fprintf(stderr, "python_overhead_c: ROUNDS must be at least 1\n");
        return 2;
    }
    long long* times = malloc(sizeof *times * (size_t)rounds);
    sarnel_card* card = NULL;
    if (!times || sarnel_open(argv[1], &card) != SARNEL_OK) {
        fprintf(stderr, "python_overhead_c: no card at %s\n", argv[1]);
        return 1;
    }
    int32_t counts[3];
    int failed = 0;
    /* Integer division: 25 rounds give 2 untimed reads, and fewer than 10 rounds give none. */
    for (int i = 0; i < rounds / 10; ++i) { /* warm-up */
        sarnel_read_positions(card, counts);
    }
    for (int i = 0; i < rounds; ++i) {
        const long long start = Now_Ns();
        failed += sarnel_read_positions(card, counts) != SARNEL_OK;
        times[i] = Now_Ns() - start;
    }
    sarnel_close(card);
    printf("%d\n", failed);
    for (int i = 0; i < rounds; ++i) {
        printf("%lld\n", times[i]);
    }
    free(times);
    return 0;
}
