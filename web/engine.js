// Mavrel's engine on the page's own thread: the compiled module (shared with
// the AudioWorklet processors), the parameter table, noise words and the
// magnitude response measured from the engine's output.

export async function loadEngine(url = 'mavrel.wasm') {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot load ${url}: ${response.status}`);
  const module = await WebAssembly.compile(await response.arrayBuffer());
  const instance = await WebAssembly.instantiate(module, {});
  instance.exports._initialize();
  return { module, exports: instance.exports };
}

// The C string at `pointer` in the module's memory.
function text(exports, pointer) {
  const bytes = new Uint8Array(exports.memory.buffer, pointer);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
}

// Row `index` of the parameter table: name, range and default.
export function parameter(engine, index) {
  const e = engine.exports;
  return {
    name: text(e, e.mavrel_parameter_name(index)),
    symbol: text(e, e.mavrel_parameter_symbol(index)),
    minimum: e.mavrel_parameter_minimum(index),
    maximum: e.mavrel_parameter_maximum(index),
    defaultValue: e.mavrel_parameter_default(index),
  };
}

// Two noise words from the browser's random source, by the plug-in's rule
// for its own draws: a word is at least 16386 (and so never 0).
export function randomNoiseWords() {
  const words = new Uint32Array(2);
  do crypto.getRandomValues(words); while (words[0] < 16386 || words[1] < 16386);
  return [words[0], words[1]];
}

// The built-in test signal (6 s, 44.1 kHz stereo) as an AudioBuffer of `context`.
export function defaultSignal(engine, context) {
  const e = engine.exports;
  const frames = e.mavrel_default_signal_frames();
  const buffer = context.createBuffer(2, frames, 44100);
  const max = e.mavrel_max_frames();
  for (let first = 0; first < frames;) {
    const n = e.mavrel_default_signal(first);
    const left = new Float32Array(e.memory.buffer, e.mavrel_float_buffer(0), max);
    const right = new Float32Array(e.memory.buffer, e.mavrel_float_buffer(1), max);
    buffer.copyToChannel(left.subarray(0, n), 0, first);
    buffer.copyToChannel(right.subarray(0, n), 1, first);
    first += n;
  }
  return buffer;
}

// The magnitude response for one Freq, as the renderer's --plot measures it:
// steady tones at -20 dBFS, a whole number of cycles per window, the tone's
// DFT bin once two successive windows agree. Double precision, 44.1 kHz.
export function measureResponse(engine, freq, { rate = 44100, pointsPerOctave = 6 } = {}) {
  const e = engine.exports;
  const max = e.mavrel_max_frames();
  const amplitude = 0.1;
  const low = 20, high = 20000;
  const steps = Math.round(Math.log2(high / low) * pointsPerOctave);
  const curve = [];
  for (let s = 0; s <= steps; ++s) {
    const target = low * Math.pow(high / low, s / steps);
    const cycles = Math.max(1, Math.ceil(4096 * target / rate));
    const window = Math.round(cycles * rate / target);
    const hz = cycles * rate / window;
    e.mavrel_reset(0x9e3779b9, 0x7f4a7c15);
    let previous = -1, gain = 0;
    for (let w = 0; w < 64; ++w) {
      let re = 0, im = 0;
      for (let pos = 0; pos < window;) {
        const frames = Math.min(window - pos, max);
        const inL = new Float64Array(e.memory.buffer, e.mavrel_double_buffer(0), max);
        const inR = new Float64Array(e.memory.buffer, e.mavrel_double_buffer(1), max);
        for (let i = 0; i < frames; ++i) {
          inL[i] = inR[i] = amplitude * Math.sin(2 * Math.PI * cycles * (pos + i) / window);
        }
        e.mavrel_process_double(frames, freq, rate);
        const out = new Float64Array(e.memory.buffer, e.mavrel_double_buffer(2), max);
        for (let i = 0; i < frames; ++i) {
          const phase = 2 * Math.PI * cycles * (pos + i) / window;
          re += out[i] * Math.cos(phase);
          im += out[i] * Math.sin(phase);
        }
        pos += frames;
      }
      gain = 2 * Math.sqrt(re * re + im * im) / window / amplitude;
      if (w > 0 && Math.abs(gain - previous) <= 1e-7 * Math.max(gain, 1e-6)) break;
      previous = gain;
    }
    curve.push({ hz, db: 20 * Math.log10(gain) });
  }
  return curve;
}
