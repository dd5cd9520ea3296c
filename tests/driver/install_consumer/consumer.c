/* Links against the installed library, checks that it loads and that its header is plain C. */
#include <stdio.h>

#include <sarnel.h>

int main(void) {
    /* Without a Net_Init no start is outstanding: -1, and nothing goes on the wire. */
    int result = Net_Close();
    printf("libsarnel loaded; built-in card address %s; Net_Close() = %d\n", SARNEL_DEFAULT_CARD_ADDRESS,
           result);
    return result == -1 ? 0 : 1;
}
