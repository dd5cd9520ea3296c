/*
 * sarnel.h - driver for the three-axis acquisition card (linear scales, rotary encoders).
 *
 * Two links, each process-wide (no handles are given out):
 *   - Ethernet: UDP datagrams to card port 4000 (Net_ and the legacy Tolvik_ functions);
 *   - RS485: 8-byte request frames, 16-byte reply frames on a serial port (RS485_ functions).
 *
 * Threads: neither link serialises its callers. Call the functions of one link from one thread at
 * a time; no two calls on the same link may overlap. The Ethernet link starts no thread; the
 * RS485 link runs one receiver thread from RS485_ComOpen to RS485_ComClose. Two threads that call
 * one link at the same time are not locked out, they fail: each call may throw away or take the
 * reply meant for the other, so one of them returns 0 (Ethernet) or -1 (RS485), or returns the
 * other's answer when both asked the same. Opening or closing a link while another thread calls it
 * may end that call on a descriptor that is closed or already reused: never do it.
 *
 * Results: the Net_ commands return 1 on success and 0 on failure (1 from a send-only command means
 * only that the datagram was sent). Output arguments are left untouched on failure. Buffers belong
 * to the caller; the library keeps no pointer past a call and allocates nothing per call. The
 * library never prints, logs or retries. Neither protocol numbers its requests, so a reply is
 * matched to its request by its code alone. Replies already waiting when a request goes out are
 * thrown away, but one that arrives after that and before the card's own answer is taken as the
 * answer: a card that answers one request twice, or answers later than the caller's next request
 * with the same code, makes that next call return the earlier values, with success. (Over
 * Ethernet such a late reply with another code fails the call instead.)
 */
#ifndef SARNEL_H
#define SARNEL_H

#include <stdint.h>

#include "sarnel_config.h"

#if defined(SARNEL_BUILDING_LIBRARY)
#define SARNEL_API __attribute__((visibility("default")))
#else
#define SARNEL_API
#endif

/* ---- Named values -----------------------------------------------------------------------------
 *
 * The card's 32-bit status word (Net_Read_Latch_Status, RS485_Read_Latch_Status, RS485_Read_Multi)
 * and the results of the RS485_ commands. Plain macros: they change nothing in the interface.
 */
#define SARNEL_STATUS_LATCHED_X 0x00000001u /* X count latched by the probe */
#define SARNEL_STATUS_LATCHED_Y 0x00000002u
#define SARNEL_STATUS_LATCHED_Z 0x00000004u
#define SARNEL_STATUS_LATCHED_ALL 0x00000007u /* a whole probe event: all three latched */
#define SARNEL_STATUS_PROBE 0x00000010u       /* probe active */
#define SARNEL_STATUS_SEARCHING_X 0x00000100u /* reference search under way on X */
#define SARNEL_STATUS_SEARCHING_Y 0x00000200u
#define SARNEL_STATUS_SEARCHING_Z 0x00000400u
#define SARNEL_STATUS_FOUND_X 0x00001000u /* reference mark of X found */
#define SARNEL_STATUS_FOUND_Y 0x00002000u
#define SARNEL_STATUS_FOUND_Z 0x00004000u
/* The same bits for axis 0 (X), 1 (Y) or 2 (Z). */
#define SARNEL_STATUS_LATCHED(axis) (SARNEL_STATUS_LATCHED_X << (axis))
#define SARNEL_STATUS_SEARCHING(axis) (SARNEL_STATUS_SEARCHING_X << (axis))
#define SARNEL_STATUS_FOUND(axis) (SARNEL_STATUS_FOUND_X << (axis))

#define SARNEL_RS485_OK 1             /* the reply arrived */
#define SARNEL_RS485_NOT_SENT 0       /* the request was not written */
#define SARNEL_RS485_NO_REPLY (-1)    /* no reply within the 100 looks */
#define SARNEL_RS485_CHECK_ERROR (-2) /* bad check byte or an error notice */
#define SARNEL_RS485_REFUSED (-3)     /* the card refused (0xFE) */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Ethernet link ----------------------------------------------------------------------------
 *
 * One UDP link per process, to card port 4000. Every command sends one datagram whose byte 0 is
 * the command code; all other bytes it does not name are 0, and multi-byte fields are
 * little-endian. A send-only command returns 1 once its datagram was handed to the network (not
 * that the card got it) and 0 when the send failed. A request-reply command first throws away every
 * datagram already waiting on the socket (a late answer to an earlier call); when they keep coming
 * for 50 ms (a flood) it returns 0 without sending. Then it sends its request and waits for one
 * reply until 50 ms after the send, on the monotonic clock (a silent card costs 50 ms, not the
 * kernel's next tick). The reply is accepted when it comes from the card's IPv4 address, is at
 * most 32 bytes long and its byte 0 repeats the code; fields beyond the end of a shorter reply
 * read as 0. On any failure such a command returns 0 and leaves its outputs untouched. With the
 * link closed every command returns 0 at once and touches no socket; a null output or input
 * pointer also returns 0 and sends nothing.
 */

/* Opens the link to the card at `address` (dotted-decimal IPv4 text, e.g. "192.168.0.100") and
 * sends the init request, code 0xF0 (32 bytes). Returns 1 when the card answered with a datagram whose
 * byte 0 is 0xF0 (one byte is enough), 0 otherwise: no answer within 50 ms, a wrong code, an empty
 * datagram, one longer than 32 bytes, or one from another address. The link stays open after a
 * failed answer, so later commands still go to `address`; call Net_Close to release it. A link
 * that was already open is closed first (its socket and its start are released). A text that does
 * not parse as an IPv4 address returns 0 and puts nothing on the wire; so does every command until
 * the next Net_Init. When no socket with its 50 ms time-outs can be set up, none is kept: Net_Init
 * returns 0 and every command returns 0 until the next Net_Init. */
SARNEL_API int Net_Init(const char* address);
/* Closes the link's socket, if one is open, and releases one start of Net_Init. Returns 0 when a
 * start was outstanding, -1 when none was (Net_Close twice after one Net_Init, or without any
 * Net_Init); -1 closes nothing. Each Net_Init counts one start, also a failed one; a Net_Init on
 * an open link releases the earlier start itself, so one Net_Close balances it. */
SARNEL_API int Net_Close(void);
/* Sends the reset request, code 0xFF (32 bytes). Returns 1 when it was sent, whether or not a card
 * received it; 0 when the send failed. No reply is read. */
SARNEL_API int Net_ResetCard(void);

/* ---- Ethernet counter, latch and reference commands ------------------------------------------- */

/* Sends code 0x01 and reads the three counts: counts[0..2] = X, Y, Z, signed 32-bit from reply bytes 1,
 * 5 and 9. Returns 1 on success; 0 on failure with counts untouched. */
SARNEL_API int Net_Get_Encoder(int32_t counts[3]);
/* Presets the counter of `axis` (0 = X, 1 = Y, 2 = Z) to `count`: sends code 0x02, axis at byte 1, count
 * at bytes 4 to 7. Returns 1 when sent, 0 when the send failed or the axis is outside 0 to 2
 * (then nothing is sent). The card does not confirm the preset. */
SARNEL_API int Net_Set_Encoder(int8_t axis, int32_t count);
/* Sends code 0x03 and reads six signed 32-bit values from reply bytes 1, 5, 9, 13, 17, 21: the latched
 * X, Y, Z counts, then three further values of the card. All six are written on success
 * (returns 1); on failure (0) the array is untouched. */
SARNEL_API int Net_Get_Latch_Value(int32_t values[6]);
/* Sends code 0x07 and stores the card's 32-bit status word (reply bytes 1 to 4) unchanged in *status:
 * bits 0-2 latch flags of X, Y, Z; bit 4 probe active; bits 8-10 reference search under way on
 * X, Y, Z; bits 12-14 reference mark found. Returns 1 on success; 0 with *status untouched. */
SARNEL_API int Net_Read_Latch_Status(uint32_t* status);
/* Sends code 0x08: the card resets its latch flags. Returns 1 when sent, 0 when the send failed. */
SARNEL_API int Net_Reset_Latch_Flag(void);
/* Sends code 0x0B with selector 3: search the reference marks of all three axes. Returns 1 when sent, 0
 * when the send failed. Follow the search through bits 8 to 14 of the status word. */
SARNEL_API int Net_Search_All_Ref(void);
/* Sends code 0x0B with selector `axis`: search the reference mark of that axis. Returns 1 when sent; 0
 * when the send failed or the axis is outside 0 to 2 (nothing sent). */
SARNEL_API int Net_Search_Axis_Ref(int8_t axis);
/* Sends code 0x0B with selector 4: cancel the reference search. Returns 1 when sent, 0 when the send
 * failed. (The name is spelt "Cancle".) */
SARNEL_API int Net_Cancle_Search_Ref(void);
/* Sends code 0x17 with selector 3: cancel the search on all three axes. Returns 1 when sent, 0 when the
 * send failed. */
SARNEL_API int Net_Cancel_All_Ref(void);
/* Sends code 0x17 with selector `axis`: cancel the search on that axis. Returns 1 when sent; 0 when the
 * send failed or the axis is outside 0 to 2 (nothing sent). */
SARNEL_API int Net_Cancel_Axis_Ref(int8_t axis);

/* ---- Ethernet configuration, I/O and maintenance commands ------------------------------------- */

/* Sends code 0x05 with `logic` at byte 1: the probe's active level (0 normally open, 1 normally closed).
 * Returns 1 when sent, 0 when the send failed. */
SARNEL_API int Net_Set_Triger_Logic(uint8_t logic);
/* Sends code 0x06 with `axis` at byte 1 and `logic` at byte 2: the EZ input logic of that axis (0 active
 * low, 1 active high). Returns 1 when sent; 0 when the send failed or the axis is outside 0 to 2
 * (nothing sent). */
SARNEL_API int Net_Set_EZ_Logic(int8_t axis, uint8_t logic);
/* Sets the probe debounce time: sends 3 bytes: code 0x0C, then the time as 16 bits with `milliseconds`
 * clamped to 0 to 1000 (a negative value sends 0, above 1000 sends 1000; neither is an error). Returns 1 when
 * sent, 0 when the send failed. */
SARNEL_API int Net_Set_Triger_Time(int16_t milliseconds);
/* Sends code 0x0D with levels[0..4] (light channels 1 to 5) at bytes 1 to 5, unchanged; all five are
 * sent every time. Returns 1 when sent, 0 when the send failed. */
SARNEL_API int Net_Set_Light(const uint8_t levels[5]);
/* Sends code 0x0F and copies reply bytes 1 to 5 to levels[0..4]. Returns 1 on success; 0 with levels
 * untouched. */
SARNEL_API int Net_Read_Light(uint8_t levels[5]);
/* Sends code 0x0E with `mode` at byte 1: when the probe LED is lit (0 while the probe is active, 1 while
 * inactive). Returns 1 when sent, 0 when the send failed. */
SARNEL_API int Net_Set_Led(uint8_t mode);
/* Sends code 0x10 with `output` at byte 1 and `level` at byte 2, both unchecked (outputs are numbered 1
 * to 8; level 1 on, 0 off). Returns 1 when sent, 0 when the send failed. */
SARNEL_API int Net_Write_OutBit(uint8_t output, uint8_t level);
/* Sends code 0x11 with `bits` at byte 1: sets all eight outputs (bit k = output k+1). Returns 1 when
 * sent, 0 when the send failed. */
SARNEL_API int Net_Write_OutPort(uint8_t bits);
/* Sends code 0x12 and stores reply byte 1, the output port (bit k = output k+1), in *bits. Returns 1 on
 * success; 0 with *bits untouched. */
SARNEL_API int Net_Read_OutPort(uint8_t* bits);
/* Sends code 0x13 and stores the 16 inputs (reply bytes 1 and 2, little-endian; bit k = input k+1) in
 * *bits. Returns 1 on success; 0 with *bits untouched. */
SARNEL_API int Net_Read_InPort(uint16_t* bits);
/* Sends code 0x1F and stores reply byte 1 in *arm and byte 2 in *fpga: firmware versions, major number
 * in the high nibble, minor in the low (0x12 is version 1.2). Returns 1 on success; 0 with both
 * untouched. */
SARNEL_API int Net_Firmware_Ver(uint8_t* arm, uint8_t* fpga);
/* Sends code 0x20 with the card's new IP address, subnet mask and gateway at bytes 1, 5 and 9, four bytes
 * each in dotted order (byte 0 = the leftmost number), unchecked. Returns 1 when sent, 0 when the
 * send failed. The link keeps using the address given to Net_Init: to reach the card at its new
 * address, call Net_Close and Net_Init with that address. */
SARNEL_API int Net_Change_IP(const uint8_t ip[4], const uint8_t mask[4], const uint8_t gateway[4]);
/* Sends 2 bytes: code 0x21, then `mode`. Returns 1 when sent, 0 when the send failed. */
SARNEL_API int Net_Set_Triger_Mode(uint8_t mode);

/* ---- Legacy card interface (over the Ethernet link) -------------------------------------------
 *
 * The older card interface, mapped onto the Net_ commands above and sharing their link. Calls
 * whose result is void report no failure. "Pauses" means the call sleeps 1 ms after its command
 * (Tolvik_Write_OutBit: before it); the pause happens also when the command fails or is refused.
 */

/* Net_Init with the card's built-in address SARNEL_DEFAULT_CARD_ADDRESS; returns its result. */
SARNEL_API int Tolvik_Init(void);
/* Net_Close; returns its result (0 or -1). */
SARNEL_API int Tolvik_Close(void);
/* For channel 0 to 3 sends code 0x01 and returns the count of X, Y, Z (channel 3: 0, the card has no
 * fourth axis). Returns 0 when the read fails; channel 4 or more returns 0 and sends nothing. A 0
 * result cannot be told from a count of 0. */
SARNEL_API int Tolvik_Get_Encoder(uint16_t channel);
/* Net_Set_Encoder(axis, count), result dropped (a bad axis sends nothing); pauses. */
SARNEL_API void Tolvik_Set_Encoder(int8_t axis, int32_t count);
/* For channel 0 to 3 sends code 0x03 and returns element `channel` of the six latch values (3 is the
 * first further value). Returns 0 when the read fails; channel 4 or more returns 0 and sends
 * nothing. */
SARNEL_API int Tolvik_Get_LatchValue(uint16_t channel);
/* Net_Set_Triger_Logic(logic), result dropped; pauses. */
SARNEL_API void Tolvik_Set_Triger_Logic(uint8_t logic);
/* Net_Set_EZ_Logic(axis, logic) (refused and skipped for an axis outside 0 to 2), then at once a
 * code 0x15 datagram with axis at byte 1 and `second` at byte 2 (sent for any axis); results dropped;
 * pauses. */
SARNEL_API void Tolvik_Set_EZ_Logic(uint8_t axis, uint8_t second, uint8_t logic);
/* Sends code 0x07 and returns the status word in the older layout: bits 0-2 all set while the probe is
 * active (status bit 4), bits 4-6 = status bits 16-18, bits 8-11 = status bits 0-3 (latch flags),
 * bits 12-15 = status bits 12-15 (reference found); every other bit 0. Returns 0 when the read
 * fails. The argument is ignored. */
SARNEL_API int Tolvik_Read_Latch_Status(int32_t unused);
/* Net_Reset_Latch_Flag, result dropped; pauses. The argument is ignored. */
SARNEL_API void Tolvik_Reset_Latch_Flag(int32_t unused);
/* Net_Set_Led(1 when `on` is not 0, else 0); pauses; returns the result of Net_Set_Led. The
 * first argument is ignored. */
SARNEL_API int Tolvik_Led_Logic(int32_t unused, uint16_t on);
/* Pauses first, then Net_Write_OutBit(output, 1 when `level` is not 0, else 0); returns its
 * result. */
SARNEL_API int Tolvik_Write_OutBit(uint8_t output, uint16_t level);
/* Net_Write_OutPort(bits), result dropped; pauses. The first argument is ignored. */
SARNEL_API void Tolvik_Write_OutPort(int32_t unused, uint8_t bits);
/* Sends code 0x12 and returns the output port byte (0 to 255); 0 when the read fails. The argument is
 * ignored. */
SARNEL_API int Tolvik_Read_OutPort(int32_t unused);
/* Does nothing: sends nothing and does not pause. Kept for older callers. */
SARNEL_API void Tolvik_Triger_Chunnel(int32_t unused1, int32_t unused2);
/* Sends the code 0x16 datagram (32 bytes, nothing but the code), result dropped; pauses. The argument
 * is ignored. */
SARNEL_API void Tolvik_Reset_Cls_Flag(int32_t unused);
/* Sends code 0x13 and returns the input word (0 to 65535); 0 when the read fails. The argument is
 * ignored. */
SARNEL_API int Tolvik_Read_InPort(int32_t unused);
/* Sends the code 0x14 datagram with `first` at byte 1 and `second` at byte 2, result dropped; pauses. */
SARNEL_API void Tolvik_Count_Config(uint8_t first, uint8_t second);

/* ---- RS485 link ------------------------------------------------------------------------------- */
/*
 * One serial port per process, reached with 8-byte request frames (AA, code, 5 parameter bytes,
 * check byte) and 16-byte reply frames (AA, code, 12 payload bytes, check byte, EE); the check byte
 * is the exclusive or of every byte after the head. A receiver thread runs from RS485_ComOpen to
 * RS485_ComClose: it waits on the port (no CPU while the line is idle), takes each whole reply and
 * files it in the reply slot of its code, where the command that asked for it finds it. Bytes short
 * of a frame that get no follower for four character times at the line's rate (at least 20 ms) are
 * a broken frame: they are dropped, and the receiver waits again without waking.
 *
 * Every command below is one exchange: pause 3 ms; drop any reply of its own code that arrived
 * earlier (it answered an earlier call); write the request; then look for the reply every 1 ms, at
 * most 100 times. Results, the same for all 21 commands:
 *    1  the reply arrived; the outputs, if any, are filled;
 *    0  the request was not written (no port open, the port failed or has gone, or a required
 *       buffer pointer was NULL); nothing was awaited;
 *   -1  no reply within the 100 looks (about 105 ms);
 *   -2  the reply failed its check byte, or the card sent an error notice (0xFF); an error notice
 *       that arrives while no command is waiting makes the next command of any kind return -2,
 *       and a reply with a bad check byte that comes after its command gave up makes the next
 *       call of that command return -2;
 *   -3  the card refused (0xFE): only RS485_Set_Encoder and RS485_Search_Axis_Ref give it; a
 *       refusal that arrives while neither waits is kept for the next of them.
 * Success is 1 alone. On any other result no output is written. No argument is range-checked:
 * each goes to the card as its low byte(s), and the card's answer decides the result.
 */

/* Opens `port` (a device path such as "/dev/ttyUSB0") exclusively (flock, then TIOCEXCL), in raw
 * binary mode at `baud` bits per second (any rate; those outside the standard table through
 * termios2), `dataBits` data bits (5 to 8), no parity, and the stop bits of `stopBits`: 0 one,
 * 1 one and a half (two on Linux, which has no one and a half), 2 two; only the low 8 bits of
 * `dataBits` and `stopBits` count. Flow control stays as the port had it; low latency is asked for
 * where the driver offers it. Then empties both queues, writes the opening sequence 01 02 03 04
 * 05 06 07 08 and starts the receiver. Returns 1 when the port was opened; 0 when it is missing,
 * held by another opener, or not a terminal device (a regular file, /dev/null, a FIFO; a
 * pseudo-terminal is one), or when the receiver's wake-up descriptor cannot be made (no
 * descriptors left): then no thread is started and nothing is written. Line settings that
 * the device refuses (or a rate of 0, or data bits or a stop code outside the lists) are not
 * reported: the port opens with the line it kept. A port that is already open is closed first.
 * Reply flags and stores carry over from an earlier open. */
SARNEL_API int RS485_ComOpen(const char* port, uint32_t baud, int dataBits, int stopBits);

/* Stops the receiver (at once, even while it waits), drops unsent output, restores the settings
 * the port had before RS485_ComOpen and closes it. Returns 1 when a port was closed, 0 when none
 * was open or closing it failed. If the port went away while open (a USB adapter pulled),
 * commands return 0 and this still closes cleanly. */
SARNEL_API int RS485_ComClose(void);

/* ---- RS485 command set ------------------------------------------------------------------------ */
/* Each sends the code shown with the parameter bytes shown (the rest 0) and waits for the reply
 * of the same code; results as above. */

/* Code F0, no parameters: initialises the card. */
SARNEL_API int RS485_Init_Card(void);
/* Code F1, the rate code's low byte: tells the card a rate code. The library's own port keeps the
 * rate RS485_ComOpen set. */
SARNEL_API int RS485_Set_Baud(int rateCode);
/* Code A0: on 1, counts[0..2] = the counts of axes X, Y, Z (signed 32-bit). */
SARNEL_API int RS485_Get_Encoder(int32_t counts[3]);
/* Code A1, axis byte and count (32-bit little-endian): presets one axis's counter. The card may
 * refuse an axis it does not have: -3. */
SARNEL_API int RS485_Set_Encoder(int axis, int count);
/* Code A2, axis byte: starts the reference-mark search of one axis; a refusal gives -3. */
SARNEL_API int RS485_Search_Axis_Ref(int axis);
/* Code A3, axis, first and second setting bytes: sets an axis's EZ (reference-mark) input logic. */
SARNEL_API int RS485_Set_EZ_Logic(int axis, int first, int second);
/* Code B0: on 1, *status = the card's 32-bit status word (latch flags, probe, reference bits). */
SARNEL_API int RS485_Read_Latch_Status(uint32_t* status);
/* Code B1, no parameters: clears the latch flags. */
SARNEL_API int RS485_Reset_Latch_Flag(void);
/* Code B2: on 1, values[0..2] = the three counts latched when the probe fired. */
SARNEL_API int RS485_Get_Latch_Value(int32_t values[3]);
/* Code B7: on 1, values[0..2] = the card's three further latch values. */
SARNEL_API int RS485_Get_Latch_Value_Ext(int32_t values[3]);
/* Code B3, logic byte: sets the probe (trigger) input logic. */
SARNEL_API int RS485_Set_Triger_Logic(int logic);
/* Code B4: the probe debounce time, its low 16 bits sent high byte first (65536 + 500 sends 500). */
SARNEL_API int RS485_Set_Triger_Time(int milliseconds);
/* Code B6, mode byte: sets the trigger mode. */
SARNEL_API int RS485_Set_Triger_Mode(int mode);
/* Code B5, mode byte: sets the probe LED mode. */
SARNEL_API int RS485_Set_Led(int mode);
/* Code C0, output number byte and level byte: switches one output. */
SARNEL_API int RS485_Write_OutBit(int output, int level);
/* Code C1, pattern byte: sets outputs 1 to 8 (bits 0 to 7) at once. */
SARNEL_API int RS485_Write_OutPort(int bits);
/* Code C2: on 1, *bits = the output pattern (output 1 = bit 0). */
SARNEL_API int RS485_Read_OutPort(uint8_t* bits);
/* Code C3: on 1, *bits = the input pattern (input 1 = bit 0). */
SARNEL_API int RS485_Read_InPort(uint16_t* bits);
/* Code D0, the five light levels, channel 1 first: sets the light source. */
SARNEL_API int RS485_Set_Light(const uint8_t levels[5]);
/* Code D1: on 1, levels[0..4] = the five light levels, channel 1 first. */
SARNEL_API int RS485_Read_Light(uint8_t levels[5]);
/* Code E0: on 1, *status = the status word, *inputs = the input pattern, *outputs = the output
 * pattern, and buffer[7..11] = the five light levels: the buffer mirrors the reply's payload, so
 * pass 12 bytes; buffer[0..6] are left as they were. All four pointers are required. */
SARNEL_API int RS485_Read_Multi(uint32_t* status, uint16_t* inputs, uint8_t* outputs, uint8_t buffer[12]);

#ifdef __cplusplus
} /* extern "C" */

/* ---- C++ exports ------------------------------------------------------------------------------
 *
 * Kept for programs built against the older library; none of them touches a link.
 */

/* A class without state. The constructor does nothing; assignment returns *this. The library
 * never creates one and no function takes or returns one. */
class SARNEL_API CEthernet {
public:
    CEthernet();
    CEthernet& operator=(const CEthernet&);
};

/* Returns 42. */
SARNEL_API int fnBrevant();
/* 0 at load; the library never reads or changes it. */
SARNEL_API extern int nBrevant;

#endif /* __cplusplus */

#endif /* SARNEL_H */
