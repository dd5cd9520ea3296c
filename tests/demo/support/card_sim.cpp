// CardSim: starting sarnel-cardsim, checking where it listens, and stopping it.
#include "card_sim.h"

#include <gtest/gtest.h>

// Runs the simulator as a child process: a start waits for its first output line to confirm the
// address, a stop sends SIGTERM before killing, and the destructor stops a process still running.
CardSim::~CardSim() {
    if (process.state() != QProcess::NotRunning)
        Stop();
}

void CardSim::Start(const char* address, const QStringList& extraArgs) {
    process.setProgram(QStringLiteral(SARNEL_CARDSIM_PATH));
    process.setArguments(QStringList{QStringLiteral("--udp"), QString::fromLatin1(address)} + extraArgs);
    process.start();
    ASSERT_TRUE(process.waitForStarted(5000));
    // A timeout or an early exit ends the loop without a full line, and the comparison below then
    // fails.
    while (!process.canReadLine() && process.waitForReadyRead(5000)) {
    }
    ASSERT_EQ(process.readLine().trimmed(), QStringLiteral("udp %1:4000").arg(QString::fromLatin1(address)));
}

bool CardSim::Stop() {
    process.terminate(); // SIGTERM to the simulator's own pid
    if (process.waitForFinished(5000))
        return true;
    process.kill();
    process.waitForFinished(5000);
    return false;
}
