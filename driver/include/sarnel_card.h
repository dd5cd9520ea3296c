/*
 * sarnel_card.h - the card as an object: any number of cards per process, over either link.
 *
 * A card is opened from a text, "udp:ADDRESS[:PORT]" or "rs485:DEVICE[@BAUD]", and every command
 * is a function on it. Each card has its own UDP socket, or its own serial port and receiver
 * thread, its own lock, reply time-out, retries and trace. The process-wide links of sarnel.h
 * are independent of the cards and keep working beside them.
 *
 * Results: SARNEL_OK (0) is success, every failure is one of the negative SARNEL_E_ codes below,
 * and sarnel_strerror gives its text. Output arguments are written on SARNEL_OK only. A null card
 * or a null required pointer is SARNEL_E_INVALID, with nothing sent.
 *
 * Threads: calls on one card from several threads are serialised by the card's lock: they wait
 * their turn and never take each other's replies. Calls on different cards run in parallel.
 * Closing a card while another thread is inside a call on it, or will call it, is a caller error
 * (as freeing memory another thread uses): the caller makes sure no call is under way.
 *
 * Waits: every request-reply command sends its request, then waits for the reply up to the card's
 * time-out on the monotonic clock. The default is the link's own: 50 ms after the send over UDP,
 * as Net_ commands wait; over RS485 the 100 looks, 1 ms apart, of the RS485_ commands (about
 * 105 ms). With retries set, a request that timed out or drew a reply that failed its check is
 * sent again, after the same discard of stale replies as the first: at most 1 + retries requests
 * per command. A refusal is never retried. Send-only commands (most UDP writes: the card does
 * not answer them) are sent once, and SARNEL_OK then means only that the datagram left; the
 * confirmed writes read the card back to know more.
 *
 * Replies: over UDP a reply must come from the card's IPv4 address, be at most 32 bytes long
 * and repeat the request's code in byte 0; any other datagram that arrives during the wait is
 * discarded and the wait goes on. Over RS485 replies are matched by their code as in sarnel.h.
 *
 * A serial port that goes away (a USB adapter pulled) makes calls fail with SARNEL_E_SEND; a call
 * after the device is back opens it again by itself, with the same line settings, and the card
 * object goes on working. A UDP card that was silent and answers again just works.
 *
 * After fork(), a card opened by the parent returns SARNEL_E_FORKED for every call in the child
 * and touches nothing; sarnel_close in the child frees the child's copy without closing,
 * restoring or unlocking anything of the parent's.
 *
 * The library allocates at sarnel_open only: no allocation per call, no thread that spins, no
 * output on stdout or stderr, every wait bounded.
 */
#ifndef SARNEL_CARD_H
#define SARNEL_CARD_H

#include <stddef.h>
#include <stdint.h>

#include "sarnel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sarnel_card sarnel_card;

/* ---- Results ------------------------------------------------------------------------------- */

#define SARNEL_OK 0
#define SARNEL_E_INVALID (-1)     /* a bad argument or address text: nothing was sent */
#define SARNEL_E_SEND (-2)        /* the request could not be sent or written */
#define SARNEL_E_TIMEOUT (-3)     /* no reply within the time-out, after every retry */
#define SARNEL_E_CHECK (-4)       /* a reply that failed its check, or an error notice */
#define SARNEL_E_REFUSED (-5)     /* the card refused the command */
#define SARNEL_E_UNSUPPORTED (-6) /* this link has no such command: nothing was sent */
/* SARNEL_E_BUSY: the device is held by another program or another card of this process, or a call
 * on the card came from inside its own trace callback. */
#define SARNEL_E_BUSY (-7)
#define SARNEL_E_OPEN (-8)        /* the link could not be opened (no such device, no permission, ...) */
#define SARNEL_E_UNCONFIRMED (-9) /* a confirmed write whose read-back differs */
#define SARNEL_E_NOT_SERIAL (-10) /* the device is not a serial port (a file, /dev/null, a FIFO, ...) */
#define SARNEL_E_FORKED (-11)     /* the card was opened by the parent of this process (after fork) */
#define SARNEL_E_PENDING (-12)    /* sarnel_sample_take: the replies of the last send are not all in yet */

/* A static text for `result`: one of its own for each code above ("no reply" for SARNEL_E_TIMEOUT,
 * ...), "success" for SARNEL_OK, a generic text for any other value. Never NULL; thread-safe. */
SARNEL_API const char* sarnel_strerror(int result);

/* ---- Axes and links ------------------------------------------------------------------------ */

#define SARNEL_AXIS_X 0
#define SARNEL_AXIS_Y 1
#define SARNEL_AXIS_Z 2
#define SARNEL_AXIS_ALL 3 /* the reference search and its cancel: all three axes */

#define SARNEL_LINK_UDP 1
#define SARNEL_LINK_RS485 2

#define SARNEL_DEFAULT_PORT 4000   /* the card's UDP port when the uri names none */
#define SARNEL_DEFAULT_BAUD 115200 /* the RS485 line rate when the uri names none */

/* ---- Trace --------------------------------------------------------------------------------- */

typedef struct sarnel_frame {
    int sent;             /* 1 for a frame the library sent, 0 for one it received */
    int discarded;        /* 1 for a received frame that was not taken as a reply (stale, foreign) */
    int64_t time_ns;      /* CLOCK_REALTIME when it went out or came in (the kernel's stamp where
                             there is one) */
    const uint8_t* bytes; /* valid during the callback only */
    uint32_t length;
} sarnel_frame;

/* Called for every frame sent and received on a card, on the thread that made the call on the
 * card (RS485 frames the receiver took in are handed over during the call that follows them).
 * A call on the same card from inside the callback returns SARNEL_E_BUSY (as does a call on a card
 * that a sarnel_read_many of this thread still reads); sarnel_close is put off until the call ends. */
typedef void (*sarnel_trace_fn)(void* user, const sarnel_card* card, const sarnel_frame* frame);

/* ---- Opening and closing ------------------------------------------------------------------- */

/* Opens the card named by `uri` and sends its init request (code F0 on either link):
 *   "udp:ADDRESS[:PORT]"  ADDRESS made of digits and dots is dotted-decimal IPv4 and never looked
 *                         up ("udp:300.1.1.1" is SARNEL_E_INVALID); any other ADDRESS is a host
 *                         name, looked up once here (IPv4), when it is one: labels of letters,
 *                         digits and hyphens (not first or last), at most 63 each, 253 in all, and
 *                         not a number in another form that the resolver would take as an address
 *                         ("udp:0x7f.0.210.1", "udp:0x7f000001"); anything else is SARNEL_E_INVALID
 *                         without a lookup. PORT 1 to 65535, 4000 when left out.
 *   "rs485:DEVICE[@BAUD]" DEVICE a path such as /dev/ttyUSB0, BAUD bits per second (115200 when
 *                         left out), 8 data bits, no parity, one stop bit, as RS485_ComOpen.
 * Results: SARNEL_OK with *card the new card; SARNEL_E_INVALID for a text that is not such a uri or
 * a host that does not resolve (nothing sent); SARNEL_E_OPEN, SARNEL_E_BUSY or SARNEL_E_NOT_SERIAL
 * when the serial device cannot be opened (missing or not permitted, held, not a serial port);
 * the result of the init request when it fails (SARNEL_E_TIMEOUT for a card that does not answer).
 * On failure *card is NULL and nothing stays open. */
SARNEL_API int sarnel_open(const char* uri, sarnel_card** card);

/* The options of sarnel_open_with. Set `size` to sizeof(sarnel_options); fields the caller's
 * version of the record does not have keep their defaults. */
typedef struct sarnel_options {
    uint32_t size;         /* sizeof(sarnel_options), so that the record can grow */
    int timeout_ms;        /* 0: the link's default */
    int retries;           /* 0: none */
    sarnel_trace_fn trace; /* NULL: none */
    void* trace_user;
} sarnel_options;

/* As sarnel_open, with the options in force from the init request on, so that a slow or lossy
 * card can be opened and the init exchange is traced too (also when it fails). NULL options: as
 * sarnel_open. A negative time-out or retry count, or a size smaller than the record's first
 * field, is SARNEL_E_INVALID. */
SARNEL_API int sarnel_open_with(const char* uri, const sarnel_options* options, sarnel_card** card);

/* The OS's reason for this thread's last failed sarnel_open or sarnel_open_with: the errno value
 * of the system call that failed when the result was SARNEL_E_OPEN, SARNEL_E_BUSY or
 * SARNEL_E_NOT_SERIAL (ENOENT for a missing device, EACCES without permission, EWOULDBLOCK for a
 * port another program holds, ENOTTY for a device that is no terminal), for strerror; 0 after an
 * open that succeeded or failed for another reason. Each thread has its own. */
SARNEL_API int sarnel_open_errno(void);

/* Closes the card's link (its socket, or its receiver and port, with the port's settings put back)
 * and frees it. NULL is allowed. Called from inside the card's own trace callback (or from another
 * card's callback while a sarnel_read_many of this thread still reads the card), the close is put
 * off until the call under way on the card ends: that call finishes and returns its result, and
 * the card is closed as it returns; the caller must not use the card afterwards. From the trace
 * callback of a sarnel_open_with's init exchange, the open then fails with SARNEL_E_BUSY. */
SARNEL_API void sarnel_close(sarnel_card* card);

/* The uri as given to sarnel_open; "" for NULL. */
SARNEL_API const char* sarnel_uri(const sarnel_card* card);

/* SARNEL_LINK_UDP or SARNEL_LINK_RS485; 0 for NULL. */
SARNEL_API int sarnel_link(const sarnel_card* card);

/* A UDP card's address as resolved at open: address[0..3] (address[0] the leftmost number) and
 * *port. SARNEL_E_UNSUPPORTED for an RS485 card. Sends nothing, takes no lock: it may be called
 * from the card's trace callback, also during the open. */
SARNEL_API int sarnel_udp_peer(const sarnel_card* card, uint8_t address[4], uint16_t* port);

/* An RS485 card's device path as given in its uri ("" for a UDP card or NULL). As sarnel_udp_peer,
 * it may be called from the trace callback. */
SARNEL_API const char* sarnel_device(const sarnel_card* card);

/* ---- Settings ------------------------------------------------------------------------------ */

#define SARNEL_MAX_TIMEOUT_MS 60000 /* the longest reply wait a card takes */
#define SARNEL_MAX_RETRIES 100      /* the most retries a card takes */

/* The reply wait, 1 to SARNEL_MAX_TIMEOUT_MS; 0 puts back the link's default (above). Anything
 * else is SARNEL_E_INVALID and changes nothing. */
SARNEL_API int sarnel_set_timeout(sarnel_card* card, int milliseconds);

/* The reply wait now in force, in milliseconds (the default shows as 50 over UDP and 105 over
 * RS485); a negative result for NULL. */
SARNEL_API int sarnel_timeout(const sarnel_card* card);

/* How many times a request-reply command is sent again after a time-out or a check error,
 * 0 to SARNEL_MAX_RETRIES; default 0. Anything else is SARNEL_E_INVALID and changes nothing. */
SARNEL_API int sarnel_set_retries(sarnel_card* card, int retries);

/* Sets the trace callback; NULL `fn` turns the trace off. */
SARNEL_API int sarnel_set_trace(sarnel_card* card, sarnel_trace_fn fn, void* user);

/* The highest rate, in samples per second, at which sarnel_read_sample can be called back to back
 * on this link: 2000 over UDP; over RS485 what the line rate allows for its two exchanges (about
 * 89 at 115200 bit/s). Programs that poll at a rate cap it here. 0 for NULL. */
SARNEL_API int sarnel_max_rate(const sarnel_card* card);

/* ---- Scales ------------------------------------------------------------------------------- */

/* The resolutions of the scales the card reads, as one count in 0.0001 mm: 50 (5 um), 20, 10, 5
 * and 1 (0.1 um). 1 when `resolution` is one of them, else 0. */
SARNEL_API int sarnel_resolution_valid(int resolution);

/* `counts` in millimetres at `resolution` (counts x resolution / 10000, exact for every count);
 * 0.0 for a resolution sarnel_resolution_valid refuses. */
SARNEL_API double sarnel_counts_to_mm(int32_t counts, int resolution);

/* ---- Uris without a card ------------------------------------------------------------------- */

/* The same as sarnel_max_rate for a card not opened yet, from its uri: SARNEL_E_INVALID for a text
 * that is no card. */
SARNEL_API int sarnel_uri_max_rate(const char* uri);

/* The reply wait, in milliseconds, that a card of `uri` has when opened without a time-out set, as
 * sarnel_timeout shows it (50 over UDP, 105 over RS485): for a message about a card not opened.
 * SARNEL_E_INVALID for a text that is no card's (not checked further than sarnel_uri_link). */
SARNEL_API int sarnel_uri_timeout(const char* uri);

/* SARNEL_OK when sarnel_open would take `uri` as a card's text (a host name is looked up), else
 * SARNEL_E_INVALID: the check of the open, without opening anything. */
SARNEL_API int sarnel_uri_check(const char* uri);

/* SARNEL_LINK_UDP or SARNEL_LINK_RS485 for a uri of that link (not checked further), 0 for any other
 * text or NULL. */
SARNEL_API int sarnel_uri_link(const char* uri);

/* A "udp:" uri's address and port as sarnel_open would resolve them (a host name is looked up):
 * address[0..3] (address[0] the leftmost number) and *port. SARNEL_E_INVALID for a text that is no
 * such uri or does not resolve. Sends nothing. */
SARNEL_API int sarnel_uri_peer(const char* uri, uint8_t address[4], uint16_t* port);

/* An "rs485:" uri's device path, copied with its terminating zero into device[0..size), and its
 * line rate in *baud (115200 when the uri names none). `device` may be NULL with `size` 0, and
 * `baud` NULL, when not wanted. SARNEL_E_INVALID for a text that is no such uri, or a device path
 * that does not fit in `size`. */
SARNEL_API int sarnel_uri_device(const char* uri, char* device, size_t size, uint32_t* baud);

/* ---- Capabilities -------------------------------------------------------------------------- */

/* The commands of the card API, for sarnel_has. */
typedef enum sarnel_command {
    SARNEL_CMD_READ_POSITIONS,
    SARNEL_CMD_PRESET,
    SARNEL_CMD_READ_LATCH,
    SARNEL_CMD_READ_STATUS,
    SARNEL_CMD_RESET_LATCH,
    SARNEL_CMD_SEARCH,
    SARNEL_CMD_CANCEL_SEARCH,
    SARNEL_CMD_READ_INPUTS,
    SARNEL_CMD_READ_OUTPUTS,
    SARNEL_CMD_WRITE_OUTPUT,
    SARNEL_CMD_WRITE_OUTPUTS,
    SARNEL_CMD_READ_LIGHTS,
    SARNEL_CMD_SET_LIGHTS,
    SARNEL_CMD_SET_PROBE_LOGIC,
    SARNEL_CMD_SET_DEBOUNCE,
    SARNEL_CMD_SET_TRIGGER_MODE,
    SARNEL_CMD_SET_LED,
    SARNEL_CMD_SET_EZ_LOGIC,
    SARNEL_CMD_SET_EZ_SETTINGS,
    SARNEL_CMD_READ_FIRMWARE,
    SARNEL_CMD_SET_NETWORK,
    SARNEL_CMD_RESET_CARD,
    SARNEL_CMD_INIT,
    SARNEL_CMD_SET_BAUD_CODE,
    SARNEL_CMD_READ_MULTI,
    SARNEL_CMD_COUNT /* not a command: the number of them */
} sarnel_command;

/* 1 when the card's link has `command`, 0 when it has not (its function returns
 * SARNEL_E_UNSUPPORTED without sending) or for NULL or a value outside the enumeration. Sends
 * nothing. Over RS485 there is no cancel of a reference search, no firmware versions, no network
 * settings, no reset and no two-argument EZ logic; over UDP no EZ settings, no baud code and no
 * combined read. */
SARNEL_API int sarnel_has(const sarnel_card* card, sarnel_command command);

/* The command's name as the programs say it ("read positions", "preset", ...); "" outside the
 * enumeration. */
SARNEL_API const char* sarnel_command_name(sarnel_command command);

/* ---- Readings ------------------------------------------------------------------------------ */

/* counts[0..2] = X, Y, Z (UDP code 0x01, RS485 A0). */
SARNEL_API int sarnel_read_positions(sarnel_card* card, int32_t counts[3]);

/* *status = the 32-bit status word, bits as SARNEL_STATUS_* (UDP 0x07, RS485 B0). */
SARNEL_API int sarnel_read_status(sarnel_card* card, uint32_t* status);

/* values[0..2] = the latched X, Y, Z counts, values[3..5] = the card's three further values
 * (UDP 0x03 in one reply; RS485 B2, then B7: both must succeed). */
SARNEL_API int sarnel_read_latch(sarnel_card* card, int32_t values[6]);

/* *bits = the 16 inputs, input k+1 in bit k (UDP 0x13, RS485 C3). */
SARNEL_API int sarnel_read_inputs(sarnel_card* card, uint16_t* bits);

/* *bits = the 8 outputs, output k+1 in bit k (UDP 0x12, RS485 C2). */
SARNEL_API int sarnel_read_outputs(sarnel_card* card, uint8_t* bits);

/* levels[0..4] = the five light levels, channel 1 first (UDP 0x0F, RS485 D1). */
SARNEL_API int sarnel_read_lights(sarnel_card* card, uint8_t levels[5]);

/* *arm and *fpga = the firmware versions, major in the high nibble (0x12 is V1.2). UDP 0x1F only. */
SARNEL_API int sarnel_read_firmware(sarnel_card* card, uint8_t* arm, uint8_t* fpga);

/* A firmware version byte as text: the high nibble, a dot, the low nibble, each in decimal, so
 * every byte has one text, "0.0" to "15.15" (0x12 is "1.2", 0x1A "1.10"). Writes it with its
 * terminating zero into buffer[0..size): SARNEL_OK, or SARNEL_E_INVALID for a NULL buffer or a size
 * below SARNEL_VERSION_TEXT_SIZE (then "" when size is not 0). Sends nothing; thread-safe. */
#define SARNEL_VERSION_TEXT_SIZE 6
SARNEL_API int sarnel_version_text(uint8_t version, char* buffer, size_t size);

/* The RS485 combined read (E0): status word, inputs, outputs and the five light levels (levels
 * may be NULL when not wanted). RS485 only. */
SARNEL_API int sarnel_read_multi(sarnel_card* card, uint32_t* status, uint16_t* inputs, uint8_t* outputs,
                                 uint8_t levels[5]);

/* One sample: positions, status, inputs and outputs, with the times of the first request and of
 * the last reply (CLOCK_REALTIME, nanoseconds), so that the sample can be placed in time within its
 * round trip. Over UDP the four requests (0x01, 0x07, 0x13, 0x12) go out together and their
 * replies are told apart by their codes: one round trip; a retry sends again only the requests
 * whose replies are missing. Over RS485 it is A0, then the combined read E0. */
typedef struct sarnel_sample {
    int32_t counts[3];
    uint32_t status;
    uint16_t inputs;    /* input k+1 in bit k */
    uint8_t outputs;    /* output k+1 in bit k */
    int64_t request_ns; /* when the first request went out (the first try's) */
    int64_t reply_ns;   /* when the last reply came in */
} sarnel_sample;
SARNEL_API int sarnel_read_sample(sarnel_card* card, sarnel_sample* sample);

/* One entry of sarnel_read_many: the card to read, and what came of it. */
typedef struct sarnel_many {
    sarnel_card* card;    /* in: the card */
    int result;           /* out: that card's result, as sarnel_read_sample's */
    sarnel_sample sample; /* out: written when result is SARNEL_OK */
} sarnel_many;

/* Reads the sample of every card in entries[0..count) as sarnel_read_sample does, all at once: every
 * card's requests go out before any reply is awaited, and one wait serves all the cards' sockets
 * and receivers (an RS485 card's second request goes out as soon as its first reply arrived). Each
 * card keeps its own time-out and retries. Cards are taken in groups of SARNEL_MANY_GROUP: a group's
 * cards are locked together, and each card's lock is released as soon as its own sample is complete
 * or failed, so another thread's call on a card that answered waits for that card's sample only,
 * never for a slower card of the group. The call itself returns when every card's sample is
 * complete or failed: after the longest time-out (with its retries) of a card that does not answer,
 * group after group. Returns
 * SARNEL_OK when every card succeeded, else the first failed entry's result (each entry holds its
 * own); SARNEL_E_INVALID with nothing sent for a NULL array or a NULL card. A card named twice gets
 * SARNEL_E_INVALID in its second entry. */
#define SARNEL_MANY_GROUP 64
SARNEL_API int sarnel_read_many(sarnel_many* entries, size_t count);

/* ---- Counters, latch and reference search -------------------------------------------------- */

/* Presets the counter of `axis` (0 to 2) to `count` (UDP 0x02, send-only; RS485 A1, which the card
 * may refuse). Another axis is SARNEL_E_INVALID. */
SARNEL_API int sarnel_preset(sarnel_card* card, int axis, int32_t count);

/* Clears the latch flags so the card can latch the next probe event (UDP 0x08, send-only; RS485
 * B1). */
SARNEL_API int sarnel_reset_latch(sarnel_card* card);

/* Clears the latch flags and confirms it: reads the status back until the three latch flags are
 * clear, sending the reset again as the retries allow. SARNEL_E_UNCONFIRMED when they stay set
 * (a probe pressed again at once also shows so). */
SARNEL_API int sarnel_rearm_latch(sarnel_card* card);

/* Probe events. An event is the three latch flags set together in `status` (a status word just
 * read). When they are, reads the six latch values and re-arms the latch, confirmed; only then is
 * the event taken: *taken = 1 and values[0..5] as sarnel_read_latch. Otherwise *taken = 0, values
 * untouched. A latch that may have been set before this card object was opened is stale: it is
 * re-armed and not taken. That is a latch seen before the object ever re-armed the latch
 * (sarnel_rearm_latch, or a taken event) and before any status it read showed the three latch
 * flags clear. A failed re-arm takes
 * nothing: the next call sees the same flags and tries again, so one latch is taken once. */
SARNEL_API int sarnel_take_probe_event(sarnel_card* card, uint32_t status, int32_t values[6], int* taken);

/* Starts the reference-mark search of `axis` (0 to 2) or of all three (SARNEL_AXIS_ALL). UDP: code
 * 0x0B with the axis or 3, send-only. RS485: A2 per axis, which the card may refuse; all axes are
 * three A2 requests, X, Y, Z, stopping at the first that fails. */
SARNEL_API int sarnel_search(sarnel_card* card, int axis);

/* Cancels the search of `axis` (0 to 2) or of all three (SARNEL_AXIS_ALL): UDP code 0x17 with the
 * axis or 3, send-only. RS485 has no cancel: SARNEL_E_UNSUPPORTED. */
SARNEL_API int sarnel_cancel_search(sarnel_card* card, int axis);

/* ---- Samples in two halves ---------------------------------------------------------------- */

/* A sample split into its send and its take, for a caller that must never wait, such as a realtime
 * thread: sarnel_sample_send puts the requests on the wire and returns at once, and
 * sarnel_sample_take, called later (a period later, say), takes what has come in. Neither waits:
 * each makes at most a few non-blocking socket calls (sendmmsg, recvmmsg), allocates nothing,
 * sleeps never and never retries; the card's time-out and retries do not apply (a send that went
 * unanswered is simply replaced by the next). The card's lock is only tried: while another thread
 * is inside a call on the card, these calls return SARNEL_E_BUSY at once with nothing sent or
 * taken. A card used this way is therefore best kept to one thread; another call on the card
 * between a send and its take may take that send's replies, which leaves the take pending. A trace
 * callback runs inside these calls, on their thread. UDP cards only: over RS485 every one of them
 * is SARNEL_E_UNSUPPORTED, with nothing sent.
 *
 * The replies carry no sequence number. A reply that came in (the kernel's stamp) before the last
 * send went out answers an earlier send: it is stale, discarded and traced with `discarded` set.
 * One that comes in after the next send went out passes for that send's: on a link whose replies
 * take longer than the time between two sends, a sample can be one send older than it says. */

/* Sends the sample's four requests (0x01, 0x07, 0x13, 0x12, as sarnel_read_sample) in one
 * sendmmsg, after the outputs given to sarnel_sample_set_outputs and what a probe event needs
 * (below). A new send replaces the last one: replies the last one did not get are not awaited any
 * more. SARNEL_OK when every request left; SARNEL_E_SEND when one did not (the socket's buffer
 * full, no route), and then no send is outstanding. */
SARNEL_API int sarnel_sample_send(sarnel_card* card);

/* Takes, without waiting, the replies of the last send that have come in, under the reply rules
 * above. SARNEL_OK with *sample complete once all four are in (request_ns the send's time,
 * reply_ns the last reply's); SARNEL_E_PENDING ("reply not yet in") with *sample untouched while
 * one is missing: what came in is kept for the next take of the same send. SARNEL_E_INVALID when
 * no send is outstanding (none made, the last one failed, or its sample was taken already). */
SARNEL_API int sarnel_sample_take(sarnel_card* card, sarnel_sample* sample);

/* Has the next sarnel_sample_send also write `bits` to the eight outputs, output k+1 from bit k
 * (UDP 0x11, sent ahead of the sample's read of the outputs, so that its sample shows whether they
 * took). Once: the sends after it write nothing until it is called again. Sends nothing itself. */
SARNEL_API int sarnel_sample_set_outputs(sarnel_card* card, uint8_t bits);

/* Probe events in two halves, under the rule of sarnel_take_probe_event (the re-arm confirmed
 * before the event counts; one latch handed once). When a taken sample's status shows the three
 * latch flags, the next send also asks for the latch values (0x03); once they are in, the sends
 * that follow reset the latch (0x08) ahead of their status request, until a taken sample shows
 * the flags clear: the re-arm is confirmed and the event is ready. An event takes three sends and
 * takes at the least; a latch older than the object (as sarnel_take_probe_event says) is reset the
 * same way without an event. While an event waits to be handed, the next latch stays on the card. */
typedef struct sarnel_probe_event {
    uint32_t sequence; /* 1 for the first event this card object handed here, one more for each */
    int32_t values[6]; /* as sarnel_read_latch: X, Y, Z at the touch, then the three further values */
} sarnel_probe_event;

/* Hands the event that is ready: *taken = 1 and *event filled, once per event; else *taken = 0 and
 * *event untouched. Sends and receives nothing. */
SARNEL_API int sarnel_sample_take_probe(sarnel_card* card, sarnel_probe_event* event, int* taken);

/* Whether the sends that follow take probe events as above (`take` not 0: the default for a card
 * object) or leave the latch alone (0): no latch values asked, no reset sent, no event made, the
 * latch left to another program that holds the card while this one only reads it. An event under
 * way when taking stops is dropped (a reset already sent may have cleared its latch); one ready is
 * still handed. When taking starts again, a latch set meanwhile is handled as one older than the
 * object: reset without an event. Sends nothing itself; under the lock rule above (SARNEL_E_BUSY),
 * UDP cards only. */
SARNEL_API int sarnel_sample_set_probe(sarnel_card* card, int take);

/* ---- Outputs and lights -------------------------------------------------------------------- */

/* Switches output `output` (1 to 8) on (`on` not 0) or off (UDP 0x10, send-only; RS485 C0). */
SARNEL_API int sarnel_write_output(sarnel_card* card, int output, int on);

/* Sets all eight outputs, output k+1 from bit k (UDP 0x11, send-only; RS485 C1). */
SARNEL_API int sarnel_write_outputs(sarnel_card* card, uint8_t bits);

/* Sets the five light levels, channel 1 first (UDP 0x0D, send-only; RS485 D0). */
SARNEL_API int sarnel_set_lights(sarnel_card* card, const uint8_t levels[5]);

/* The confirmed forms: write, then read the outputs (or lights) back; when the read-back differs,
 * write again as the retries allow. SARNEL_OK when the read-back shows what was written,
 * SARNEL_E_UNCONFIRMED when it still differs, or the failure of a write or read-back. For one
 * output only its own bit is compared. */
SARNEL_API int sarnel_write_output_confirmed(sarnel_card* card, int output, int on);
SARNEL_API int sarnel_write_outputs_confirmed(sarnel_card* card, uint8_t bits);
SARNEL_API int sarnel_set_lights_confirmed(sarnel_card* card, const uint8_t levels[5]);

/* Sets light `channel` (1 to 5) to `level` (0 to 255) and leaves the other four as they are,
 * confirmed, under the card's lock: reads the five levels, writes them with the one changed, and
 * reads them back; when the channel's level differs, writes again as the retries allow. Results
 * as sarnel_set_lights_confirmed; a channel or level outside its range is SARNEL_E_INVALID with
 * nothing sent. */
SARNEL_API int sarnel_set_light(sarnel_card* card, int channel, int level);

/* ---- Probe, EZ, LED and trigger settings --------------------------------------------------- */

/* The probe's active level: 0 normally open, 1 normally closed (UDP 0x05, RS485 B3). */
SARNEL_API int sarnel_set_probe_logic(sarnel_card* card, int logic);

/* The probe debounce time, 0 to 1000 ms (UDP 0x0C, RS485 B4); another value is SARNEL_E_INVALID. */
SARNEL_API int sarnel_set_debounce(sarnel_card* card, int milliseconds);

/* The trigger mode byte, 0 to 255 (UDP 0x21, two bytes; RS485 B6). */
SARNEL_API int sarnel_set_trigger_mode(sarnel_card* card, int mode);

/* When the probe LED is lit: 0 while the probe is active, 1 while inactive (UDP 0x0E, RS485 B5). */
SARNEL_API int sarnel_set_led(sarnel_card* card, int mode);

/* The EZ (reference-mark) input logic of `axis` (0 to 2): 0 active low, 1 active high. UDP 0x06 only. */
SARNEL_API int sarnel_set_ez_logic(sarnel_card* card, int axis, int logic);

/* The RS485 EZ settings of `axis`: code A3 with the axis and the two setting bytes. RS485 only. */
SARNEL_API int sarnel_set_ez_settings(sarnel_card* card, int axis, int first, int second);

/* ---- Card maintenance ---------------------------------------------------------------------- */

/* Sends the init request again (F0 on either link, as sarnel_open does). */
SARNEL_API int sarnel_init(sarnel_card* card);

/* Gives the card a new IP address, mask and gateway (UDP 0x20, send-only; byte 0 the leftmost
 * number). Settings that sarnel_check_network refuses are SARNEL_E_INVALID, with nothing sent: they
 * could leave the card unreachable. This object keeps the card's old address: open the card again
 * at its new address. UDP only. */
SARNEL_API int sarnel_set_network(sarnel_card* card, const uint8_t ip[4], const uint8_t mask[4],
                                  const uint8_t gateway[4]);

/* Whether an address, mask and gateway can work together: SARNEL_OK, or SARNEL_E_INVALID for an
 * address that is unspecified (0.0.0.0), 255.255.255.255, multicast (224 to 239 first), or its
 * network's own address or broadcast address; a mask that is not contiguous; a gateway that is
 * outside the address's network, or is that network's own or broadcast address. Sends nothing;
 * sarnel_set_network checks the same first. */
SARNEL_API int sarnel_check_network(const uint8_t ip[4], const uint8_t mask[4], const uint8_t gateway[4]);

/* Resets the card (UDP 0xFF, send-only). UDP only. */
SARNEL_API int sarnel_reset_card(sarnel_card* card);

/* Tells the card a rate code (RS485 F1, the code's low byte); the card's own port keeps its rate.
 * RS485 only. */
SARNEL_API int sarnel_set_baud_code(sarnel_card* card, int code);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SARNEL_CARD_H */
