// CCardIpDialog: dialog 141, which saves a new address, mask and gateway and sends them to the card.
#pragma once

#include "toolkit/dialog/dialog.h"

#include <array>
#include <cstdint>

class CIpAddressCtrl;
class CMaskAddressCtrl;

class CCardIpDialog : public CDialog {
    Q_OBJECT
public:
    // The controls exist once this returns; run it with exec() or DoModal().
    explicit CCardIpDialog(QWidget* parent = nullptr);

    // Reads the three fields into `address`, `mask` and `gateway` (a blank part reads as 0). When all
    // three are complete, writes them to section IPInfo of the settings file in the order IP, Mark,
    // GateWay and returns true; otherwise shows "IP信息不完整" and returns false, writing nothing.
    bool SaveIpFields(std::array<uint8_t, 4>& address, std::array<uint8_t, 4>& mask,
                      std::array<uint8_t, 4>& gateway);

protected:
    QWidget* CreateCustomControl(const ControlTemplate& row) override;

private:
    void OnClickedOk();           // 1084: save, send, report, close
    void OnGatewayFieldChanged(); // the gateway suggestion

    CIpAddressCtrl* m_ipAddress = nullptr;
    CMaskAddressCtrl* m_ipMask = nullptr;
    CIpAddressCtrl* m_ipGateway = nullptr;
};
