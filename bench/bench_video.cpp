// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the intro window playing the shipped intro against the same time with nothing
// playing, in one run: the process's CPU time per wall-clock time (share of one core), and the
// lateness of a 10 ms timer's ticks, the stand-in for the game's clock.
#include "core/prompts.h"
#include "media/splash.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <vector>

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Phase {
    double cpuShare = 0;          // of one core
    std::vector<double> lateness; // ms past the 10 ms period, per tick
    double Mean() const
    {
        return lateness.empty() ? 0 : std::accumulate(lateness.begin(), lateness.end(), 0.0) / double(lateness.size());
    }
    double Quantile(double q) const
    {
        if (lateness.empty())
            return 0;
        std::vector<double> sorted = lateness;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))];
    }
};

// Runs the event loop for the given time with a 10 ms timer ticking, or until stop() says so.
Phase Measure(int milliseconds, const std::function<bool()> &stop)
{
    Phase phase;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QElapsedTimer clock;
    qint64 last = -1;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            phase.lateness.push_back(std::max(0.0, double(now - last) / 1e6 - 10.0));
        last = now;
    });
    const double cpu0 = CpuSeconds();
    clock.start();
    tick.start();
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (stop && stop())
            loop.quit();
    });
    poll.start(20);
    loop.exec();
    tick.stop();
    phase.cpuShare = (CpuSeconds() - cpu0) / (double(clock.nsecsElapsed()) / 1e9);
    return phase;
}

class PrintingPrompts final : public kvd::Prompts {
public:
    bool Question(const QString &, const QString &) override { return false; }
    void Message(const QString &, const QString &) override {}
    void Error(const QString &text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); std::exit(1); }
    std::optional<QString> Input(const QString &, const QString &, const QString &) override { return {}; }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    PrintingPrompts prompts;
    kvd::SetPrompts(&prompts);
    QDir::setCurrent(QStringLiteral(KVD_PROGRAM_DIR));

    kvd::TSplash1 splash;
    // Load the back-end once, outside the measurement, as the first showing would.
    splash.ShowIntro();
    splash.close();

    std::vector<Phase> idle, playing;
    for (int r = 0; r < rounds; ++r) {
        idle.push_back(Measure(5000, {}));
        splash.ShowIntro();
        playing.push_back(Measure(20000, [&] { return !splash.isVisible(); }));
    }

    auto report = [](const char *name, const std::vector<Phase> &phases) {
        double cpu = 0, mean = 0, p95 = 0, worst = 0;
        for (const Phase &p : phases) {
            cpu += p.cpuShare;
            mean += p.Mean();
            p95 += p.Quantile(0.95);
            worst = std::max(worst, p.Quantile(1.0));
        }
        const double n = double(phases.size());
        std::printf("%-8s CPU %5.1f %% of one core; 10 ms tick late by mean %.3f ms, p95 %.3f ms, worst %.3f ms\n",
                    name, 100 * cpu / n, mean / n, p95 / n, worst);
        return std::make_pair(cpu / n, mean / n);
    };
    const auto [idleCpu, idleLate] = report("idle", idle);
    const auto [playCpu, playLate] = report("playing", playing);
    std::printf("playing minus idle: CPU %+.1f %% of one core; tick lateness ratio playing/idle %.2f\n",
                100 * (playCpu - idleCpu), idleLate > 0 ? playLate / idleLate : 0.0);
    kvd::SetPrompts(nullptr);
    return 0;
}
