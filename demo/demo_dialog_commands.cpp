// CDemoDialog: the card control commands (reference, latch, logic, LED, presets, debounce, light,
// reset), the channel and resolution lists, and the IP address dialog button.
#include "demo_dialog.h"

#include "card_ip_dialog.h"
#include "preset_count.h"
#include "resource.h"
#include "toolkit/dialog/slider_scroll.h"

#include "sarnel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSlider>
#include <iterator>

namespace {

// Buttons that send one fixed command; the result is not looked at. Radio buttons are bound to
// their click, so choosing one that is already chosen sends again.
struct FixedCommand {
    int id;
    int (*send)();
};

constexpr FixedCommand kFixedCommands[] = {
    {IDC_BTN_REF_X, [] { return Net_Search_Axis_Ref(0); }},
    {IDC_BTN_REF_Y, [] { return Net_Search_Axis_Ref(1); }},
    {IDC_BTN_REF_Z, [] { return Net_Search_Axis_Ref(2); }},
    {IDC_BTN_REF_ALL, [] { return Net_Search_All_Ref(); }},
    {IDC_BTN_RESET_LATCH, [] { return Net_Reset_Latch_Flag(); }},
    {IDC_RADIO_EZ_X_LOW, [] { return Net_Set_EZ_Logic(0, 0); }},
    {IDC_RADIO_EZ_X_HIGH, [] { return Net_Set_EZ_Logic(0, 1); }},
    {IDC_RADIO_EZ_Y_LOW, [] { return Net_Set_EZ_Logic(1, 0); }},
    {IDC_RADIO_EZ_Y_HIGH, [] { return Net_Set_EZ_Logic(1, 1); }},
    {IDC_RADIO_EZ_Z_LOW, [] { return Net_Set_EZ_Logic(2, 0); }},
    {IDC_RADIO_EZ_Z_HIGH, [] { return Net_Set_EZ_Logic(2, 1); }},
    {IDC_RADIO_PROBE_NO, [] { return Net_Set_Triger_Logic(0); }},
    {IDC_RADIO_PROBE_NC, [] { return Net_Set_Triger_Logic(1); }},
    {IDC_RADIO_LED_ACTIVE, [] { return Net_Set_Led(0); }},
    {IDC_RADIO_LED_INACTIVE, [] { return Net_Set_Led(1); }},
};

// The preset buttons of the axes 0 (X), 1 (Y), 2 (Z).
constexpr int kPresetButtons[] = {IDC_BTN_PRESET_X, IDC_BTN_PRESET_Y, IDC_BTN_PRESET_Z};

// m_nResolution by item of the resolution list: "0.005", "0.002", "0.001", "0.0005", "0.0001" mm.
constexpr int kResolutions[] = {50, 20, 10, 5, 1};
constexpr int kLightChannels = 5;

} // namespace

void CDemoDialog::BindCommandHandlers() {
    const auto onClick = [this](int id, auto handler) {
        if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id)))
            connect(button, &QAbstractButton::clicked, this, handler);
    };
    for (const FixedCommand& command : kFixedCommands)
        onClick(command.id, [send = command.send] { send(); });
    for (int axis = 0; axis < 3; ++axis)
        onClick(kPresetButtons[axis], [this, axis] { OnPreset(axis); });
    onClick(IDC_BTN_DEBOUNCE, [this] { OnSetDebounce(); });
    onClick(IDC_BTN_RESET_CARD, [this] { OnResetCard(); });
    onClick(IDC_BTN_SET_IP, [this] { OnSetIp(); });

    auto* scroll = new CSliderScroll(m_sliderLight);
    connect(scroll, &CSliderScroll::scrolled, this, &CDemoDialog::OnHScroll);
    connect(m_cbChannel, &QComboBox::currentIndexChanged, this, &CDemoDialog::OnChannelChanged);
    connect(m_cbResolution, &QComboBox::currentIndexChanged, this, &CDemoDialog::OnResolutionChanged);
}

void CDemoDialog::OnPreset(int axis) {
    UpdateData(true); // a failed take-in has shown its message; the preset goes out regardless
    const double millimetres[3] = {m_dPresetX, m_dPresetY, m_dPresetZ};
    Net_Set_Encoder(static_cast<std::int8_t>(axis), PresetCount(millimetres[axis], m_nResolution));
}

void CDemoDialog::OnSetDebounce() {
    UpdateData(true); // as for a preset, the result is not looked at
    Net_Set_Triger_Time(static_cast<std::int16_t>(m_nDebounceMs & 0xFFFFu));
}

void CDemoDialog::OnHScroll(int /*code*/, int position) {
    const int channel = m_cbChannel->currentIndex();
    if (channel < 0 || channel >= kLightChannels)
        return; // no channel chosen: no level to change
    m_byLightLevels[channel] = static_cast<std::uint8_t>(position);
    Net_Set_Light(m_byLightLevels);
    m_nLightValue = position;
    UpdateData(false);
}

void CDemoDialog::OnChannelChanged() {
    const int channel = m_cbChannel->currentIndex();
    if (channel < 0 || channel >= kLightChannels)
        return;
    m_nLightValue = m_byLightLevels[channel];
    UpdateData(false);
    m_sliderLight->setValue(m_nLightValue); // from code: no scroll notification, nothing is sent
}

void CDemoDialog::OnResolutionChanged() {
    const int item = m_cbResolution->currentIndex();
    if (item >= 0 && item < int(std::size(kResolutions)))
        m_nResolution = kResolutions[item];
}

void CDemoDialog::OnResetCard() {
    if (!Net_ResetCard())
        ShowCommError();
}

void CDemoDialog::OnSetIp() {
    CCardIpDialog dialog(this);
    dialog.DoModal();
}
