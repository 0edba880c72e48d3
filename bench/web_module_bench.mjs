// The web player's module under node: ns per stereo frame of the float path
// (the page's path) and the double path, on streaming noise (a signal far
// longer than a cache, read block by block), 4096- and 128-frame blocks.
//   node bench/web_module_bench.mjs build/web/mavrel.wasm
import { loadModule } from '../tests/web/mavrel_module.mjs';

const m = loadModule(process.argv[2] || 'build/web/mavrel.wasm');
const e = m.exports;
const signalFrames = 1 << 21;
const signal = [new Float32Array(signalFrames), new Float32Array(signalFrames)];
let word = 0x6d617672;
for (let i = 0; i < signalFrames; ++i) {
  for (const channel of signal) {
    word ^= word << 13; word ^= word >>> 17; word ^= word << 5;
    channel[i] = ((word >>> 0) / 4294967296 - 0.5) * 1.8;
  }
}

function run(precision, block, frames) {
  e.mavrel_reset(0x9e3779b9, 0x7f4a7c15);
  const buffers = precision === 'float' ? [m.floats(0), m.floats(1)] : [m.doubles(0), m.doubles(1)];
  const processBlock = precision === 'float' ? e.mavrel_process_float : e.mavrel_process_double;
  let at = 0, spent = 0n;
  for (let done = 0; done < frames; done += block) {
    if (at + block > signalFrames) at = 0;
    buffers[0].set(signal[0].subarray(at, at + block));
    buffers[1].set(signal[1].subarray(at, at + block));
    const t0 = process.hrtime.bigint();
    processBlock(block, 0.5, 44100);
    spent += process.hrtime.bigint() - t0;
    at += block;
  }
  return Number(spent) / frames;
}

for (const precision of ['float', 'double']) {
  for (const block of [4096, 128]) {
    run(precision, block, 1 << 20);  // warm-up: the engine compiles its tiers
    const runs = [0, 1, 2].map(() => run(precision, block, 1 << 22)).sort((a, b) => a - b);
    console.log(`${precision} ${block}-frame blocks: ${runs[1].toFixed(1)} ns per stereo frame (median of 3)`);
  }
}
