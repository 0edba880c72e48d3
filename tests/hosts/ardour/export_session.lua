-- ardour7-lua export_session.lua SESSION_DIR OUT_DIR OUT_NAME
-- Loads SESSION_DIR/render.ardour, fails unless every plug-in really loaded
-- (Ardour keeps one it cannot load as a silent pass-through stub), switches
-- the plug-ins on and exports the session range from the master bus as
-- 32-bit float WAV OUT_DIR/OUT_NAME.wav with the "mavrel float" preset
-- (~/.config/ardour7/export/).
--
-- A plug-in runs from the first engine cycle after it is switched on. The
-- export's own pre-roll is a fixed number of cycles, but any cycle of the
-- engine's clock that comes between switching on and the export taking over
-- runs the plug-in too, and a plug-in with memory carries that into its
-- output. So the engine runs slow cycles (8192 frames at half speed, 0.37 s
-- each), and the plug-ins are switched on just after one ends: the export
-- takes over well before the next, and every run warms up alike.
local function main()
  local dir, outdir, outname = arg[1], arg[2], arg[3]
  assert(dir and outdir and outname, "usage: SESSION_DIR OUT_DIR OUT_NAME")
  local backend = AudioEngine:set_backend("None (Dummy)", "", "")
  assert(backend and not backend:isnil(), "no dummy audio backend")
  assert(backend:set_driver("Half Speed") == 0, "the dummy backend has no half speed")
  assert(backend:set_buffer_size(8192) == 0, "the dummy backend refused 8192-frame cycles")
  assert(load_session(dir, "render"), "load_session failed")
  print("rate", Session:nominal_sample_rate(), "block", backend:buffer_size())
  local plugins = {}
  for route in Session:get_routes():iter() do
    local i = 0
    while true do
      local proc = route:nth_processor(i)
      if proc:isnil() then break end
      assert(proc:to_unknownprocessor():isnil(), "plug-in missing, only its stub loaded: " .. proc:name())
      if not proc:to_insert():isnil() then
        plugins[#plugins + 1] = proc
        print("plugin", route:name(), proc:name(), "parameter 0", ARDOUR.LuaAPI.get_processor_param(proc, 0))
      end
      i = i + 1
    end
  end
  assert(#plugins > 0, "no plug-in in the session")
  local cycles = AudioEngine:processed_samples()
  while AudioEngine:processed_samples() == cycles do ARDOUR.LuaAPI.usleep(100) end
  for _, proc in ipairs(plugins) do proc:activate() end
  local export = Session:simple_export()
  assert(export:set_preset("6f1c2a9e-54d3-4b7e-9e0a-3d8b1f5c7a20"), "export preset not found")
  export:set_name(outname)
  export:set_folder(outdir)
  assert(export:run_export(), "export failed")
  -- Said before the session closes: the file is whole once run_export
  -- returns, and Ardour 7 now and then crashes in its own teardown
  -- (a double free after "Butler drops pool trash").
  print("exported " .. outdir .. "/" .. outname .. ".wav")
  io.stdout:flush()
  close_session()
end
local ok, err = pcall(main)
if not ok then print("FAIL: " .. tostring(err)); io.stdout:flush(); os.exit(1) end
io.stdout:flush()
