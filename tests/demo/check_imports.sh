#!/usr/bin/env bash
# Checks that Halcyra_Test links libsarnel at load time with immediate binding and imports from it
# exactly the 20 Net_ functions of the program.
set -euo pipefail
exe=$1
lib=$2
expected="Net_Change_IP Net_Close Net_Firmware_Ver Net_Get_Encoder Net_Get_Latch_Value Net_Init
Net_Read_InPort Net_Read_Latch_Status Net_Read_OutPort Net_ResetCard Net_Reset_Latch_Flag
Net_Search_All_Ref Net_Search_Axis_Ref Net_Set_EZ_Logic Net_Set_Encoder Net_Set_Led Net_Set_Light
Net_Set_Triger_Logic Net_Set_Triger_Time Net_Write_OutBit"

readelf -d "$exe" | grep -q 'NEEDED.*\[libsarnel\.so\.1\]' || { echo "no load-time link to libsarnel.so.1"; exit 1; }
readelf -d "$exe" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || { echo "not linked with immediate binding"; exit 1; }

exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u)
imports=$(nm -D --undefined-only "$exe" | awk '{print $2}' | sed 's/@.*//' | sort -u)
actual=$(comm -12 <(echo "$exports") <(echo "$imports"))
want=$(echo $expected | tr ' ' '\n' | sort)
extra=$(comm -23 <(echo "$actual") <(echo "$want") | tr '\n' ' ')
missing=$(comm -13 <(echo "$actual") <(echo "$want") | tr '\n' ' ')
if [ -n "$extra" ] || [ -n "$missing" ]; then
    echo "Halcyra_Test imports from libsarnel${extra:+ what it must not: $extra}${missing:+; lacks: $missing}"
    exit 1
fi
echo "Halcyra_Test imports exactly the 20 functions"
