// CDemoApp: the application object of Halcyra_Test.
#pragma once

class CDemoApp {
public:
    // Start-up: runs the main dialog modally and reports that no further message loop is to run.
    bool InitInstance();
};

extern CDemoApp theApp;
