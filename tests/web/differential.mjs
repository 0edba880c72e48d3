// The web module against the native engine, bit for bit: reads the cases
// that native_cases wrote (inputs and the native answers), runs each through
// the module and counts every differing result. A NaN must stay a NaN; its
// payload is free. Usage: node differential.mjs MODULE.wasm CASES.bin
import { readFileSync } from 'node:fs';
import { loadModule } from './mavrel_module.mjs';

const [modulePath, casesPath] = process.argv.slice(2);
const m = loadModule(modulePath);
const e = m.exports;
const data = readFileSync(casesPath);
const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
let at = 0;
const word = () => { const v = view.getUint32(at, true); at += 4; return v; };
const float = () => { const v = view.getFloat32(at, true); at += 4; return v; };
const double = () => { const v = view.getFloat64(at, true); at += 8; return v; };

const f32 = new Float32Array(1), u32 = new Uint32Array(f32.buffer);
const f64 = new Float64Array(1), u64 = new BigUint64Array(f64.buffer);
const sameFloat = (a, b) => {
  if (Number.isNaN(a) || Number.isNaN(b)) return Number.isNaN(a) && Number.isNaN(b);
  f32[0] = a; const x = u32[0]; f32[0] = b; return x === u32[0];
};
const sameDouble = (a, b) => {
  if (Number.isNaN(a) || Number.isNaN(b)) return Number.isNaN(a) && Number.isNaN(b);
  f64[0] = a; const x = u64[0]; f64[0] = b; return x === u64[0];
};

const failures = {};
const counts = {};
function check(path, same, detail) {
  counts[path] = (counts[path] || 0) + 1;
  if (same) return;
  failures[path] = (failures[path] || 0) + 1;
  if (failures[path] <= 5) console.log(`FAIL ${path}: ${detail()}`);
}

function stereo(kind) {
  const double_ = kind === 2;
  const total = word();
  if (e.mavrel_reset(word(), word()) !== 1) throw new Error('reset refused');
  const path = double_ ? 'stereo double' : 'stereo float';
  const read = double_ ? double : float;
  const buffers = [0, 1, 2, 3].map((i) => (double_ ? m.doubles(i) : m.floats(i)));
  const same = double_ ? sameDouble : sameFloat;
  for (let done = 0; done < total;) {
    const frames = word(), freq = float(), rate = float();
    const expected = [new Array(frames), new Array(frames)];
    for (let i = 0; i < frames; ++i) {
      buffers[0][i] = read(); buffers[1][i] = read();
      expected[0][i] = read(); expected[1][i] = read();
    }
    const ok = double_ ? e.mavrel_process_double(frames, freq, rate) : e.mavrel_process_float(frames, freq, rate);
    if (ok !== 1) throw new Error(`${path}: a block of ${frames} was refused`);
    for (let c = 0; c < 2; ++c) {
      for (let i = 0; i < frames; ++i) {
        const got = buffers[2 + c][i];
        check(path, same(got, expected[c][i]), () => `frame ${done + i} channel ${c}: ${got} vs ${expected[c][i]}`);
      }
    }
    done += frames;
  }
}

function channel() {
  const total = word();
  if (e.mavrel_channel_reset(word()) !== 1) throw new Error('channel reset refused');
  const input = m.floats(0), output = m.floats(2);
  for (let done = 0; done < total;) {
    const frames = word(), freq = float(), rate = double();
    const expected = new Array(frames);
    for (let i = 0; i < frames; ++i) { input[i] = float(); expected[i] = float(); }
    if (e.mavrel_channel_process(frames, freq, rate) !== 1) throw new Error('channel block refused');
    for (let i = 0; i < frames; ++i) {
      check('Audio Unit channel', sameFloat(output[i], expected[i]), () => `frame ${done + i}: ${output[i]} vs ${expected[i]}`);
    }
    done += frames;
  }
}

function fma() {
  const count = word();
  for (let i = 0; i < count; ++i) {
    const a = double(), b = double(), c = double(), expected = double();
    const got = e.mavrel_software_fma(a, b, c);
    check('fma', sameDouble(got, expected), () => `fma(${a}, ${b}, ${c}) = ${got}, native ${expected}`);
  }
}

function dither() {
  const count = word();
  for (let i = 0; i < count; ++i) {
    const y = double(), w = word(), plain = float(), extended = float();
    const gotPlain = e.mavrel_dither(y, w), gotExtended = e.mavrel_dither_extended(y, w);
    check('dither', sameFloat(gotPlain, plain), () => `dither(${y}, ${w}) = ${gotPlain}, native ${plain}`);
    check('extended dither', sameFloat(gotExtended, extended),
          () => `extended dither(${y}, ${w}) = ${gotExtended}, native ${extended}`);
  }
}

for (let kind = word(); kind !== 0; kind = word()) {
  if (kind === 1 || kind === 2) stereo(kind);
  else if (kind === 3) channel();
  else if (kind === 4) fma();
  else if (kind === 5) dither();
  else throw new Error(`unknown record kind ${kind}`);
}

let failed = 0;
for (const path of Object.keys(counts)) {
  console.log(`${path}: ${counts[path]} results, ${failures[path] || 0} differ`);
  failed += failures[path] || 0;
}
process.exit(failed === 0 ? 0 : 1);
