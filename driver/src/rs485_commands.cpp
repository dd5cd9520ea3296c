// The 21 exported RS485 commands: each is a row of the command table run by the exchange.
#include "rs485_command_table.h"
#include "rs485_link.h"
#include "sarnel.h"

using sarnel::Command;
using sarnel::Run_Command;

extern "C" {

// With no parameters and no outputs, the row's zero output count lets the empty pointers pass
// Run_Command's null check. OK then means only that a reply with code 0xF0 was filed.
int RS485_Init_Card(void) {
    return Run_Command(sarnel::Rs485(), Command::kInitCard, {}, {});
}

int RS485_Set_Baud(int rateCode) {
    return Run_Command(sarnel::Rs485(), Command::kSetBaud, {rateCode}, {});
}

// The three counts come from payload offsets 0, 4 and 8 and are written on OK only; a null array
// gives NOT_SENT before anything goes out.
int RS485_Get_Encoder(int32_t counts[3]) {
    return Run_Command(sarnel::Rs485(), Command::kGetEncoder, {}, {{counts}});
}

// The axis is cut to its low byte and the count follows as four bytes, low byte first. This row
// watches for the 0xFE notice, so the call can also return REFUSED.
int RS485_Set_Encoder(int axis, int count) {
    return Run_Command(sarnel::Rs485(), Command::kSetEncoder, {axis, count}, {});
}

int RS485_Search_Axis_Ref(int axis) {
    return Run_Command(sarnel::Rs485(), Command::kSearchAxisRef, {axis}, {});
}

int RS485_Set_EZ_Logic(int axis, int first, int second) {
    return Run_Command(sarnel::Rs485(), Command::kSetEzLogic, {axis, first, second}, {});
}

int RS485_Read_Latch_Status(uint32_t* status) {
    return Run_Command(sarnel::Rs485(), Command::kReadLatchStatus, {}, {{status}});
}

int RS485_Reset_Latch_Flag(void) {
    return Run_Command(sarnel::Rs485(), Command::kResetLatchFlag, {}, {});
}

int RS485_Get_Latch_Value(int32_t values[3]) {
    return Run_Command(sarnel::Rs485(), Command::kGetLatchValue, {}, {{values}});
}

int RS485_Get_Latch_Value_Ext(int32_t values[3]) {
    return Run_Command(sarnel::Rs485(), Command::kGetLatchValueExt, {}, {{values}});
}

int RS485_Set_Triger_Logic(int logic) {
    return Run_Command(sarnel::Rs485(), Command::kSetTrigerLogic, {logic}, {});
}

// Only the low 16 bits are sent, high byte first: 1000 goes out as 0x03 0xE8, and 65536 would go
// out as 0.
int RS485_Set_Triger_Time(int milliseconds) {
    return Run_Command(sarnel::Rs485(), Command::kSetTrigerTime, {milliseconds}, {});
}

int RS485_Set_Triger_Mode(int mode) {
    return Run_Command(sarnel::Rs485(), Command::kSetTrigerMode, {mode}, {});
}

int RS485_Set_Led(int mode) {
    return Run_Command(sarnel::Rs485(), Command::kSetLed, {mode}, {});
}

int RS485_Write_OutBit(int output, int level) {
    return Run_Command(sarnel::Rs485(), Command::kWriteOutBit, {output, level}, {});
}

int RS485_Write_OutPort(int bits) {
    return Run_Command(sarnel::Rs485(), Command::kWriteOutPort, {bits}, {});
}

int RS485_Read_OutPort(uint8_t* bits) {
    return Run_Command(sarnel::Rs485(), Command::kReadOutPort, {}, {{bits}});
}

int RS485_Read_InPort(uint16_t* bits) {
    return Run_Command(sarnel::Rs485(), Command::kReadInPort, {}, {{bits}});
}

// The three zeros fill a, b and c so that levels lands in the bytes member. Pack_Levels turns a
// null array into NOT_SENT.
int RS485_Set_Light(const uint8_t levels[5]) {
    return Run_Command(sarnel::Rs485(), Command::kSetLight, {0, 0, 0, levels}, {});
}

int RS485_Read_Light(uint8_t levels[5]) {
    return Run_Command(sarnel::Rs485(), Command::kReadLight, {}, {{levels}});
}

// The pointer order must match the out indexes Decode_Multi uses. All four must be non-null, and
// buffer needs its full 12 bytes although only bytes 7 to 11 are written.
int RS485_Read_Multi(uint32_t* status, uint16_t* inputs, uint8_t* outputs, uint8_t buffer[12]) {
    return Run_Command(sarnel::Rs485(), Command::kReadMulti, {}, {{status, inputs, outputs, buffer}});
}

} // extern "C"
