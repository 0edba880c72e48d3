#include "tools/render/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "tools/render/file_render.h"
#include "tools/render/interruptions.h"
#include "tools/render/json_report.h"
#include "tools/render/temp_file.h"

namespace mavrel::render {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// How often a worker reports its frames, and the display redraws.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

using Clock = std::chrono::steady_clock;

int fail(const std::string& message, int code) {
    std::fprintf(stderr, "mavrel-render: %s\n", message.c_str());
    return code;
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int coreCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// What a worker tells the parent, one line each:
//   S <file>           started it
//   P <file> <frames>  frames done so far
//   D <file> <json>    rendered; the JSON report's line
//   F <file> <reason>  failed, nothing written
// A worker that ends between S and D/F took its file down with it.
[[noreturn]] void runWorker(const Options& options, const std::string& plugin, const std::vector<std::string>& outputs,
                            const std::vector<std::size_t>& todo, std::atomic<std::int64_t>* next, int reportFd,
                            pid_t parent) {
    // The worker ends with the parent, however the parent ends; its signal
    // handlers remove an unfinished output as in the single-file form.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(kExitFailure);
    // Every message of a worker goes to the parent, which gives one line per
    // failed file; nothing the module or the libraries print reaches the user.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    // Each file's options: these with its names (not the whole list again).
    Options base = options;
    base.inputs.clear();
    for (;;) {
        const std::int64_t slot = next->fetch_add(1);
        if (slot >= static_cast<std::int64_t>(todo.size())) break;
        const std::size_t file = todo[static_cast<std::size_t>(slot)];
        const std::string id = std::to_string(file);
        if (!writeAll(reportFd, "S " + id + "\n")) _exit(kExitFailure);
        Options one = base;
        one.input = options.inputs[file];
        one.output = outputs[file];
        // As in a fresh process: the first draws of rand's default seed.
        one.seed = options.seed.value_or(1);
        Clock::time_point reported = Clock::now();
        const auto onBlock = [&](std::int64_t frames) {
            const Clock::time_point now = Clock::now();
            if (now - reported < kProgressInterval) return;
            reported = now;
            writeAll(reportFd, "P " + id + " " + std::to_string(frames) + "\n");
        };
        RenderedFile done;
        std::string error;
        const bool ok = renderFile(one, plugin, onBlock, done, error);
        std::string line = ok ? "D " + id + " " + jsonReport(one, done) : "F " + id + " " + error;
        std::replace(line.begin(), line.end(), '\n', ' ');
        if (!writeAll(reportFd, line + "\n")) _exit(kExitFailure);
    }
    markFinishedByMain();
    _exit(0);
}

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::string pending;                 // a line not yet whole
    std::optional<std::size_t> current;  // the file it is rendering
};

// Why a worker ended before it finished its file.
std::string workerDeath(int status) {
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code > 128) {
            const char* name = sigabbrev_np(code - 128);
            return std::string("the module crashed on it (SIG") + (name != nullptr ? name : "?") +
                   "); no output written";
        }
        return "the module ended the program while rendering it; no output written";
    }
    if (WIFSIGNALED(status)) {
        const char* name = sigabbrev_np(WTERMSIG(status));
        return std::string("its render was killed (SIG") + (name != nullptr ? name : "?") + "); no output written";
    }
    return "its render stopped; no output written";
}

class ProgressLine {
public:
    ProgressLine(bool enabled, std::size_t files, std::int64_t totalFrames)
        : enabled_(enabled), files_(files), totalFrames_(totalFrames), begin_(Clock::now()) {}

    void draw(std::size_t filesDone, std::int64_t framesDone, bool force = false) {
        if (!enabled_) return;
        const Clock::time_point now = Clock::now();
        if (!force && now - drawn_ < kProgressInterval) return;
        drawn_ = now;
        const double elapsed = std::chrono::duration<double>(now - begin_).count();
        char left[32] = "";
        if (framesDone > 0 && totalFrames_ > framesDone) {
            const long seconds =
                std::lround(elapsed * static_cast<double>(totalFrames_ - framesDone) / static_cast<double>(framesDone));
            std::snprintf(left, sizeof left, ", %ld:%02ld left", seconds / 60, seconds % 60);
        }
        std::fprintf(stderr, "\rmavrel-render: %zu of %zu files, %.1f of %.1f M frames%s\033[K", filesDone, files_,
                     static_cast<double>(framesDone) / 1e6, static_cast<double>(totalFrames_) / 1e6, left);
        std::fflush(stderr);
        shown_ = true;
    }
    // Takes the line away, for a message or the end.
    void clear() {
        if (!enabled_ || !shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    bool enabled_;
    std::size_t files_;
    std::int64_t totalFrames_;
    Clock::time_point begin_;
    Clock::time_point drawn_{};
    bool shown_ = false;
};

class Batch {
public:
    Batch(const Options& options, const std::string& plugin) : options_(options), plugin_(plugin) {}

    int run();

private:
    bool prepare(int& exitCode);
    bool spawn();
    void readFrom(Worker& worker);
    void handle(Worker& worker, const std::string& line);
    void finished(std::size_t file, bool ok, const std::string& text);
    void emitReports();

    const Options& options_;
    const std::string& plugin_;
    std::vector<std::string> outputs_;
    std::vector<std::size_t> todo_;
    std::vector<std::optional<std::pair<bool, std::string>>> results_;  // ok, JSON line or reason
    std::vector<std::int64_t> framesDone_;
    std::size_t emitted_ = 0;
    std::size_t filesDone_ = 0;
    std::size_t failures_ = 0;
    std::atomic<std::int64_t>* next_ = nullptr;
    std::vector<Worker> workers_;
    std::optional<ProgressLine> progress_;
    // A JSON file is written whole at the end: a temporary of this process
    // pending while workers run would be removed by a worker's fault handler.
    std::string jsonLines_;
    int jsonLost_ = 0;  // why a line could not go to standard output
};

bool Batch::prepare(int& exitCode) {
    struct stat dir;
    if (stat(options_.outputDir.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
        exitCode = fail("--output-dir '" + options_.outputDir + "' is not a folder", kExitFailure);
        return false;
    }
    const std::size_t count = options_.inputs.size();
    outputs_.resize(count);
    results_.resize(count);
    framesDone_.assign(count, 0);
    // An output must be no input and no other output: the rename at the end
    // would destroy it.
    std::set<std::pair<dev_t, ino_t>> inputFiles;
    for (const std::string& input : options_.inputs) {
        struct stat st;
        if (stat(input.c_str(), &st) == 0) inputFiles.insert({st.st_dev, st.st_ino});
    }
    std::map<std::string, std::size_t> byOutput;
    for (std::size_t i = 0; i < count; ++i) {
        std::string error;
        outputs_[i] = outputNameFor(options_, options_.inputs[i], error);
        if (outputs_[i].empty()) {
            results_[i] = std::make_pair(false, error);
            continue;
        }
        const auto [previous, fresh] = byOutput.emplace(outputs_[i], i);
        if (!fresh) {
            exitCode = fail("'" + options_.inputs[previous->second] + "' and '" + options_.inputs[i] +
                                "' would both be written to '" + outputs_[i] + "' (see --suffix)",
                            kExitUsage);
            return false;
        }
        struct stat st;
        if (stat(outputs_[i].c_str(), &st) == 0 && inputFiles.count({st.st_dev, st.st_ino}) != 0) {
            exitCode = fail("'" + outputs_[i] + "' is an input; it would be replaced (see --suffix)", kExitUsage);
            return false;
        }
        todo_.push_back(i);
    }
    if (!options_.json.empty() && options_.json != "-") {
        // Its place is claimed now, so an unwritable path fails before any work.
        TempFile probe;
        std::string error;
        if (!probe.create(options_.json, error)) {
            exitCode = fail(error, kExitFailure);
            return false;
        }
    }
    // The totals for the progress line come from the files' headers.
    const bool onTerminal = isatty(STDERR_FILENO) != 0;
    std::int64_t totalFrames = 0;
    if (onTerminal) {
        for (std::size_t i : todo_) {
            std::string ignored;
            if (auto source = openAudioFile(options_.inputs[i], ignored)) totalFrames += source->info().frames;
        }
    }
    progress_.emplace(onTerminal, count, totalFrames);
    void* shared =
        mmap(nullptr, sizeof(std::atomic<std::int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        exitCode = fail(std::string("cannot share work between processes: ") + std::strerror(errno), kExitFailure);
        return false;
    }
    static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the work counter is shared between processes");
    next_ = new (shared) std::atomic<std::int64_t>(0);
    return true;
}

bool Batch::spawn() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        runWorker(options_, plugin_, outputs_, todo_, next_, fds[1], parent);
    }
    close(fds[1]);
    Worker worker;
    worker.pid = pid;
    worker.fd = fds[0];
    workers_.push_back(worker);
    return true;
}

void Batch::readFrom(Worker& worker) {
    char buffer[65536];
    const ssize_t n = read(worker.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n > 0) {
        worker.pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = worker.pending.find('\n')) != std::string::npos) {
            const std::string line = worker.pending.substr(0, end);
            worker.pending.erase(0, end + 1);
            handle(worker, line);
        }
        return;
    }
    // The worker is gone: its file in flight, if any, went with it.
    close(worker.fd);
    worker.fd = -1;
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (worker.current) finished(*worker.current, false, workerDeath(status));
    worker.current.reset();
}

void Batch::handle(Worker& worker, const std::string& line) {
    if (line.size() < 3) return;
    const char kind = line[0];
    char* end = nullptr;
    const unsigned long long file = std::strtoull(line.c_str() + 2, &end, 10);
    if (file >= results_.size()) return;
    const std::string rest = *end == ' ' ? std::string(end + 1) : std::string();
    switch (kind) {
        case 'S': worker.current = file; break;
        case 'P': framesDone_[file] = std::strtoll(rest.c_str(), nullptr, 10); break;
        case 'D':
        case 'F':
            worker.current.reset();
            finished(file, kind == 'D', rest);
            break;
        default: break;
    }
}

void Batch::finished(std::size_t file, bool ok, const std::string& text) {
    results_[file] = std::make_pair(ok, text);
    ++filesDone_;
    if (!ok) {
        ++failures_;
        progress_->clear();
        // Each line names its file once: most reasons name it already.
        const std::string quoted = "'" + options_.inputs[file] + "'";
        const std::string line = text.find(quoted) != std::string::npos ? text : quoted + ": " + text;
        std::fprintf(stderr, "mavrel-render: %s\n", line.c_str());
        std::fflush(stderr);
    }
    emitReports();
}

// The reports go out in the order of the inputs, each as soon as every one
// before it is known.
void Batch::emitReports() {
    for (; emitted_ < results_.size() && results_[emitted_]; ++emitted_) {
        if (options_.json.empty()) continue;
        const auto& [ok, text] = *results_[emitted_];
        const std::string line = (ok ? text : jsonFailure(options_.inputs[emitted_], outputs_[emitted_], text)) + "\n";
        if (options_.json == "-") {
            if (!writeAll(STDOUT_FILENO, line)) jsonLost_ = errno;
        } else {
            jsonLines_ += line;
        }
    }
}

int Batch::run() {
    int exitCode = 0;
    if (!prepare(exitCode)) return exitCode;
    // Files refused by name are failures from the start.
    for (std::size_t i = 0; i < results_.size(); ++i) {
        if (results_[i]) {
            const auto [ok, reason] = *results_[i];
            results_[i].reset();
            finished(i, ok, reason);
        }
    }
    const std::size_t wanted =
        std::min<std::size_t>(options_.jobs > 0 ? static_cast<std::size_t>(options_.jobs) : coreCount(), todo_.size());
    for (std::size_t i = 0; i < wanted; ++i) {
        if (!spawn()) return fail(std::string("cannot start a worker: ") + std::strerror(errno), kExitFailure);
    }
    for (;;) {
        std::vector<pollfd> polled;
        std::vector<Worker*> owners;
        for (Worker& w : workers_) {
            if (w.fd >= 0) {
                polled.push_back({w.fd, POLLIN, 0});
                owners.push_back(&w);
            }
        }
        if (polled.empty()) {
            // Every worker ended; one that took a file down leaves the rest to
            // a new one.
            if (next_->load() >= static_cast<std::int64_t>(todo_.size())) break;
            if (!spawn()) return fail(std::string("cannot start a worker: ") + std::strerror(errno), kExitFailure);
            continue;
        }
        const int ready = poll(polled.data(), polled.size(), 100);
        if (ready < 0 && errno != EINTR) return fail(std::string("poll: ") + std::strerror(errno), kExitFailure);
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (polled[i].revents != 0) readFrom(*owners[i]);
        }
        // A worker that died mid-file is replaced while work is left.
        std::size_t alive = 0;
        for (const Worker& w : workers_) alive += w.fd >= 0 ? 1 : 0;
        if (alive < wanted && next_->load() < static_cast<std::int64_t>(todo_.size())) spawn();
        std::int64_t frames = 0;
        for (std::int64_t f : framesDone_) frames += f;
        progress_->draw(filesDone_, frames);
    }
    progress_->clear();
    if (!options_.json.empty() && options_.json != "-") {
        TempFile jsonFile;
        std::string error;
        if (!jsonFile.create(options_.json, error) || !writeAll(jsonFile.fd(), jsonLines_) || !jsonFile.commit(error)) {
            return fail(error.empty() ? "cannot write '" + options_.json + "': " + std::strerror(errno) : error,
                        kExitFailure);
        }
    }
    if (jsonLost_ != 0) {
        fail(std::string("cannot write the JSON report to standard output: ") + std::strerror(jsonLost_), kExitFailure);
    }
    const std::size_t count = options_.inputs.size();
    if (failures_ == 0) {
        std::fprintf(stderr, "mavrel-render: %zu file%s rendered into %s\n", count, count == 1 ? "" : "s",
                     options_.outputDir.c_str());
        return jsonLost_ == 0 ? 0 : kExitFailure;
    }
    std::fprintf(stderr, "mavrel-render: %zu of %zu files rendered into %s, %zu failed\n", count - failures_, count,
                 options_.outputDir.c_str(), failures_);
    return kExitFailure;
}

}  // namespace

std::string outputNameFor(const Options& options, const std::string& input, std::string& error) {
    const std::string base = baseName(input);
    const std::size_t dot = base.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? base.substr(0, dot) : base;
    std::string extension;
    if (!options.extension.empty()) {
        extension = "." + options.extension;
    } else if (hasExtension && containerForPath(base) != 0) {
        extension = base.substr(dot);
    } else {
        error = "cannot tell the output format from its name (use --extension wav, aiff or flac)";
        return "";
    }
    std::string dir = options.outputDir;
    if (dir.back() != '/') dir += '/';
    return dir + stem + options.suffix + extension;
}

int renderMany(const Options& options, const std::string& plugin) {
    // One load for every worker: the module stays loaded in this process,
    // and each worker inherits it.
    std::string error;
    Options unseeded = options;
    unseeded.seed.reset();
    const std::unique_ptr<EffectHost> resident = openHost(unseeded, plugin, error);
    if (!resident) return fail(error, kExitFailure);
    Batch batch(options, plugin);
    return batch.run();
}

}  // namespace mavrel::render
