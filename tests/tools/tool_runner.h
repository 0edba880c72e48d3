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

ToolRun runTool(const std::vector<std::string>& args);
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
