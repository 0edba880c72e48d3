// Loads the web player's WebAssembly module under node, as the page does
// (no imports; _initialize once), and names its buffers.
import { readFileSync } from 'node:fs';

export function loadModule(path) {
  const module = new WebAssembly.Module(readFileSync(path));
  const imports = WebAssembly.Module.imports(module);
  if (imports.length !== 0) {
    throw new Error(`the module imports ${imports.map((i) => `${i.module}.${i.name}`).join(', ')}`);
  }
  const instance = new WebAssembly.Instance(module, {});
  const e = instance.exports;
  e._initialize();
  const frames = e.mavrel_max_frames();
  const floats = (i) => new Float32Array(e.memory.buffer, e.mavrel_float_buffer(i), frames);
  const doubles = (i) => new Float64Array(e.memory.buffer, e.mavrel_double_buffer(i), frames);
  return { exports: e, maxFrames: frames, floats, doubles };
}
