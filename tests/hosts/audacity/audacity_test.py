"""audacity_test.py HOST_CHECK VST_MODULE LV2_BUNDLE WORK_DIR

Audacity 3.2, headless under Xvfb and scripted through mod-script-pipe,
starts with a configuration of its own and must register the Linux VST
plug-in and the LV2 plug-in in its plug-in scan. Then, for each format and
each of two "Freq" values, a new Audacity imports a loud 32-bit float WAV,
applies Mavrel, exports 32-bit float, and the export must be the engine's own
render of the file, bit for bit.

What Audacity 3.2.4 needs for that: a scripted effect command ignores the
parameters given with it and uses the effect's current settings in
pluginsettings.cfg (for the VST plug-in its chunk, for LV2 the control
values by name); both formats register the one command "Mavrel:", so each
run disables the other format in pluginregistry.cfg, and the state Audacity
saves for the effect it made shows which one ran. The loud file keeps the
render independent of the plug-in's noise words, which depend on how often
Audacity called rand before it made the instance (checked below).
"""

import base64
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audacity_config as config  # noqa: E402
from audacity_session import Audacity, AudacityError, PipeLock, VirtualDisplay, require_tools  # noqa: E402

FREQS = ("0.3", "0.85")
FAMILIES = ("VST", "LV2")


def run(*args):
    result = subprocess.run(args, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AudacityError(f"{' '.join(args)} failed:\n{result.stdout}{result.stderr}")
    return result.stdout.strip()


def lv2_uri(bundle):
    with open(os.path.join(bundle, "manifest.ttl")) as f:
        for line in f:
            if line.startswith("<") and ">" in line:
                return line[1:line.index(">")]
    raise AudacityError(f"no plug-in URI in {bundle}/manifest.ttl")


def settings_lines(family, check, freq):
    if family == "VST":
        chunk = bytes.fromhex(run(check, "chunk", freq))
        return ["Chunk=" + base64.b64encode(chunk).decode()]
    return [f'Parameters=Freq="{freq}"']


def scan(work, display, plugin_env, vst_module, uri):
    """The configuration folder of Audacity's first start, and the Mavrel
    effects it registered there, by family."""
    home = os.path.join(work, "scan")
    config.write_preferences(home)
    with Audacity(home, display, plugin_env, os.path.join(work, "scan.log")) as audacity:
        commands = audacity.cmd("GetInfo: Type=Commands Format=Brief")
    if '"Mavrel"' not in commands:
        raise AudacityError("Audacity offers no Mavrel command after its scan")
    found = {}
    for effect in config.registered_effects(home):
        family, path = effect.values.get("EffectFamily"), effect.values.get("Path", "")
        ours = (family == "VST" and path.split(";")[0] == vst_module) or (family == "LV2" and path == uri)
        if not ours:
            continue
        if effect.values.get("Valid") != "1" or effect.values.get("Enabled") != "1" or effect.settings_id is None:
            raise AudacityError(f"Audacity registered {effect.registry_id} but not as valid and enabled: "
                                f"{effect.values}")
        found[family] = effect
    for family in FAMILIES:
        if family not in found:
            raise AudacityError(f"Audacity's scan registered no {family} Mavrel; see {home}")
        print(f"scan: {family} plug-in registered as {found[family].registry_id}")
    return home, found


def render(work, display, plugin_env, scanned, effects, family, freq, check, source):
    name = f"{family.lower()}-{freq}"
    home = os.path.join(work, name)
    config.write_preferences(home)
    shutil.copy(os.path.join(config.config_dir(scanned), "pluginregistry.cfg"), config.config_dir(home))
    for other in FAMILIES:
        if other != family:
            config.set_enabled(home, effects[other], False)
    config.write_effect_settings(home, effects[family].settings_id, settings_lines(family, check, freq))
    out = os.path.join(work, name + ".wav")
    with Audacity(home, display, plugin_env, os.path.join(work, name + ".log")) as audacity:
        audacity.cmd(f'Import2: Filename="{source}"')
        audacity.cmd("SelectAll:")
        audacity.cmd("Mavrel:")
        audacity.cmd(f'Export2: Filename="{out}" NumChannels=2')
    for other in FAMILIES:
        ran = config.has_saved_state(home, effects[other].settings_id)
        if ran != (other == family):
            raise AudacityError(f"{name}: Audacity {'made' if ran else 'did not make'} an instance of the "
                                f"{other} plug-in")
    return out


def main():
    if len(sys.argv) != 5:
        print(__doc__.split("\n")[0], file=sys.stderr)
        return 2
    check, vst_module, lv2_bundle, work = (os.path.abspath(a) for a in sys.argv[1:])
    # A test runner's timeout ends this process with SIGTERM: leave through the
    # context managers, which end Audacity and Xvfb.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    try:
        require_tools("Xvfb", "audacity")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(os.path.join(work, "vst"))
        source = os.path.join(work, "loud.wav")
        run(check, "loud", source)
        for freq in FREQS:
            expected = os.path.join(work, f"expected-{freq}.wav")
            run(check, "render", source, expected, freq)
            # Another noise seed gives the same render: the host's rand calls cannot matter.
            run(check, "render", source, expected + ".reseeded.wav", freq, "--draws", "7")
            run(check, "compare", expected, expected + ".reseeded.wav")
        # Audacity scans VST_PATH and LV2_PATH (build/lv2 holds the bundle alone).
        module = os.path.join(work, "vst", os.path.basename(vst_module))
        shutil.copy(vst_module, module)
        plugin_env = {"VST_PATH": os.path.dirname(module), "LV2_PATH": os.path.dirname(lv2_bundle)}
        uri = lv2_uri(lv2_bundle)
        with PipeLock(), VirtualDisplay(os.path.join(work, "xvfb.log")) as screen:
            scanned, effects = scan(work, screen.display, plugin_env, module, uri)
            for family in FAMILIES:
                for freq in FREQS:
                    out = render(work, screen.display, plugin_env, scanned, effects, family, freq, check, source)
                    run(check, "compare", os.path.join(work, f"expected-{freq}.wav"), out)
                    print(f"{family} at Freq {freq}: Audacity's export is the engine's render, bit for bit")
    except (AudacityError, OSError, ValueError, subprocess.TimeoutExpired) as error:
        print(f"audacity_test: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
