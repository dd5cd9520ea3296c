// Dialog 141, "更改采集卡IP地址": its control IDs and template.
#pragma once

#include "toolkit/dialog/dialog_template.h"

enum : int {
    IDD_CARD_IP = 141,
    IDC_CARD_IP_CANCEL = 1071, // "取消"; unrelated to the main dialog's 1071
    IDC_CARD_IP_ADDRESS = 1077,
    IDC_CARD_IP_MASK = 1078,
    IDC_CARD_IP_GATEWAY = 1079,
    IDC_CARD_IP_ADDRESS_CAPTION = 1080,
    IDC_CARD_IP_MASK_CAPTION = 1081,
    IDC_CARD_IP_GATEWAY_CAPTION = 1082,
    IDC_CARD_IP_OK = 1084, // "确定"; not the dialog's default button
};

const DialogTemplate& CardIpDialogTemplate();
