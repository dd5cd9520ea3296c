/*
 * sarnel.h - driver for the three-axis acquisition card (linear scales, rotary encoders).
 *
 * Two links, each process-wide (no handles are given out):
 *   - Ethernet: UDP datagrams to card port 4000 (Net_ and the legacy Tolvik_ functions);
 *   - RS485: 8-byte request frames, 16-byte reply frames on a serial port (RS485_ functions).
 *
 * Threads: neither link serialises its callers. Call the functions of one link from one thread at
 * a time; no two calls on the same link may overlap. The Ethernet link starts no thread; the
 * RS485 link runs one receiver thread from RS485_ComOpen to RS485_ComClose.
 *
 * Results: the Net_ commands return 1 on success and 0 on failure (1 from a send-only command means
 * only that the datagram was sent). Output arguments are left untouched on failure. Buffers belong
 * to the caller; the library keeps no pointer past a call and allocates nothing per call. The
 * library never prints, logs or retries.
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

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Ethernet link ---------------------------------------------------------------------------- */

SARNEL_API int Net_Init(const char* address);
SARNEL_API int Net_Close(void);
SARNEL_API int Net_ResetCard(void);

/* ---- Ethernet counter, latch and reference commands ------------------------------------------- */

SARNEL_API int Net_Get_Encoder(int32_t counts[3]);
SARNEL_API int Net_Set_Encoder(int8_t axis, int32_t count);
SARNEL_API int Net_Get_Latch_Value(int32_t values[6]);
SARNEL_API int Net_Read_Latch_Status(uint32_t* status);
SARNEL_API int Net_Reset_Latch_Flag(void);
SARNEL_API int Net_Search_All_Ref(void);
SARNEL_API int Net_Search_Axis_Ref(int8_t axis);
SARNEL_API int Net_Cancle_Search_Ref(void);
SARNEL_API int Net_Cancel_All_Ref(void);
SARNEL_API int Net_Cancel_Axis_Ref(int8_t axis);

/* ---- Ethernet configuration, I/O and maintenance commands ------------------------------------- */

SARNEL_API int Net_Set_Triger_Logic(uint8_t logic);
SARNEL_API int Net_Set_EZ_Logic(int8_t axis, uint8_t logic);
SARNEL_API int Net_Set_Triger_Time(int16_t milliseconds);
SARNEL_API int Net_Set_Light(const uint8_t levels[5]);
SARNEL_API int Net_Read_Light(uint8_t levels[5]);
SARNEL_API int Net_Set_Led(uint8_t mode);
SARNEL_API int Net_Write_OutBit(uint8_t output, uint8_t level);
SARNEL_API int Net_Write_OutPort(uint8_t bits);
SARNEL_API int Net_Read_OutPort(uint8_t* bits);
SARNEL_API int Net_Read_InPort(uint16_t* bits);
SARNEL_API int Net_Firmware_Ver(uint8_t* arm, uint8_t* fpga);
SARNEL_API int Net_Change_IP(const uint8_t ip[4], const uint8_t mask[4], const uint8_t gateway[4]);
SARNEL_API int Net_Set_Triger_Mode(uint8_t mode);

/* ---- Legacy card interface (over the Ethernet link) ------------------------------------------- */

SARNEL_API int Tolvik_Init(void);
SARNEL_API int Tolvik_Close(void);
SARNEL_API int Tolvik_Get_Encoder(uint16_t channel);
SARNEL_API void Tolvik_Set_Encoder(int8_t axis, int32_t count);
SARNEL_API int Tolvik_Get_LatchValue(uint16_t channel);
SARNEL_API void Tolvik_Set_Triger_Logic(uint8_t logic);
SARNEL_API void Tolvik_Set_EZ_Logic(uint8_t axis, uint8_t second, uint8_t logic);
SARNEL_API int Tolvik_Read_Latch_Status(int32_t unused);
SARNEL_API void Tolvik_Reset_Latch_Flag(int32_t unused);
SARNEL_API int Tolvik_Led_Logic(int32_t unused, uint16_t on);
SARNEL_API int Tolvik_Write_OutBit(uint8_t output, uint16_t level);
SARNEL_API void Tolvik_Write_OutPort(int32_t unused, uint8_t bits);
SARNEL_API int Tolvik_Read_OutPort(int32_t unused);
SARNEL_API void Tolvik_Triger_Chunnel(int32_t unused1, int32_t unused2);
SARNEL_API void Tolvik_Reset_Cls_Flag(int32_t unused);
SARNEL_API int Tolvik_Read_InPort(int32_t unused);
SARNEL_API void Tolvik_Count_Config(uint8_t first, uint8_t second);

/* ---- RS485 link ------------------------------------------------------------------------------- */
/*
 * One serial port per process, reached with 8-byte request frames (AA, code, 5 parameter bytes,
 * check byte) and 16-byte reply frames (AA, code, 12 payload bytes, check byte, EE); the check byte
 * is the exclusive or of every byte after the head. A receiver thread runs from RS485_ComOpen to
 * RS485_ComClose: it waits on the port (no CPU while the line is idle), takes each whole reply and
 * files it in the reply slot of its code, where the command that asked for it finds it.
 *
 * Every command below is one exchange: pause 3 ms; drop any reply of its own code that arrived
 * earlier (it answered an earlier call); write the request; then look for the reply every 1 ms, at
 * most 100 times. Results, the same for all 21 commands:
 *    1  the reply arrived; the outputs, if any, are filled;
 *    0  the request was not written (no port open, the port failed or has gone, or a required
 *       buffer pointer was NULL); nothing was awaited;
 *   -1  no reply within the 100 looks (about 105 ms);
 *   -2  the reply failed its check byte, or the card sent an error notice (0xFF); an error notice
 *       that arrives while no command is waiting makes the next command of any kind return -2;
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
 * 05 06 07 08 and starts the receiver. Returns 1 when the port was opened, 0 when it is missing or
 * held by another opener (then no thread is started and nothing is written). Line settings that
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

/* ---- C++ exports ------------------------------------------------------------------------------ */

class SARNEL_API CEthernet {
public:
    CEthernet();
    CEthernet& operator=(const CEthernet&);
};

SARNEL_API int fnBrevant();
SARNEL_API extern int nBrevant;

#endif /* __cplusplus */

#endif /* SARNEL_H */
