// CPU per online check, against the check as Qt Network made it where
// NetworkManager does not run (QNetworkInterface's list of interfaces), the
// two taking turns in the same run. Where DBUS_SYSTEM_BUS_ADDRESS names a bus
// on which NetworkManager answers, the check asks it (bench/connectivity.sh
// runs both ways). CPU counts every thread of the process, Qt's D-Bus thread
// among them.
//
// Usage: connectivity_bench [rounds] [checks per round]   (default 7, 1000)

#include "core/error.h"
#include "platform/connectivity.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double cpuMicroseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

bool qtNetworkCheck()
{
    for (const QNetworkInterface& candidate : QNetworkInterface::allInterfaces()) {
        const auto flags = candidate.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack) && !candidate.addressEntries().isEmpty())
            return true;
    }
    return false;
}

template <typename Check>
double perCheck(Check check, int checks, int& connected)
{
    const double start = cpuMicroseconds();
    for (int i = 0; i < checks; ++i)
        connected += check() ? 1 : 0;
    return (cpuMicroseconds() - start) / checks;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int checks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    try {
        Connectivity::isConnected(); // the bus connection is made once
        qtNetworkCheck();
        std::vector<double> ours;
        std::vector<double> reference;
        int oursConnected = 0;
        int referenceConnected = 0;
        for (int round = 0; round < rounds; ++round) {
            ours.push_back(perCheck(Connectivity::isConnected, checks, oursConnected));
            reference.push_back(perCheck(qtNetworkCheck, checks, referenceConnected));
        }
        const double oursMedian = median(ours);
        const double referenceMedian = median(reference);
        std::printf(
            "online check: %.1f us CPU per check (connected %d of %d)\n", oursMedian, oursConnected, rounds * checks);
        std::printf("Qt Network's interface list: %.1f us CPU per check (connected %d of %d)\n", referenceMedian,
            referenceConnected, rounds * checks);
        std::printf("ratio: %.2fx (medians of %d rounds of %d checks)\n", oursMedian / referenceMedian, rounds, checks);
    } catch (const Error& error) {
        std::fprintf(stderr, "%s\n", error.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
