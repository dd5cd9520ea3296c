// sarnel-cardsim on a loopback address for the demo's end-to-end tests, ended by its own pid.
#pragma once

#include <QProcess>
#include <QStringList>

class CardSim {
public:
    CardSim() = default;
    ~CardSim(); // stops a simulator that still runs
    CardSim(const CardSim&) = delete;
    CardSim& operator=(const CardSim&) = delete;

    // Starts the simulator's UDP front end on `address`:4000 with `extraArgs`; a fatal test failure
    // unless it starts and its first line says it listens there.
    void Start(const char* address, const QStringList& extraArgs = {});
    // SIGTERM to the simulator; true when it ended within five seconds (otherwise it is killed).
    bool Stop();

    QProcess process;
};
