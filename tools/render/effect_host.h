#pragma once
// What the renderer and the chart need from a loaded module, whatever its
// format. Each implementation drives a real module through its entry, as a
// host does; nothing here links the engine.

#include <cstdint>
#include <memory>
#include <string>

#include "tools/render/parameter_values.h"

namespace mavrel::render {

class EffectHost {
public:
    virtual ~EffectHost() = default;

    // Channels the module processes in one call: 2 for the VST plug-in's fixed
    // stereo pair, 0 when it takes any count (one kernel per channel).
    virtual int fixedChannels() const = 0;

    virtual bool canProcessDouble() const = 0;

    // Once, before any processing. False, with a one-line reason, when the
    // module refuses the layout.
    virtual bool start(double sampleRate, int channels, int maxFrames, std::string& error) = 0;

    // One parameter, by its row's ID, through the format's own way of setting
    // one (a point or event at the next block's first frame where the format
    // passes values with the audio). Between blocks only.
    virtual void setParameter(std::uint32_t id, float value) = 0;

    // Every row of the table, so the module renders with the values given and
    // not with whatever it starts with.
    void setParameters(const ParameterValues& values) {
        for (const ParameterInfo& row : kParameters) setParameter(row.id, values[row.id]);
    }

    // frames <= the maxFrames given to start. False, with a reason, when the
    // module reports a failure.
    virtual bool process(float* const* in, float* const* out, int frames, std::string& error) = 0;
    virtual bool process(double* const* in, double* const* out, int frames, std::string& error) = 0;
};

// Each kind's host file (*_effect_host.cpp) defines an EffectHost and the
// function that opens one, which its row in the format registry (formats.cpp)
// declares and names; nothing else lists the hosts.

// What is checked before any loader runs: a path at all (none means this
// build has no module of that kind), and a file there. The dynamic loader's
// own message for a missing file names every place it searched; this says it
// plainly. kind is the registry's ("VST plug-in", "Audio Unit module").
bool checkModulePath(const std::string& path, const char* kind, std::string& error);

// The first of places (':'-separated, relative to this program's own folder)
// where a module exists, as a full path; empty when there is none. An
// installed renderer finds the installed modules so (cmake/Install.cmake).
std::string moduleBesideProgram(const std::string& places);

// This program's own folder, ending in '/' (empty when it cannot be read).
std::string programFolder();

}  // namespace mavrel::render
