// Dialog 100, the About box.
#include "demo_resources.h"
#include "resource.h"

namespace {

// One constant set of rows and its header, handed to CAboutDialog by reference; button row 1 is
// the ID that its OnInitDialog looks up to connect OnOK.
const ControlTemplate kControls[] = {
    {IDC_STATIC, ControlKind::Icon, kProgramIconPath, 11, 17, 21, 20},
    {IDC_STATIC, ControlKind::Label, "Halcyra_Test 1.0 版", 40, 10, 119, 8},
    {IDC_STATIC, ControlKind::Label, "三轴光栅尺/编码器采集卡", 40, 25, 119, 8},
    {1, ControlKind::DefPushButton, "确定", 178, 7, 50, 14},
};

const DialogTemplate kTemplate{IDD_ABOUTBOX, "关于 Halcyra_Test", 235, 55, "宋体", 9, DS_SYSMENU, kControls};

} // namespace

const DialogTemplate& AboutDialogTemplate() {
    return kTemplate;
}
