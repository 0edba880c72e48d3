#pragma once
// Runs the built mavrel-render as a user would and captures what it says.

#include <string>
#include <vector>

namespace mavrel::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// How the tool's process is set up; the defaults are a plain run with
// nothing on standard input.
struct RunSetup {
    std::string stdinData;            // fed through a pipe when not empty, else /dev/null
    std::string stdinPath;            // a file opened as standard input instead
    std::string stdoutPath;           // standard output into this file instead of out
    bool stdoutToClosedPipe = false;  // standard output a pipe whose reader has gone
    bool stdoutToPipe = false;        // standard output a pipe, read into out while the tool runs
    long long fileSizeLimit = -1;     // RLIMIT_FSIZE in bytes, -1 for none
    // Run as an ordinary user: as root, the tool runs as nobody (through
    // setpriv), so file permissions apply to it.
    bool unprivileged = false;
    // Sent once a temporary (".NAME.part-XXXXXX") appears in signalWhenIn,
    // that is once the tool is writing its output.
    int signal = 0;
    std::string signalWhenIn;
    // A signal the tool starts with ignored, as nohup starts it with SIGHUP.
    int ignoredAtStart = 0;
};

// The uid the tool runs as with RunSetup::unprivileged.
unsigned unprivilegedUid();

ToolRun runTool(const std::vector<std::string>& args);
// The whole content of a file (empty when it cannot be read).
std::string fileBytes(const std::string& path);
ToolRun runTool(const std::vector<std::string>& args, const RunSetup& setup);
// The same with standard error on a terminal (a pseudo-terminal's), as when
// a user runs the tool by hand; err is what the terminal received.
ToolRun runToolOnTerminal(const std::vector<std::string>& args);

// A fresh directory under the build's temporary area, removed with its
// contents when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of everything in the directory, sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

}  // namespace mavrel::test
