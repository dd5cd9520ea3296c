// Halcyra_Test: the demonstration program of the acquisition card.
#include "demo_app.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return theApp.InitInstance() ? app.exec() : 0;
}
