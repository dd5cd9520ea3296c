// The style of a template's check boxes and radio buttons: indicator and text spacing of the
// Windows controls (13-pixel box, text 3 pixels after it), so texts sized for them fit.
#pragma once

class QStyle;

// One shared style over the application's style, alive as long as the application.
QStyle* TemplateButtonStyle();
