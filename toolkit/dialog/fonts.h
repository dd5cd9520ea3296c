// Dialog fonts: the Windows face names the templates use, resolved to fonts Linux has.
#pragma once

#include <QFont>

// Maps "宋体" and "SimSun" onto "AR PL UMing CN", then "Noto Serif CJK SC". Idempotent.
void InstallFontSubstitutions();

// The font of a dialog template: `face` at `pointSize`; "System" is the application font at that size.
QFont DialogFont(const char* face, int pointSize);
