// CCardIpDialog: the fields, the gateway suggestion, saving to ipconfig.ini and Net_Change_IP.
#include "card_ip_dialog.h"

#include "card_ip_dialog_template.h"
#include "card_settings.h"
#include "mask_address_ctrl.h"
#include "toolkit/dialog/ip_address_ctrl.h"
#include "toolkit/dialog/message_box.h"

#include <QAbstractButton>
#include <cstdio>
#include <sarnel.h>

namespace {

// Reads one field; returns how many parts are filled and its text in "%d.%d.%d.%d" form.
int ReadField(const CIpAddressCtrl* field, std::array<uint8_t, 4>& bytes, char (&text)[16]) {
    const int filled = field->GetAddress(bytes);
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return filled;
}

} // namespace

CCardIpDialog::CCardIpDialog(QWidget* parent) : CDialog(CardIpDialogTemplate(), parent) {
    Create();
    connect(m_ipGateway, &CIpAddressCtrl::fieldChanged, this, [this] { OnGatewayFieldChanged(); });
    connect(qobject_cast<QAbstractButton*>(GetDlgItem(IDC_CARD_IP_OK)), &QAbstractButton::clicked, this,
            [this] { OnClickedOk(); });
    connect(qobject_cast<QAbstractButton*>(GetDlgItem(IDC_CARD_IP_CANCEL)), &QAbstractButton::clicked, this,
            [this] { OnCancel(); });
}

QWidget* CCardIpDialog::CreateCustomControl(const ControlTemplate& row) {
    switch (row.id) {
    case IDC_CARD_IP_ADDRESS:
        return m_ipAddress = new CIpAddressCtrl;
    case IDC_CARD_IP_MASK:
        return m_ipMask = new CMaskAddressCtrl;
    case IDC_CARD_IP_GATEWAY:
        return m_ipGateway = new CIpAddressCtrl;
    default:
        return CDialog::CreateCustomControl(row);
    }
}

bool CCardIpDialog::SaveIpFields(std::array<uint8_t, 4>& address, std::array<uint8_t, 4>& mask,
                                 std::array<uint8_t, 4>& gateway) {
    char addressText[16];
    char maskText[16];
    char gatewayText[16];
    const int addressFilled = ReadField(m_ipAddress, address, addressText);
    const int maskFilled = ReadField(m_ipMask, mask, maskText);
    const int gatewayFilled = ReadField(m_ipGateway, gateway, gatewayText);
    if (addressFilled == 4 && maskFilled == 4 && gatewayFilled == 4) {
        // The write results are not examined: the card is told even when the file cannot be written.
        WriteCardSettings(addressText, maskText, gatewayText);
        return true;
    }
    ShowMessageBox(this, QStringLiteral("IP信息不完整"), QStringLiteral("提示信息"), MB_OK);
    return false;
}

void CCardIpDialog::OnClickedOk() {
    std::array<uint8_t, 4> address{};
    std::array<uint8_t, 4> mask{};
    std::array<uint8_t, 4> gateway{};
    if (!SaveIpFields(address, mask, gateway))
        return;
    // The link keeps the card's old address; the new one is read from the file at the next start.
    if (Net_Change_IP(address.data(), mask.data(), gateway.data()) != 0)
        ShowMessageBox(this, QStringLiteral("修改IP 成功！！"), AfxGetAppName(), MB_OK);
    EndDialog(IDOK);
}

void CCardIpDialog::OnGatewayFieldChanged() {
    std::array<uint8_t, 4> address{};
    std::array<uint8_t, 4> gateway{};
    if (m_ipAddress->GetAddress(address) == 4 && m_ipGateway->GetAddress(gateway) != 4)
        m_ipGateway->SetAddress(address[0], address[1], address[2], 1);
}
