// The control for instances_bench: N instances of one format run as N
// threads of this process and as N processes forked from it, each instance
// on its own streaming input, all of them inside one window of wall-clock
// time that starts at the same moment for every instance. Processes share
// nothing of the product (no instance, heap, global or loaded module state);
// threads share the process. What the machine shares between busy CPUs (a
// virtual machine's placement, memory bandwidth, clock) slows both alike, so
// threads over processes shows what instances share through the product:
// 1 within noise when they share nothing. Rounds alternate the two ways; the
// medians are printed. A measurement to read, not a test: nothing fails on a
// time.
//
//   instances_control [--instances N] [--seconds S] [--rounds R] [--lead L] [FORMAT...]
//     (N: default every core; S: the window, default 3; R: default 3; L: the
//      seconds every instance gets to get ready, default 2; FORMAT: vst,
//      clap, vst3, lv2, au, default every format this build has)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/streaming_input.h"
#include "bench/streaming_instance.h"
#include "tools/render/formats.h"

namespace {

using Clock = std::chrono::steady_clock;
using mavrel::render::FormatRow;

// Time for every instance to load, start and make its input before the
// window opens (--lead).
std::chrono::duration<double> lead(2.0);

// One instance's rate in frames per second over the window [start, end), or
// a negative value when it failed or was not ready when the window opened.
double runInstance(const FormatRow& format, int index, Clock::time_point start,
                   Clock::time_point end) {
    // Made here, so its pages are first touched by the instance's own thread.
    const mavrel::bench::StreamingSignal<float> signal("noise");
    std::string error;
    const auto instance = mavrel::bench::StreamingInstance::open(format, signal, index, error);
    if (!instance) {
        std::fprintf(stderr, "%s: no instance: %s\n", format.name, error.c_str());
        return -1;
    }
    if (Clock::now() >= start) {
        std::fprintf(stderr, "%s: instance %d was not ready when the window opened (--lead)\n",
                     format.name, index);
        return -1;
    }
    std::this_thread::sleep_until(start - std::chrono::milliseconds(20));
    while (Clock::now() < start) {
    }
    std::int64_t frames = 0;
    while (Clock::now() < end) {
        if (!instance->processBlock(error)) {
            std::fprintf(stderr, "%s: %s\n", format.name, error.c_str());
            return -1;
        }
        frames += mavrel::bench::StreamingInstance::kFrames;
    }
    return static_cast<double>(frames) / std::chrono::duration<double>(end - start).count();
}

// Rates summed; a failed instance (negative) makes the sum negative.
double plus(double sum, double rate) { return rate < 0 || sum < 0 ? -1 : sum + rate; }

// The summed rate of n instances as threads of this process; negative on a failure.
double asThreads(const FormatRow& format, int n, std::chrono::duration<double> window) {
    const Clock::time_point start =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(lead);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(window);
    std::vector<double> rates(static_cast<std::size_t>(n));
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back(
            [&, i] { rates[static_cast<std::size_t>(i)] = runInstance(format, i, start, end); });
    }
    for (std::thread& t : threads) t.join();
    double sum = 0;
    for (double rate : rates) sum = plus(sum, rate);
    return sum;
}

// The summed rate of n instances as n processes; negative on a failure.
double asProcesses(const FormatRow& format, int n, std::chrono::duration<double> window) {
    const Clock::time_point start =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(lead);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(window);
    std::vector<int> reports;
    for (int i = 0; i < n; ++i) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return -1;
        const pid_t child = fork();
        if (child < 0) return -1;
        if (child == 0) {
            close(pipeEnds[0]);
            const double rate = runInstance(format, i, start, end);
            const bool sent = write(pipeEnds[1], &rate, sizeof rate) == sizeof rate;
            _exit(sent ? 0 : 1);  // no static destructors of the parent's in a copy of it
        }
        close(pipeEnds[1]);
        reports.push_back(pipeEnds[0]);
    }
    double sum = 0;
    for (int report : reports) {
        double rate = -1;
        if (read(report, &rate, sizeof rate) != sizeof rate) rate = -1;
        close(report);
        sum = plus(sum, rate);
    }
    while (wait(nullptr) > 0) {
    }
    return sum;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

int usage() {
    std::fprintf(stderr,
                 "usage: instances_control [--instances N] [--seconds S] [--rounds R] "
                 "[--lead L] [FORMAT...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int n = static_cast<int>(std::thread::hardware_concurrency());
    double seconds = 3;
    int rounds = 3;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = i + 1 < argc;
        if (arg == "--instances" && valued) {
            n = std::atoi(argv[++i]);
        } else if (arg == "--seconds" && valued) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--rounds" && valued) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--lead" && valued) {
            lead = std::chrono::duration<double>(std::atof(argv[++i]));
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else {
            names.push_back(arg);
        }
    }
    if (n < 1 || rounds < 1 || !(seconds > 0) || !(lead.count() >= 0)) return usage();

    std::vector<const FormatRow*> formats;
    for (const FormatRow& row : mavrel::render::formatRows()) {
        // This build has no such module, or no loader for it.
        if (row.open == nullptr || row.defaultPath[0] == '\0') continue;
        if (names.empty() || std::find(names.begin(), names.end(), row.name) != names.end()) {
            formats.push_back(&row);
        }
    }
    if (formats.empty()) return usage();

    std::printf("%d instances, %d rounds of %.1f s; M frames/s, medians\n", n, rounds, seconds);
    std::printf("%-8s %12s %12s %10s\n", "format", "threads", "processes", "ratio");
    const std::chrono::duration<double> window(seconds);
    int status = 0;
    for (const FormatRow* format : formats) {
        std::vector<double> threads, processes;
        for (int round = 0; round < rounds; ++round) {
            threads.push_back(asThreads(*format, n, window));
            processes.push_back(asProcesses(*format, n, window));
        }
        if (*std::min_element(threads.begin(), threads.end()) < 0 ||
            *std::min_element(processes.begin(), processes.end()) < 0) {
            std::printf("%-8s %12s %12s %10s\n", format->name, "failed", "failed", "-");
            status = 1;
            continue;
        }
        const double t = median(threads), p = median(processes);
        std::printf("%-8s %12.1f %12.1f %10.3f\n", format->name, t / 1e6, p / 1e6, t / p);
    }
    return status;
}
