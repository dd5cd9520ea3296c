// CDemoDialog: timer 1 and PollCard, the status poll with its display rules.
#include "demo_dialog.h"

#include "demo_globals.h"
#include "resource.h"
#include "toolkit/dialog/dialog_items.h"

#include "sarnel.h"

#include <QTimerEvent>

namespace {

// Turns each tick of the connection timer into one pass of card reads and display updates: counts,
// then latch status, then inputs. A failed count or latch value read ends the pass and leaves the
// remaining displays as they were, while a failed status read skips only the status part. The
// resolution is applied at display time, so a new choice shows at the next successful poll.
struct RefTexts {
    int id;
    const char* running;
    const char* found;
    const char* neither;
};

constexpr RefTexts kRefTexts[3] = {
    {IDC_TEXT_REF_X, "X轴正在寻找参考点...", "X轴已经找到参考点", "X轴没找到参考点"},
    {IDC_TEXT_REF_Y, "Y轴正在寻找参考点...", "Y轴已经找到参考点", "Y轴没找到参考点"},
    {IDC_TEXT_REF_Z, "Z轴正在寻找参考点...", "Z轴已经找到参考点", "Z轴没找到参考点"},
};

double Millimetres(int resolution, std::int32_t count) {
    // Widened before multiplying, because 50 times a large 32-bit count would overflow an int. At
    // resolution 50, a count of 200 gives 10000 units, which is 1.0000 mm.
    const long long units = static_cast<long long>(resolution) * count; // exact
    return static_cast<double>(units) * 0.0001;
}

} // namespace

QString FormatPositions(const std::int32_t counts[3], int resolution) {
    return QString::asprintf("X=%.4f,Y=%.4f,Z=%.4f", Millimetres(resolution, counts[0]),
                             Millimetres(resolution, counts[1]), Millimetres(resolution, counts[2]));
}

void CDemoDialog::timerEvent(QTimerEvent* event) {
    // Ticks of other timers go only to the base class; the zero test covers the time when no poll
    // timer runs.
    if (event->timerId() == m_nTimerId && m_nTimerId != 0)
        PollCard();
    CDialog::timerEvent(event);
}

void CDemoDialog::PollCard() {
    std::int32_t counts[3] = {0, 0, 0};
    if (!Net_Get_Encoder(counts))
        return;
    SetDlgItemText(this, IDC_TEXT_COUNTER, FormatPositions(counts, m_nResolution));

    std::uint32_t status = 0;
    if (Net_Read_Latch_Status(&status)) {
        // A probe event: the three latch flags set and bit 3 clear.
        if ((status & (SARNEL_STATUS_LATCHED_ALL | 0x08u)) == SARNEL_STATUS_LATCHED_ALL) {
            // Six values are fetched, but FormatPositions shows just the first three.
            std::int32_t latch[6] = {};
            if (!Net_Get_Latch_Value(latch))
                return;
            SetDlgItemText(this, IDC_TEXT_LATCH, FormatPositions(latch, m_nResolution));
        }

        SetDlgItemText(this, IDC_EDIT_PROBE,
                       (status & SARNEL_STATUS_PROBE) ? QStringLiteral("探针未释放")
                                                      : QStringLiteral("探针已释放"));

        // Status bits 8-15: the searches and the marks found, the state remembered between ticks.
        const std::uint8_t ref = static_cast<std::uint8_t>(status >> 8);
        // The texts are rewritten only when this byte changes. Its remembered value starts at
        // 0xAA, so a first byte of 0x00 still counts as a change and fills them in. A running
        // search takes precedence over a found mark.
        if (ref != g_byLastRefState) {
            for (int axis = 0; axis < 3; ++axis) {
                const RefTexts& t = kRefTexts[axis];
                const char* text = (status & SARNEL_STATUS_SEARCHING(axis)) ? t.running
                                   : (status & SARNEL_STATUS_FOUND(axis))   ? t.found
                                                                            : t.neither;
                SetDlgItemText(this, t.id, QString::fromUtf8(text));
            }
            g_byLastRefState = ref;
        }
    }

    // The word stays in a member because OnInputClicked restores a clicked box from it between
    // polls.
    if (!Net_Read_InPort(&m_wInputs))
        return;
    for (int bit = 0; bit < 16; ++bit)
        CheckDlgButton(this, kInputBoxIds[bit], (m_wInputs >> bit) & 1);
}
