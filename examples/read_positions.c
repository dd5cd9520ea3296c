/* read_positions: connects to a card, prints the three counts and the status word a few times.
 * Usage: read_positions ADDRESS [COUNT]   (COUNT readings 200 ms apart, default 10) */
#define _POSIX_C_SOURCE 199309L
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <sarnel.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s ADDRESS [COUNT]\n", argv[0]);
        return 2;
    }
    long readings = argc > 2 ? strtol(argv[2], NULL, 10) : 10;
    if (!Net_Init(argv[1])) {
        fprintf(stderr, "no card answered at %s\n", argv[1]);
        Net_Close();
        return 1;
    }
    int failures = 0;
    for (long i = 0; i < readings; ++i) {
        int32_t counts[3];
        uint32_t status;
        if (Net_Get_Encoder(counts) && Net_Read_Latch_Status(&status)) {
            printf("X %11" PRId32 "  Y %11" PRId32 "  Z %11" PRId32 "  status 0x%08" PRIX32 "\n", counts[0],
                   counts[1], counts[2], status);
        } else {
            printf("no reply\n");
            ++failures;
        }
        fflush(stdout);
        struct timespec pause = {0, 200 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    Net_Close();
    return failures == readings ? 1 : 0;
}
