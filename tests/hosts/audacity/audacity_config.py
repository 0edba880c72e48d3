"""The parts of Audacity 3.2's configuration files the test writes and reads.

They are wxFileConfig files: `[group/path]` lines and `key=value` lines, with
`=` and `:` escaped by a backslash inside group names.
"""

import base64
import os
import time

SCRIPT_MODULE_DIRS = ("/usr/lib/audacity/modules", "/usr/lib/x86_64-linux-gnu/audacity/modules")


def config_dir(home):
    return os.path.join(home, ".config", "audacity")


def script_module():
    for folder in SCRIPT_MODULE_DIRS:
        path = os.path.join(folder, "mod-script-pipe.so")
        if os.path.exists(path):
            return path
    raise FileNotFoundError("mod-script-pipe.so is not installed (Debian's audacity package has it)")


def write_preferences(home):
    """audacity.cfg for a first start: mod-script-pipe enabled (Audacity asks
    again unless path and date match the module's), no splash screen,
    temporary projects inside `home`, WAV export as 32-bit float."""
    module = script_module()
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(os.path.getmtime(module)))
    os.makedirs(config_dir(home), exist_ok=True)
    os.makedirs(os.path.join(home, "projects"), exist_ok=True)
    with open(os.path.join(config_dir(home), "audacity.cfg"), "w") as f:
        f.write("[GUI]\nShowSplashScreen=0\n"
                "[Module]\nmod-script-pipe=1\n"
                f"[ModulePath]\nmod-script-pipe={module}\n"
                f"[ModuleDateTime]\nmod-script-pipe={stamp}\n"
                f"[Directories]\nTempDir={home}/projects\n"
                "[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n")


def _escape(group):
    return group.replace("\\", "\\\\").replace(":", "\\:").replace("=", "\\=")


def _unescape(group):
    out, i = [], 0
    while i < len(group):
        if group[i] == "\\" and i + 1 < len(group):
            i += 1
        out.append(group[i])
        i += 1
    return "".join(out)


def read_groups(path):
    """[(group, {key: value})] in file order; group names unescaped."""
    groups = [("", {})]
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("[") and line.endswith("]"):
                groups.append((_unescape(line[1:-1]), {}))
            elif "=" in line:
                key, value = line.split("=", 1)
                groups[-1][1][key] = value
    return groups


class RegisteredEffect:
    """One effect of pluginregistry.cfg: its registry ID is
    `<settings ID>_<Path>`, and pluginsettings.cfg keys it by the settings ID."""

    def __init__(self, group, values):
        self.group = group
        self.values = values
        self.registry_id = base64.b64decode(group.rsplit("base64:", 1)[1]).decode()
        suffix = "_" + values.get("Path", "")
        self.settings_id = self.registry_id[:-len(suffix)] if self.registry_id.endswith(suffix) else None


def registered_effects(home):
    path = os.path.join(config_dir(home), "pluginregistry.cfg")
    return [RegisteredEffect(g, v) for g, v in read_groups(path) if g.startswith("pluginregistry/Effect/base64:")]


def set_enabled(home, effect, enabled):
    """Rewrites the effect's Enabled line, leaving the rest of the file as it is."""
    path = os.path.join(config_dir(home), "pluginregistry.cfg")
    with open(path) as f:
        lines = f.read().split("\n")
    header = "[" + _escape(effect.group) + "]"
    inside, changed = False, False
    for i, line in enumerate(lines):
        if line.startswith("["):
            inside = line == header
        elif inside and line.startswith("Enabled="):
            lines[i] = f"Enabled={1 if enabled else 0}"
            changed = True
    if not changed:
        raise ValueError(f"no Enabled line for {effect.registry_id} in {path}")
    with open(path, "w") as f:
        f.write("\n".join(lines))


def _settings_group(settings_id, name):
    encoded = base64.b64encode(settings_id.encode()).decode()
    return f"pluginsettings/base64:{encoded}/private/{name}"


def write_effect_settings(home, settings_id, lines):
    """pluginsettings.cfg holding `lines` as the effect's current settings.
    Audacity applies these when a scripted command names no parameters; the
    factory defaults marked initialized keep it from overwriting them with
    the plug-in's own defaults at the first use."""
    body = "".join(line + "\n" for line in lines)
    with open(os.path.join(config_dir(home), "pluginsettings.cfg"), "w") as f:
        f.write("pluginsettingsversion=1.0\n[pluginsettings]\n"
                f"[{_escape(_settings_group(settings_id, 'FactoryDefaults'))}]\n{body}Initialized=1\n"
                f"[{_escape(_settings_group(settings_id, 'CurrentSettings'))}]\n{body}")


def has_saved_state(home, settings_id):
    """Audacity saves an effect's state there when it has made an instance of it."""
    path = os.path.join(config_dir(home), "pluginsettings.cfg")
    wanted = _settings_group(settings_id, "SavedState")
    return os.path.exists(path) and any(g == wanted for g, _ in read_groups(path))
