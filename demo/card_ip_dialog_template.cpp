// The template of dialog 141: 170 x 84 dialog units, "System" 10 pt, rows in tab order.
#include "card_ip_dialog_template.h"

namespace {

// Lays out three captions, three address fields and two buttons, and returns the constant template
// by reference. The Custom rows name no control type: CCardIpDialog::CreateCustomControl chooses
// it from the row ID, so a new Custom row needs a case there too. Cancel precedes OK here although
// it lies to its right.
constexpr ControlTemplate kControls[] = {
    {IDC_CARD_IP_ADDRESS_CAPTION, ControlKind::Label, "IP  地址 :", 11, 14, 32, 8},
    {IDC_CARD_IP_MASK_CAPTION, ControlKind::Label, "子网掩码 ：", 10, 31, 43, 10},
    {IDC_CARD_IP_GATEWAY_CAPTION, ControlKind::Label, "默认网关 ：", 10, 46, 43, 8},
    {IDC_CARD_IP_ADDRESS, ControlKind::Custom, "", 56, 12, 100, 11},
    {IDC_CARD_IP_MASK, ControlKind::Custom, "", 56, 30, 100, 10},
    {IDC_CARD_IP_GATEWAY, ControlKind::Custom, "", 56, 45, 100, 10},
    {IDC_CARD_IP_CANCEL, ControlKind::PushButton, "取消", 122, 64, 34, 13, CS_NOTABSTOP},
    {IDC_CARD_IP_OK, ControlKind::PushButton, "确定", 81, 64, 34, 13},
};

constexpr DialogTemplate kTemplate{IDD_CARD_IP, "更改采集卡IP地址", 170,      84, "System",
                                   10,          DS_SYSMENU,         kControls};

} // namespace

const DialogTemplate& CardIpDialogTemplate() {
    return kTemplate;
}
