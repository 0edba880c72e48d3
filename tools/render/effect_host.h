#pragma once
// What the renderer and the chart need from a loaded module, whatever its
// format. Each implementation drives a real module through its entry, as a
// host does; nothing here links the engine.

#include <memory>
#include <string>

namespace mavrel::render {

class EffectHost {
public:
    virtual ~EffectHost() = default;

    // "VST", "AU", "LV2", "CLAP" or "VST3", for messages and the summary.
    virtual const char* formatName() const = 0;

    // Channels the module processes in one call: 2 for the VST plug-in's fixed
    // stereo pair, 0 when it takes any count (one kernel per channel).
    virtual int fixedChannels() const = 0;

    virtual bool canProcessDouble() const = 0;

    // Once, before any processing. False, with a one-line reason, when the
    // module refuses the layout.
    virtual bool start(double sampleRate, int channels, int maxFrames, std::string& error) = 0;

    virtual void setFreq(float freq) = 0;

    // frames <= the maxFrames given to start. False, with a reason, when the
    // module reports a failure.
    virtual bool process(float* const* in, float* const* out, int frames, std::string& error) = 0;
    virtual bool process(double* const* in, double* const* out, int frames, std::string& error) = 0;
};

// Load the module at path and make one instance. Null, with a one-line reason
// (missing file, not a plug-in, entry gave nothing), on failure.
std::unique_ptr<EffectHost> openVstHost(const std::string& path, std::string& error);
std::unique_ptr<EffectHost> openAuHost(const std::string& path, std::string& error);
// path is the bundle folder (Mavrel.lv2); its one plug-in is loaded.
std::unique_ptr<EffectHost> openLv2Host(const std::string& path, std::string& error);
std::unique_ptr<EffectHost> openClapHost(const std::string& path, std::string& error);
// path is the bundle folder (Mavrel.vst3) or the binary inside it.
std::unique_ptr<EffectHost> openVst3Host(const std::string& path, std::string& error);

// The modules installed beside this tool (see cmake/Install.cmake), else the
// ones built alongside it (empty when the build has none).
std::string defaultVstPlugin();
std::string defaultAuPlugin();
std::string defaultLv2Plugin();
std::string defaultClapPlugin();
std::string defaultVst3Plugin();

// What both loaders check before loading: a path at all (none means this
// build has no module of that kind), and a file there. The dynamic loader's
// own message for a missing file names every place it searched; this says it
// plainly. kind is "VST plug-in" or "Audio Unit module".
bool checkModulePath(const std::string& path, const char* kind, std::string& error);

}  // namespace mavrel::render
