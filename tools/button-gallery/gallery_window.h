// CGalleryWindow: a grid of colour buttons, each held in one state, for review and screenshots.
#pragma once

#include "widgets/color_button.h"

#include <QWidget>

// A colour button that paints with extra state bits and, if asked, as hot.
class CGalleryButton : public CColorButton {
public:
    explicit CGalleryButton(QWidget* parent = nullptr) : CColorButton(parent) {}
    void Force(uint32_t itemState, bool hot) {
        m_forcedState = itemState;
        m_forceHot = hot;
    }
    void ForceMenuOpen() { m_bMenuOpen = TRUE; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint32_t m_forcedState = 0;
    bool m_forceHot = false;
};

class CGalleryWindow : public QWidget {
public:
    explicit CGalleryWindow(QWidget* parent = nullptr);
};
