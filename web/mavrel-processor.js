// The AudioWorklet processor: Mavrel's engine (mavrel.wasm) on the audio
// thread, one stereo processor per node, exactly the VST plug-in's
// single-precision call on each 128-frame quantum. Freq and bypass arrive as
// messages, so a value reaches the engine as sent (rounded once to single
// precision, as a host's value is) with no smoothing of its own.
//
// processorOptions: { module: WebAssembly.Module, noise: [left, right], freq, bypass }

class MavrelProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const settings = options.processorOptions;
    const instance = new WebAssembly.Instance(settings.module, {});
    this.engine = instance.exports;
    this.engine._initialize();
    this.freq = settings.freq;
    this.bypass = Boolean(settings.bypass);
    if (this.engine.mavrel_reset(settings.noise[0] >>> 0, settings.noise[1] >>> 0) !== 1) {
      throw new Error('a noise word of 0 is refused');
    }
    const frames = this.engine.mavrel_max_frames();
    const memory = this.engine.memory.buffer;
    this.buffers = [0, 1, 2, 3].map(
      (i) => new Float32Array(memory, this.engine.mavrel_float_buffer(i), frames));
    this.port.onmessage = (event) => {
      if (typeof event.data.freq === 'number') this.freq = event.data.freq;
      if (typeof event.data.bypass === 'boolean') this.bypass = event.data.bypass;
    };
  }

  process(inputs, outputs) {
    const input = inputs[0];
    const output = outputs[0];
    const frames = output[0].length;
    const [inL, inR, outL, outR] = this.buffers;
    // No input (a source that has ended) is silence; mono is the same signal on both sides.
    if (input.length === 0) {
      inL.fill(0, 0, frames);
      inR.fill(0, 0, frames);
    } else {
      inL.set(input[0]);
      inR.set(input.length > 1 ? input[1] : input[0]);
    }
    if (this.bypass) {
      output[0].set(inL.subarray(0, frames));
      if (output.length > 1) output[1].set(inR.subarray(0, frames));
      return true;
    }
    this.engine.mavrel_process_float(frames, this.freq, sampleRate);
    output[0].set(outL.subarray(0, frames));
    if (output.length > 1) output[1].set(outR.subarray(0, frames));
    return true;
  }
}

registerProcessor('mavrel', MavrelProcessor);
