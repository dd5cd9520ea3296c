// CMaskAddressCtrl: the subnet mask field, which offers 255.255.255.0 when it is entered while blank.
#pragma once

#include "toolkit/dialog/ip_address_ctrl.h"

class CMaskAddressCtrl : public CIpAddressCtrl {
    Q_OBJECT
public:
    using CIpAddressCtrl::CIpAddressCtrl;

protected:
    void OnSetFocus() override;
    void OnMouseActivate() override;

private:
    void FillIfBlank();
};
