/* read_positions: connects to a card, prints the three counts and the status word a few times.
 * Usage: read_positions ADDRESS [COUNT]   (COUNT readings 200 ms apart, default 10) */
#define _POSIX_C_SOURCE 200112L
#include <arpa/inet.h>
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <sarnel.h>

/* Checks the arguments, connects, then prints one line per reading. The exit status is 2 for bad
   usage, 1 when the card did not answer or every reading failed, and 0 when at least one
   succeeded. Net_Close follows Net_Init on both the failed and the normal path. */
static void usage(FILE* out, const char* program) {
    fprintf(out,
            "usage: %s ADDRESS [COUNT]\n"
            "  ADDRESS  the card's IPv4 address, e.g. 192.168.0.100\n"
            "  COUNT    how many readings, 200 ms apart (default 10)\n",
            program);
}

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        usage(stdout, argv[0]);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        usage(stderr, argv[0]);
        return 2;
    }
    /* The arguments are checked before anything goes to the card. */
    struct in_addr address;
    if (inet_pton(AF_INET, argv[1], &address) != 1) {
        fprintf(stderr, "%s: %s is not an IPv4 address (dotted decimal, e.g. 192.168.0.100)\n", argv[0],
                argv[1]);
        return 2;
    }
    long readings = 10;
    if (argc > 2) {
        char* end = NULL;
        /* strtol reports overflow only through errno, so it must be 0 beforehand. The end pointer
           catches the rest: no digits at all, or a tail as in "10x". */
        errno = 0;
        readings = strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || errno != 0 || readings < 1 || readings > 1000000) {
            fprintf(stderr, "%s: COUNT must be a whole number from 1 to 1000000, not %s\n", argv[0], argv[2]);
            return 2;
        }
    }
    if (!Net_Init(argv[1])) {
        fprintf(stderr, "no card answered at %s\n", argv[1]);
        Net_Close();
        return 1;
    }
    int failures = 0;
    for (long i = 0; i < readings; ++i) {
        int32_t counts[3];
        uint32_t status;
        /* The status is asked for only once the counts are in; either failure makes the whole
           reading "no reply", so unset values are never printed. */
        if (Net_Get_Encoder(counts) && Net_Read_Latch_Status(&status)) {
            printf("X %11" PRId32 "  Y %11" PRId32 "  Z %11" PRId32 "  status 0x%08" PRIX32 "\n", counts[0],
                   counts[1], counts[2], status);
        } else {
            printf("no reply\n");
            ++failures;
        }
        /* Shows each line at once even when the output is a pipe. */
        fflush(stdout);
        /* No wait after the last reading: 10 readings pause 9 times, 1.8 s in all. */
        if (i + 1 < readings) {
            struct timespec pause = {0, 200 * 1000 * 1000};
            nanosleep(&pause, NULL);
        }
    }
    Net_Close();
    return failures == readings ? 1 : 0;
}
