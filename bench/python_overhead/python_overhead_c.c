/* Times Net_Get_Encoder from C against a card at ADDRESS: prints the median and 90th percentile in ns. */
#define _POSIX_C_SOURCE 200809L /* clock_gettime */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "sarnel.h"

static long long Now_Ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static int Compare(const void* a, const void* b) {
    const long long x = *(const long long*)a;
    const long long y = *(const long long*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: python_overhead_c ADDRESS ROUNDS\n");
        return 2;
    }
    const int rounds = atoi(argv[2]);
    if (rounds < 1) {
        fprintf(stderr, "python_overhead_c: ROUNDS must be at least 1\n");
        return 2;
    }
    long long* times = malloc(sizeof *times * (size_t)rounds);
    if (!times || Net_Init(argv[1]) != 1) {
        fprintf(stderr, "python_overhead_c: no card at %s\n", argv[1]);
        return 1;
    }
    int32_t counts[3];
    int failed = 0;
    for (int i = 0; i < rounds / 10; ++i) { /* warm-up */
        Net_Get_Encoder(counts);
    }
    for (int i = 0; i < rounds; ++i) {
        const long long start = Now_Ns();
        failed += Net_Get_Encoder(counts) != 1;
        times[i] = Now_Ns() - start;
    }
    Net_Close();
    qsort(times, (size_t)rounds, sizeof *times, Compare);
    printf("%lld %lld %d\n", times[rounds / 2], times[rounds * 9 / 10], failed);
    free(times);
    return 0;
}
