// CDemoDialog: construction, the settings file at start, initialisation, field exchange, About.
#include "demo_dialog.h"

#include "about_dialog.h"
#include "card_settings.h"
#include "demo_globals.h"
#include "demo_resources.h"
#include "resource.h"
#include "toolkit/dialog/dialog_items.h"
#include "toolkit/dialog/field_exchange.h"
#include "toolkit/dialog/system_menu.h"

#include "sarnel.h"

#include <QComboBox>
#include <QSlider>
#include <utility>

// Prepares the main dialog: the constructor loads the card's network settings, OnInitDialog brings
// the controls to their unconnected state, and ExchangeFields moves values between controls and
// members. The base OnInitDialog has to run first, because the slider and list pointers are null
// until the exchange binds them. The handlers are connected last, so setting the initial state
// sends nothing to the card.
const int kOutputButtonIds[8] = {IDC_OUT1, IDC_OUT2, IDC_OUT3, IDC_OUT4,
                                 IDC_OUT5, IDC_OUT6, IDC_OUT7, IDC_OUT8};
const int kInputBoxIds[16] = {IDC_IN1, IDC_IN2,  IDC_IN3,  IDC_IN4,  IDC_IN5,  IDC_IN6,  IDC_IN7,  IDC_IN8,
                              IDC_IN9, IDC_IN10, IDC_IN11, IDC_IN12, IDC_IN13, IDC_IN14, IDC_IN15, IDC_IN16};

CDemoDialog::CDemoDialog(QWidget* parent) : CDialog(DemoDialogTemplate(), parent) {
    m_hIcon = LoadProgramIcon();

    // The file has to be created before it is read, so that a first run finds the default address
    // and not an empty text; OnConnect later passes g_strCardIp to Net_Init.
    CreateDefaultCardSettings();
    CardSettings settings = ReadCardSettings();
    g_strCardIp = std::move(settings.strIp);
    g_strCardMask = std::move(settings.strMask);
    g_strCardGateway = std::move(settings.strGateway);
}

bool CDemoDialog::ExchangeFields(bool takeIn) {
    CDataExchange dx(this, takeIn);
    DX_Control(dx, IDC_COMBO_RESOLUTION, m_cbResolution);
    DX_Control(dx, IDC_COMBO_CHANNEL, m_cbChannel);
    DX_Control(dx, IDC_SLIDER_LIGHT, m_sliderLight);
    // Each range check tests the member exchanged on the line before it, so keep the two together.
    DX_Text(dx, IDC_EDIT_PRESET_X, m_dPresetX);
    DV_MinMax(dx, m_dPresetX, -10000.0, 10000.0);
    DX_Text(dx, IDC_EDIT_PRESET_Y, m_dPresetY);
    DV_MinMax(dx, m_dPresetY, -10000.0, 10000.0);
    DX_Text(dx, IDC_EDIT_PRESET_Z, m_dPresetZ);
    DV_MinMax(dx, m_dPresetZ, -10000.0, 10000.0);
    DX_Text(dx, IDC_EDIT_DEBOUNCE, m_nDebounceMs);
    DV_MinMax(dx, m_nDebounceMs, 0u, 10000u);
    DX_Text(dx, IDC_EDIT_LIGHT, m_nLightValue);
    DV_MinMax(dx, m_nLightValue, 0, 200);
    DX_Text(dx, IDC_EDIT_PROBE, m_strProbeState);
    for (int n = 0; n < 8; ++n)
        DX_Control(dx, kOutputButtonIds[n], m_outputButtons[n]);
    return !dx.Failed();
}

bool CDemoDialog::OnInitDialog() {
    CDialog::OnInitDialog(); // binds the controls and writes out all fields

    const QString about = LoadResString(IDS_ABOUTBOX);
    if (CSystemMenu* menu = GetSystemMenu(); menu && !about.isEmpty()) {
        menu->AppendSeparator();
        menu->AppendItem(IDM_ABOUTBOX, about);
    }

    setWindowIcon(m_hIcon);

    m_sliderLight->blockSignals(true);
    m_sliderLight->setRange(0, 255);
    m_sliderLight->blockSignals(false);

    m_cbChannel->setCurrentIndex(0);
    // OnResolutionChanged is not connected yet, so m_nResolution keeps its initial 50; that must
    // equal the first entry of kResolutions.
    m_cbResolution->setCurrentIndex(0);

    ApplyConnectedEnableStates(false);

    for (int id : {IDC_RADIO_EZ_X_HIGH, IDC_RADIO_EZ_Y_HIGH, IDC_RADIO_EZ_Z_HIGH, IDC_RADIO_PROBE_NO,
                   IDC_RADIO_LED_ACTIVE})
        CheckDlgButton(this, id, true);

    // The colour of output 1 becomes the off colour of all eight buttons, so it is read before
    // SetOutputLook recolours any.
    m_outputButtons[0].GetSlotColor(CColorButton::SLOT_NORMAL_BACK, &g_crOutputOff);

    BindConnectionHandlers();
    BindPanelHandlers();
    BindCommandHandlers();
    return true; // the focus goes to the first enabled control in tab order: 1007
}

void CDemoDialog::OnSysCommand(unsigned id) {
    // System commands may carry extra information in the low four bits, so these are masked off;
    // IDM_ABOUTBOX must itself have them clear to match.
    if ((id & 0xFFF0u) == IDM_ABOUTBOX) {
        CAboutDialog about(this);
        about.DoModal();
        return;
    }
    CDialog::OnSysCommand(id);
}
