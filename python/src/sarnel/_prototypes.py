"""The C prototypes of every function sarnel.h exports with C linkage, as ctypes types."""

from ctypes import POINTER, c_char_p, c_int, c_int8, c_int16, c_int32, c_uint8, c_uint16, c_uint32
from typing import Any, Dict, Optional, Sequence, Tuple

# name: (result type, argument types); a result of None is void.
Prototype = Tuple[Optional[Any], Sequence[Any]]

_i32p = POINTER(c_int32)
_u8p = POINTER(c_uint8)
_u16p = POINTER(c_uint16)
_u32p = POINTER(c_uint32)

PROTOTYPES: Dict[str, Prototype] = {
    # Ethernet link
    "Net_Init": (c_int, (c_char_p,)),
    "Net_Close": (c_int, ()),
    "Net_ResetCard": (c_int, ()),
    # Ethernet counter, latch and reference commands
    "Net_Get_Encoder": (c_int, (_i32p,)),
    "Net_Set_Encoder": (c_int, (c_int8, c_int32)),
    "Net_Get_Latch_Value": (c_int, (_i32p,)),
    "Net_Read_Latch_Status": (c_int, (_u32p,)),
    "Net_Reset_Latch_Flag": (c_int, ()),
    "Net_Search_All_Ref": (c_int, ()),
    "Net_Search_Axis_Ref": (c_int, (c_int8,)),
    "Net_Cancle_Search_Ref": (c_int, ()),
    "Net_Cancel_All_Ref": (c_int, ()),
    "Net_Cancel_Axis_Ref": (c_int, (c_int8,)),
    # Ethernet configuration, I/O and maintenance commands
    "Net_Set_Triger_Logic": (c_int, (c_uint8,)),
    "Net_Set_EZ_Logic": (c_int, (c_int8, c_uint8)),
    "Net_Set_Triger_Time": (c_int, (c_int16,)),
    "Net_Set_Light": (c_int, (_u8p,)),
    "Net_Read_Light": (c_int, (_u8p,)),
    "Net_Set_Led": (c_int, (c_uint8,)),
    "Net_Write_OutBit": (c_int, (c_uint8, c_uint8)),
    "Net_Write_OutPort": (c_int, (c_uint8,)),
    "Net_Read_OutPort": (c_int, (_u8p,)),
    "Net_Read_InPort": (c_int, (_u16p,)),
    "Net_Firmware_Ver": (c_int, (_u8p, _u8p)),
    "Net_Change_IP": (c_int, (_u8p, _u8p, _u8p)),
    "Net_Set_Triger_Mode": (c_int, (c_uint8,)),
    # Legacy card interface
    "Tolvik_Init": (c_int, ()),
    "Tolvik_Close": (c_int, ()),
    "Tolvik_Get_Encoder": (c_int, (c_uint16,)),
    "Tolvik_Set_Encoder": (None, (c_int8, c_int32)),
    "Tolvik_Get_LatchValue": (c_int, (c_uint16,)),
    "Tolvik_Set_Triger_Logic": (None, (c_uint8,)),
    "Tolvik_Set_EZ_Logic": (None, (c_uint8, c_uint8, c_uint8)),
    "Tolvik_Read_Latch_Status": (c_int, (c_int32,)),
    "Tolvik_Reset_Latch_Flag": (None, (c_int32,)),
    "Tolvik_Led_Logic": (c_int, (c_int32, c_uint16)),
    "Tolvik_Write_OutBit": (c_int, (c_uint8, c_uint16)),
    "Tolvik_Write_OutPort": (None, (c_int32, c_uint8)),
    "Tolvik_Read_OutPort": (c_int, (c_int32,)),
    "Tolvik_Triger_Chunnel": (None, (c_int32, c_int32)),
    "Tolvik_Reset_Cls_Flag": (None, (c_int32,)),
    "Tolvik_Read_InPort": (c_int, (c_int32,)),
    "Tolvik_Count_Config": (None, (c_uint8, c_uint8)),
    # RS485 link
    "RS485_ComOpen": (c_int, (c_char_p, c_uint32, c_int, c_int)),
    "RS485_ComClose": (c_int, ()),
    # RS485 command set
    "RS485_Init_Card": (c_int, ()),
    "RS485_Set_Baud": (c_int, (c_int,)),
    "RS485_Get_Encoder": (c_int, (_i32p,)),
    "RS485_Set_Encoder": (c_int, (c_int, c_int)),
    "RS485_Search_Axis_Ref": (c_int, (c_int,)),
    "RS485_Set_EZ_Logic": (c_int, (c_int, c_int, c_int)),
    "RS485_Read_Latch_Status": (c_int, (_u32p,)),
    "RS485_Reset_Latch_Flag": (c_int, ()),
    "RS485_Get_Latch_Value": (c_int, (_i32p,)),
    "RS485_Get_Latch_Value_Ext": (c_int, (_i32p,)),
    "RS485_Set_Triger_Logic": (c_int, (c_int,)),
    "RS485_Set_Triger_Time": (c_int, (c_int,)),
    "RS485_Set_Triger_Mode": (c_int, (c_int,)),
    "RS485_Set_Led": (c_int, (c_int,)),
    "RS485_Write_OutBit": (c_int, (c_int, c_int)),
    "RS485_Write_OutPort": (c_int, (c_int,)),
    "RS485_Read_OutPort": (c_int, (_u8p,)),
    "RS485_Read_InPort": (c_int, (_u16p,)),
    "RS485_Set_Light": (c_int, (_u8p,)),
    "RS485_Read_Light": (c_int, (_u8p,)),
    "RS485_Read_Multi": (c_int, (_u32p, _u16p, _u8p, _u8p)),
}
