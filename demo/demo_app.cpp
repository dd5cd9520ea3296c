// CDemoApp: constructs the main dialog, runs it modally, and lets the process end with it.
#include "demo_app.h"

#include "demo_dialog.h"
#include "toolkit/dialog/fonts.h"

CDemoApp theApp;

bool CDemoApp::InitInstance() {
    InstallFontSubstitutions();
    CDemoDialog dlg;
    dlg.DoModal();
    return false;
}
