#!/usr/bin/env python3
"""The web player in a real browser: headless Chromium loads the page from a
local server, renders a loud float WAV offline through the AudioWorklet, and
the samples must be bit for bit those of mavrel-render through the Linux VST
plug-in (float path) for the same input, Freq and noise words. Then a
screenshot of the page as it opens must show the Freq slider and the
response curve.

  browser_test.py --chromium PATH --page DIR --render MAVREL-RENDER --work DIR
"""
import argparse
import ctypes
import http.server
import json
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import threading
import zlib

RATE = 48000
FRAMES = 3 * RATE + 77  # not a whole number of 128-frame quanta
SEED = 4242
FREQ = "0.3"


def failure(message):
    print(f"FAIL {message}")
    sys.exit(1)


def write_float_wav(path, channels, frames, rate):
    data = b"".join(struct.pack("<f", v) for frame in frames for v in frame)
    fmt = struct.pack("<HHIIHHH", 3, channels, rate, rate * channels * 4, channels * 4, 32, 0)
    fact = struct.pack("<I", len(frames))
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"fact" + struct.pack("<I", 4) +
            fact + b"data" + struct.pack("<I", len(data)) + data)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def float_wav_samples(path):
    """(channels, rate, raw 32-bit words) of a 32-bit float WAV."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        failure(f"{path} is not a WAV file")
    at, channels, rate, data = 12, None, None, None
    while at + 8 <= len(blob):
        tag, size = blob[at:at + 4], struct.unpack("<I", blob[at + 4:at + 8])[0]
        if tag == b"fmt ":
            kind, channels, rate = struct.unpack("<HHI", blob[at + 8:at + 16])
            bits = struct.unpack("<H", blob[at + 22:at + 24])[0]
            if kind not in (3, 0xFFFE) or bits != 32:
                failure(f"{path} is not 32-bit float (format {kind}, {bits} bits)")
        elif tag == b"data":
            data = blob[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return channels, rate, struct.unpack(f"<{len(data) // 4}I", data)


def is_nan(word):
    return (word & 0x7F800000) == 0x7F800000 and (word & 0x7FFFFF) != 0


def test_input():
    """A loud stereo signal: tones up to full scale, noise, clicks and silence."""
    state = 0x2545F491
    frames = []
    for i in range(FRAMES):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        noise = state / 4294967296.0 - 0.5
        t = i / RATE
        if i < RATE:
            left, right = 0.95 * math.sin(2 * math.pi * 220 * t), 0.9 * math.sin(2 * math.pi * 3300 * t)
        elif i < 2 * RATE:
            left, right = 1.6 * noise, 0.7 * noise + 0.5 * math.sin(2 * math.pi * 60 * t)
        elif i < 2 * RATE + RATE // 2:
            left = right = 0.0
        else:
            left, right = (0.99 if i % 997 == 0 else 0.0), 1e-30 * noise
        frames.append((struct.unpack("<f", struct.pack("<f", left))[0],
                       struct.unpack("<f", struct.pack("<f", right))[0]))
    return frames


def noise_words(seed):
    """The two words a plug-in instance draws after srand(seed), by its rule."""
    libc = ctypes.CDLL("libc.so.6")
    libc.srand(seed)
    words = []
    for _ in range(2):
        word = 1
        while word < 16386:
            word = (-libc.rand()) & 0xFFFFFFFF
        words.append(word)
    return words


class Results:
    def __init__(self):
        self.bodies = {}
        self.done = threading.Event()


def serve(page, work, results):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=page, **kwargs)

        def translate_path(self, path):
            if path.startswith("/test/"):
                return os.path.join(work, os.path.basename(path))
            return super().translate_path(path)

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            kind = self.path.split("?", 1)[1] if "?" in self.path else "wav"
            results.bodies[kind] = body
            self.send_response(204)
            self.end_headers()
            if kind in ("timing", "error"):
                results.done.set()

        def log_message(self, *args):
            pass

    Handler.extensions_map = dict(Handler.extensions_map, **{".wasm": "application/wasm", ".js": "text/javascript"})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def chromium_command(chromium, profile, *extra):
    return [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--no-default-browser-check", "--disable-extensions", "--mute-audio",
            f"--user-data-dir={profile}", *extra]


def png_pixels(path):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:8] != b"\x89PNG\r\n\x1a\n":
        failure(f"{path} is not a PNG")
    at, idat, width, height, colour = 8, b"", 0, 0, 0
    while at < len(blob):
        size, tag = struct.unpack(">I4s", blob[at:at + 8])
        chunk = blob[at + 8:at + 8 + size]
        if tag == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                failure(f"unexpected PNG format (depth {depth}, colour {colour}, interlace {interlace})")
        elif tag == b"IDAT":
            idat += chunk
        at += 12 + size
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, rows, step


def count_near(rows, step, colour, tolerance=40):
    count = 0
    for line in rows:
        for i in range(0, len(line), step):
            if (abs(line[i] - colour[0]) + abs(line[i + 1] - colour[1]) + abs(line[i + 2] - colour[2])) <= tolerance:
                count += 1
    return count


def run_chromium(command, results, timeout):
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        if results is not None:
            results.done.wait(timeout)
        else:
            process.wait(timeout)
    except subprocess.TimeoutExpired:
        pass
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)

    source = os.path.join(args.work, "input.wav")
    expected = os.path.join(args.work, "expected.wav")
    write_float_wav(source, 2, test_input(), RATE)
    subprocess.run([args.render, "--seed", str(SEED), "--freq", FREQ, "--precision", "float", source, expected],
                   check=True, stdout=subprocess.DEVNULL)
    left, right = noise_words(SEED)

    results = Results()
    server = serve(args.page, args.work, results)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    url = f"{base}/index.html?freq={FREQ}&noise={left},{right}&render=/test/input.wav&report=/result"
    run_chromium(chromium_command(args.chromium, os.path.join(args.work, "profile-render"), url), results, 120)
    if "error" in results.bodies:
        failure("the page failed: " + results.bodies["error"].decode(errors="replace"))
    if "wav" not in results.bodies:
        failure("the page sent no render within 120 s")
    actual = os.path.join(args.work, "actual.wav")
    with open(actual, "wb") as f:
        f.write(results.bodies["wav"])

    want, got = float_wav_samples(expected), float_wav_samples(actual)
    if want[:2] != got[:2] or len(want[2]) != len(got[2]):
        failure(f"shape differs: expected {want[0]} ch {want[1]} Hz {len(want[2])} samples, "
                f"got {got[0]} ch {got[1]} Hz {len(got[2])} samples")
    differing = [i for i, (a, b) in enumerate(zip(want[2], got[2]))
                 if a != b and not (is_nan(a) and is_nan(b))]
    if differing:
        i = differing[0]
        failure(f"{len(differing)} of {len(want[2])} samples differ; first at frame {i // 2} "
                f"channel {i % 2}: {want[2][i]:08x} expected, {got[2][i]:08x} from the page")
    print(f"page render: {len(want[2])} samples, bit for bit the VST plug-in's")
    if "timing" in results.bodies:
        timing = json.loads(results.bodies["timing"])
        speed = timing["seconds"] * 1000 / timing["milliseconds"]
        print(f"built-in {timing['seconds']:.0f} s signal rendered offline in the page in "
              f"{timing['milliseconds']:.0f} ms: {speed:.0f}x real time")

    shot = os.path.join(args.work, "page.png")
    run_chromium(chromium_command(args.chromium, os.path.join(args.work, "profile-shot"),
                                  "--window-size=800,1200", "--virtual-time-budget=15000",
                                  f"--screenshot={shot}", f"{base}/index.html?noise=1,2"), None, 90)
    server.shutdown()
    if not os.path.exists(shot):
        failure("no screenshot was taken")
    width, height, rows, step = png_pixels(shot)
    slider = count_near(rows, step, (0xD9, 0x48, 0x0F))
    curve = count_near(rows, step, (0x15, 0x65, 0xC0))
    print(f"screenshot {width}x{height}: {slider} pixels of the slider's colour, {curve} of the curve's")
    if slider < 200:
        failure("the screenshot shows no Freq slider")
    if curve < 400:
        failure("the screenshot shows no response curve")
    print("the page renders bit for bit and shows its controls")


if __name__ == "__main__":
    main()
