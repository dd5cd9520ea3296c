// CDemoDialog: the main dialog (102): members, field exchange, connection, polling and the I/O panel.
#pragma once

#include "toolkit/dialog/dialog.h"
#include "widgets/color_button.h"

#include <QIcon>
#include <QString>
#include <cstdint>

class QComboBox;
class QSlider;

class CDemoDialog : public CDialog {
    Q_OBJECT
public:
    explicit CDemoDialog(QWidget* parent = nullptr);

    bool ExchangeFields(bool takeIn) override;
    void OnSysCommand(unsigned id) override;

    // Connection and polling.
    void OnConnect();
    void OnDisconnect();
    void PollCard();
    bool IsPolling() const { return m_nTimerId != 0; }

    // Input and output panel.
    void ShowOutputs(std::uint8_t value);
    void ToggleOutput(int n);
    void OnInputClicked(int bit);

    // Card control commands and the two lists.
    void OnPreset(int axis);
    void OnSetDebounce();
    void OnHScroll(int code, int position); // a scroll notification of the light slider
    void OnChannelChanged();
    void OnResolutionChanged();
    void OnResetCard();
    void OnSetIp();

    int m_bConnected = 0;
    std::uint8_t m_byLightLevels[5] = {};
    int m_nResolution = 50;
    std::uint8_t m_byOutputs = 0;
    std::uint16_t m_wInputs = 0;
    CColorButton m_outputButtons[8];
    QComboBox* m_cbResolution = nullptr;
    QComboBox* m_cbChannel = nullptr;
    QSlider* m_sliderLight = nullptr;
    double m_dPresetX = 0.0;
    double m_dPresetY = 0.0;
    double m_dPresetZ = 0.0;
    std::uint32_t m_nDebounceMs = 25;
    std::int32_t m_nLightValue = 0;
    QString m_strProbeState;
    QIcon m_hIcon;

protected:
    bool OnInitDialog() override;
    void done(int result) override; // the program ends with the dialog: polling stops, nothing is sent
    void timerEvent(QTimerEvent* event) override;

private:
    void BindConnectionHandlers();
    void BindPanelHandlers();
    void BindCommandHandlers();
    void ApplyConnectedEnableStates(bool connected);
    void ShowCommError();
    void SetOutputLook(int n, bool on);
    void FocusDialog();

    int m_nTimerId = 0; // timer 1, running while connected
};

// Output buttons in output order (output 1 to 8) and input boxes in bit order (input 1 to 16).
extern const int kOutputButtonIds[8];
extern const int kInputBoxIds[16];

// "X=%.4f,Y=%.4f,Z=%.4f" of three counts at `resolution` (0.0001 mm per unit).
QString FormatPositions(const std::int32_t counts[3], int resolution);
// The firmware template "<Arm:V*.*><Fpga:V*.*>" filled from the two version bytes.
QString FormatFirmwareVersions(std::uint8_t arm, std::uint8_t fpga);
