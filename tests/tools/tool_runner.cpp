/*
 * Starts the tool as a child process with its standard streams redirected, waits for it, and
 * returns its exit code with what it wrote. The public runners are thin calls into one spawning
 * function, which turns the setup record into file actions, a file size limit and signal
 * dispositions. The limit and the ignored signal are set on this process just before the spawn and
 * put back right after it, so they briefly apply to the whole test program. Captured output lives
 * in a scratch directory that goes when the run returns.
 */
#include "tool_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare environ; the child is given it as it stands.
extern char** environ;

namespace mavrel::test {
namespace {

// Works depth first, because rmdir takes only an empty directory. Failures are not reported: what
// cannot be removed stays.
void removeTree(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (dir != nullptr) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat st;
            // lstat does not follow links, so a symbolic link to a directory is unlinked itself
            // and the files it leads to are left alone.
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                removeTree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

}  // namespace

ScratchDir::ScratchDir() {
    std::string pattern = std::string(MAVREL_TEST_SCRATCH) + "/render-XXXXXX";
    // The result is ignored because the directory usually exists already; if it cannot be used,
    // mkdtemp fails next and throws.
    mkdir(MAVREL_TEST_SCRATCH, 0777);
    // mkdtemp writes the chosen name over the six X's in place, so pattern is the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() { removeTree(path_); }

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    DIR* dir = opendir(path_.c_str());
    // A directory that cannot be opened gives the same answer as an empty one.
    if (dir == nullptr) return names;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting lets a test compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Whether a temporary of the tool's stands in dir.
bool temporaryIn(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    bool found = false;
    while (d != nullptr && !found) {
        const dirent* e = readdir(d);
        if (e == nullptr) break;
        found = std::string(e->d_name).find(".part-") != std::string::npos;
    }
    if (d != nullptr) closedir(d);
    return found;
}

// Looks up to 2000 times with 5 ms between looks, about 10 s in all, then sends the signal whether
// or not a temporary was seen. The child has not been waited for yet, so pid still belongs to it
// even if it has exited.
void signalOnceWriting(pid_t pid, const RunSetup& setup) {
    for (int i = 0; i < 2000 && !temporaryIn(setup.signalWhenIn); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, setup.signal);
}

bool runningAsRoot() { return geteuid() == 0; }

ToolRun spawnTool(const std::vector<std::string>& args, bool terminal, const RunSetup& setup = RunSetup{}) {
    ScratchDir capture;
    const std::string outPath = setup.stdoutPath.empty() ? capture.file("stdout") : setup.stdoutPath;
    const std::string errPath = capture.file("stderr");
    int feed[2] = {-1, -1};
    // Close-on-exec keeps the pipe's own descriptors out of the child, while the copy that dup2
    // makes on descriptor 0 survives. A child holding the write end itself would never see its
    // input end.
    if (!setup.stdinData.empty() && pipe2(feed, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    int master = -1, slave = -1;
    if (terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int gone[2] = {-1, -1};
    int drain[2] = {-1, -1};
    if (setup.stdoutToPipe) {
        if (pipe2(drain, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_adddup2(&actions, drain[1], 1);
    } else if (setup.stdoutToClosedPipe) {
        if (pipe2(gone, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        // With the only read end closed before the spawn, a write by the tool raises SIGPIPE, or
        // fails with EPIPE if it ignores that signal.
        close(gone[0]);
        posix_spawn_file_actions_adddup2(&actions, gone[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (terminal) {
        posix_spawn_file_actions_adddup2(&actions, slave, 2);
        posix_spawn_file_actions_addclose(&actions, master);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (feed[0] >= 0) {
        posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, setup.stdinPath.empty() ? "/dev/null" : setup.stdinPath.c_str(),
                                         O_RDONLY, 0);
    }

    std::vector<std::string> all;
    // setpriv changes the ids and then executes the tool in the same process, so pid, the signal
    // sent and the exit status are still the tool's.
    if (setup.unprivileged && runningAsRoot()) {
        const std::string id = std::to_string(unprivilegedUid());
        all = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    all.push_back(MAVREL_RENDER_TOOL);
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of all, which must not change until the spawn is done;
    // the list has to end with a null.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    ToolRun run;
    pid_t pid;
    // The child inherits the limit in force when it is made.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    if (setup.fileSizeLimit >= 0) {
        rlimit limited = saved;
        // Only the soft limit is lowered, because a lowered hard limit could not be raised again
        // without privilege.
        limited.rlim_cur = static_cast<rlim_t>(setup.fileSizeLimit);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Every signal at its default action and none blocked, whatever this
    // process inherited, as when a user starts the tool from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all_signals, none;
    sigfillset(&all_signals);
    sigemptyset(&none);
    // Left out of the defaults, it keeps the disposition it has here.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    if (setup.ignoredAtStart != 0) {
        sigdelset(&all_signals, setup.ignoredAtStart);
        // An ignored signal stays ignored across exec, whereas a handled one returns to its
        // default, so ignoring it here is what passes it on.
        sigaction(setup.ignoredAtStart, &ignore, &previous);
    }
    posix_spawnattr_setsigdefault(&attributes, &all_signals);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // posix_spawn returns its error instead of setting errno. The result is kept so that the
    // restoring and closing below happen on failure too, before the throw.
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (setup.ignoredAtStart != 0) sigaction(setup.ignoredAtStart, &previous, nullptr);
    if (setup.fileSizeLimit >= 0) setrlimit(RLIMIT_FSIZE, &saved);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here as well: while this process held one, the reads further
    // down would never come to an end.
    if (terminal) close(slave);
    if (gone[1] >= 0) close(gone[1]);
    if (drain[1] >= 0) close(drain[1]);
    if (feed[0] >= 0) {
        close(feed[0]);
        // The tool may stop reading early; a closed pipe is then no error here.
        signal(SIGPIPE, SIG_IGN);
        // A write may take just part of the data, so done counts what has gone. Closing the pipe
        // afterwards is what tells the tool its input is over.
        for (std::size_t done = 0; spawned == 0 && done < setup.stdinData.size();) {
            const ssize_t n = write(feed[1], setup.stdinData.data() + done, setup.stdinData.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(feed[1]);
    }
    if (spawned != 0) {
        if (terminal) close(master);
        throw std::runtime_error("cannot start " + all[0]);
    }
    if (setup.signal != 0) signalOnceWriting(pid, setup);
    if (terminal) {
        // Read while the tool runs, so a full terminal buffer never stalls it;
        // the read fails once the tool has gone and the terminal is closed.
        char buffer[4096];
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
            if (n > 0) run.err.append(buffer, static_cast<std::size_t>(n));
        }
        close(master);
    }
    if (drain[0] >= 0) {
        // Read until the tool has gone and the pipe is closed.
        char buffer[4096];
        for (ssize_t n; (n = read(drain[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
            if (n > 0) run.out.append(buffer, static_cast<std::size_t>(n));
        }
        close(drain[0]);
    }
    int status = 0;
    // Waiting comes after the pipe or terminal is drained; a tool blocked on a full one would
    // otherwise never exit.
    waitpid(pid, &status, 0);
    // Death by a signal is reported the way shells do it: SIGSEGV, 11 on Linux, gives 139.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The capture file is read only when standard output went there; otherwise out keeps what the
    // pipe gave or stays empty.
    if (setup.stdoutPath.empty() && !setup.stdoutToClosedPipe && !setup.stdoutToPipe) run.out = fileBytes(outPath);
    if (!terminal) run.err = fileBytes(errPath);
    return run;
}

}  // namespace

unsigned unprivilegedUid() { return runningAsRoot() ? 65534u : static_cast<unsigned>(geteuid()); }

ToolRun runTool(const std::vector<std::string>& args) { return spawnTool(args, false); }

ToolRun runTool(const std::vector<std::string>& args, const RunSetup& setup) { return spawnTool(args, false, setup); }

ToolRun runToolOnTerminal(const std::vector<std::string>& args) { return spawnTool(args, true); }

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // Inserting from an empty or unopened file sets the fail bit on s, yet str() still answers an
    // empty string.
    s << in.rdbuf();
    return s.str();
}

}  // namespace mavrel::test
