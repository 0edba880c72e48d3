#pragma once
// Host side of an LV2 bundle: the bundle folder loaded by path through lilv,
// as LV2 hosts load one, and the one plug-in it describes. Only that bundle is
// read (no LV2_PATH search), so the plug-in is the one named. Used by the LV2
// tests and the tools.
//
//   auto bundle = mavrel::hosting::Lv2Bundle::load("build/lv2/Mavrel.lv2", error);
//   for (const Lv2Port& port : bundle->ports()) ...
//   Lv2Instance instance = bundle->instantiate(48000.0);
//
// Instances must be destroyed before their bundle. lilv prints its own notes
// on standard error while it reads Turtle (some only when a port is first
// asked for, which load does) and while it opens the library (instantiate);
// a caller that wants only its own messages redirects standard error around
// those two calls.

#include <lilv/lilv.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mavrel::hosting {

struct Lv2NodeDeleter {
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using Lv2Node = std::unique_ptr<LilvNode, Lv2NodeDeleter>;

struct Lv2InstanceDeleter {
    void operator()(LilvInstance* instance) const { lilv_instance_free(instance); }
};
using Lv2Instance = std::unique_ptr<LilvInstance, Lv2InstanceDeleter>;

struct Lv2Port {
    enum class Kind { Audio, Control, Other };
    std::uint32_t index = 0;
    Kind kind = Kind::Other;
    bool input = false;
    std::string symbol;
    bool hasDefault = false;  // a float lv2:default
    float defaultValue = 0.0f;
};

class Lv2Bundle {
public:
    // Null with a one-line reason (naming the bundle as given) when it has no
    // manifest.ttl, does not describe exactly one plug-in, describes it only
    // in part (Turtle that does not parse, no name, type or library), or
    // lacks the library it names.
    static std::unique_ptr<Lv2Bundle> load(const std::string& path, std::string& error);
    ~Lv2Bundle();
    Lv2Bundle(const Lv2Bundle&) = delete;
    Lv2Bundle& operator=(const Lv2Bundle&) = delete;

    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }
    Lv2Node uri(const char* text) const { return Lv2Node(lilv_new_uri(world_, text)); }

    // Every port, by index.
    std::vector<Lv2Port> ports() const;

    // Null when the library does not load or the plug-in refuses the rate.
    Lv2Instance instantiate(double sampleRate) const {
        return Lv2Instance(lilv_plugin_instantiate(plugin_, sampleRate, nullptr));
    }

private:
    explicit Lv2Bundle(LilvWorld* world) : world_(world) {}

    LilvWorld* world_;
    const LilvPlugin* plugin_ = nullptr;
};

}  // namespace mavrel::hosting
