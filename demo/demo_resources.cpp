// The string table and the program icon.
#include "demo_resources.h"

#include "resource.h"

// Looks up texts by ID and loads the icon, registering the embedded resource data first so that
// the icon's path can be resolved.
static void InitDemoResources() {
    Q_INIT_RESOURCE(halcyra);
}

QString LoadResString(int id) {
    switch (id) {
    case IDS_ABOUTBOX:
        return QStringLiteral("关于 Halcyra_Test(&A)...");
    default:
        return {};
    }
}

QIcon LoadProgramIcon() {
    InitDemoResources();
    return QIcon(QString::fromLatin1(kProgramIconPath));
}
