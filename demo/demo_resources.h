// Halcyra_Test's resources: the string table, the program icon and the dialog templates.
#pragma once

#include "toolkit/dialog/dialog_template.h"

#include <QIcon>
#include <QString>

// A string of the string table, or an empty text for an unknown ID.
QString LoadResString(int id);

// Icon resource IDR_MAINFRAME (128), the program icon.
QIcon LoadProgramIcon();
// The Qt resource path of the program icon's image (for dialog templates).
inline constexpr const char* kProgramIconPath = ":/halcyra/program.png";

// The main dialog's title (dialog 102's caption; the firmware versions follow it once connected).
inline constexpr const char* kDialogTitle = "以太网三轴光栅尺/编码器采集卡演示程序";

const DialogTemplate& DemoDialogTemplate();  // dialog 102
const DialogTemplate& AboutDialogTemplate(); // dialog 100
