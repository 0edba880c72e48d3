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

// Load the module at path and make one instance. Null, with a one-line reason
// (not a plug-in, entry gave nothing), on failure. Each is defined where the
// build has its loader; the format registry (formats.h) names them, and
// checks the path (checkModulePath) first.
std::unique_ptr<EffectHost> openVstHost(const std::string& path, std::string& error);
std::unique_ptr<EffectHost> openAuHost(const std::string& path, std::string& error);
// path is the bundle folder (Mavrel.lv2); its one plug-in is loaded.
std::unique_ptr<EffectHost> openLv2Host(const std::string& path, std::string& error);
std::unique_ptr<EffectHost> openClapHost(const std::string& path, std::string& error);
// path is the bundle folder (Mavrel.vst3) or the binary inside it.
std::unique_ptr<EffectHost> openVst3Host(const std::string& path, std::string& error);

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
