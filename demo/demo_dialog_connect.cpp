// CDemoDialog: connect and disconnect, their enable states and the communication error.
#include "demo_dialog.h"

#include "demo_globals.h"
#include "demo_resources.h"
#include "resource.h"
#include "toolkit/dialog/dialog_items.h"
#include "toolkit/dialog/message_box.h"

#include "sarnel.h"

#include <QPushButton>

namespace {

// Controls enabled only while connected; 1007 "连接" is their opposite.
constexpr int kConnectedOnly[] = {IDC_BTN_DISCONNECT,  IDC_BTN_SET_IP,   IDC_BTN_REF_X,    IDC_BTN_REF_Y,
                                  IDC_BTN_REF_Z,       IDC_BTN_PRESET_X, IDC_BTN_PRESET_Y, IDC_BTN_PRESET_Z,
                                  IDC_BTN_RESET_LATCH, IDC_BTN_REF_ALL};

} // namespace

// Splits each version byte into two digits, high half first: arm 0x12 and fpga 0x34 give
// "<Arm:V1.2><Fpga:V3.4>". The template must hold exactly as many asterisks as there are nibbles,
// since next indexes the array unchecked.
QString FormatFirmwareVersions(std::uint8_t arm, std::uint8_t fpga) {
    char text[] = "<Arm:V*.*><Fpga:V*.*>";
    const std::uint8_t nibbles[4] = {std::uint8_t(arm >> 4), std::uint8_t(arm & 0x0F),
                                     std::uint8_t(fpga >> 4), std::uint8_t(fpga & 0x0F)};
    int next = 0;
    for (char& c : text)
        if (c == '*')
            c = char(0x30 + nibbles[next++]);
    return QString::fromLatin1(text);
}

void CDemoDialog::BindConnectionHandlers() {
    connect(qobject_cast<QPushButton*>(GetDlgItem(IDC_BTN_CONNECT)), &QPushButton::clicked, this,
            &CDemoDialog::OnConnect);
    connect(qobject_cast<QPushButton*>(GetDlgItem(IDC_BTN_DISCONNECT)), &QPushButton::clicked, this,
            &CDemoDialog::OnDisconnect);
}

void CDemoDialog::ApplyConnectedEnableStates(bool connected) {
    EnableDlgItem(this, IDC_BTN_CONNECT, !connected);
    for (int id : kConnectedOnly)
        EnableDlgItem(this, id, connected);
}

void CDemoDialog::ShowCommError() {
    ShowMessageBox(this, QStringLiteral("与采集卡通讯出错!请检查是否有连接上采集卡"), AfxGetAppName(), MB_OK);
}

// Polling starts only after the link, the output port and the firmware version have all answered;
// a failure at any step reports the error and leaves the timer and m_bConnected as they were.
void CDemoDialog::OnConnect() {
    if (!Net_Init(g_strCardIp.c_str())) {
        ShowCommError();
        return;
    }
    if (!Net_Read_OutPort(&m_byOutputs)) {
        ShowCommError();
        return;
    }
    ShowOutputs(m_byOutputs);

    std::uint8_t arm = 0, fpga = 0;
    if (!Net_Firmware_Ver(&arm, &fpga)) {
        ShowCommError();
        return;
    }
    // Built from the constant title each time, so connecting again replaces the version text and
    // does not append a second one.
    setWindowTitle(QString::fromUtf8(kDialogTitle) + QLatin1Char(' ') + FormatFirmwareVersions(arm, fpga));

    // A timer left from an earlier connection is stopped first, otherwise two would run and only
    // the newer ID would be known.
    if (m_nTimerId)
        killTimer(m_nTimerId);
    m_nTimerId = startTimer(30);
    m_bConnected = 1;
    ApplyConnectedEnableStates(true);
}

void CDemoDialog::OnDisconnect() {
    // Net_Close runs only for an established connection, after the timer has stopped; without one,
    // a call just reapplies the enable states.
    if (m_bConnected) {
        if (m_nTimerId)
            killTimer(m_nTimerId);
        m_nTimerId = 0;
        Net_Close();
        m_bConnected = 0;
    }
    ApplyConnectedEnableStates(false);
}

void CDemoDialog::done(int result) {
    if (m_nTimerId)
        killTimer(m_nTimerId);
    // Zero makes IsPolling false and lets a repeated call skip killTimer.
    m_nTimerId = 0;
    CDialog::done(result);
}
