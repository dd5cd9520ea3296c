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

SARNEL_API int RS485_ComOpen(const char* port, uint32_t baud, int dataBits, int stopBits);
SARNEL_API int RS485_ComClose(void);

/* ---- RS485 command set ------------------------------------------------------------------------ */

SARNEL_API int RS485_Init_Card(void);
SARNEL_API int RS485_Set_Baud(int rateCode);
SARNEL_API int RS485_Get_Encoder(int32_t counts[3]);
SARNEL_API int RS485_Set_Encoder(int axis, int count);
SARNEL_API int RS485_Search_Axis_Ref(int axis);
SARNEL_API int RS485_Set_EZ_Logic(int axis, int first, int second);
SARNEL_API int RS485_Read_Latch_Status(uint32_t* status);
SARNEL_API int RS485_Reset_Latch_Flag(void);
SARNEL_API int RS485_Get_Latch_Value(int32_t values[3]);
SARNEL_API int RS485_Get_Latch_Value_Ext(int32_t values[3]);
SARNEL_API int RS485_Set_Triger_Logic(int logic);
SARNEL_API int RS485_Set_Triger_Time(int milliseconds);
SARNEL_API int RS485_Set_Triger_Mode(int mode);
SARNEL_API int RS485_Set_Led(int mode);
SARNEL_API int RS485_Write_OutBit(int output, int level);
SARNEL_API int RS485_Write_OutPort(int bits);
SARNEL_API int RS485_Read_OutPort(uint8_t* bits);
SARNEL_API int RS485_Read_InPort(uint16_t* bits);
SARNEL_API int RS485_Set_Light(const uint8_t levels[5]);
SARNEL_API int RS485_Read_Light(uint8_t levels[5]);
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
