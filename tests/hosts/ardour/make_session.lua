-- ardour7-lua make_session.lua SESSION_DIR PLUGIN IN.wav FRAMES RATE FREQ
-- Makes SESSION_DIR/render.ardour: one stereo track into the master bus, the
-- plug-in PLUGIN on it with parameter 0 ("Freq") at FREQ, and IN.wav (stereo)
-- on the track from the session start, without fades; the session range is
-- the file. PLUGIN is the absolute path of a scanned Linux VST module or VST3
-- bundle, or an LV2 plug-in URI; env PLUGIN_TYPE is LXVST, VST3 or LV2.
-- The plug-in is saved inactive: the export script switches it on just
-- before the export, so it runs only through the export's own fixed pre-roll
-- and not for however many cycles the engine happens to run while loading.
local function main()
  local dir, plug, inwav = arg[1], arg[2], arg[3]
  local frames, rate, freq = tonumber(arg[4]), tonumber(arg[5]), tonumber(arg[6])
  assert(dir and plug and inwav and frames and rate and freq, "usage: SESSION_DIR PLUGIN IN.wav FRAMES RATE FREQ")
  -- Session times are counted in units of 1/282240000 s.
  local superclock = 282240000
  assert(superclock % rate == 0, "the rate must divide " .. superclock)
  -- Ardour connects new tracks and busses from its auto-connect thread;
  -- racing it with the connections made below now and then crashed the
  -- session's teardown (in the dummy backend's port disconnection). So only
  -- this script connects.
  local config = ARDOUR.config()
  config:set_input_auto_connect(ARDOUR.AutoConnectOption.ManualConnect)
  config:set_output_auto_connect(ARDOUR.AutoConnectOption.ManualConnect)
  local backend = AudioEngine:set_backend("None (Dummy)", "", "")
  assert(backend and not backend:isnil(), "no dummy audio backend")
  assert(create_session(dir, "render", rate), "create_session failed (does " .. dir .. " exist already?)")

  local typeName = os.getenv("PLUGIN_TYPE") or "LXVST"
  local ptype = assert(ARDOUR.PluginType[typeName], "unknown PLUGIN_TYPE " .. typeName)
  local id = nil
  for p in ARDOUR.LuaAPI.list_plugins():iter() do
    -- A VST3 plug-in's path may name the binary inside its bundle.
    if p.type == ptype and (p.path == plug or p.unique_id == plug or p.path:sub(1, #plug + 1) == plug .. "/") then
      id = p.unique_id
    end
  end
  assert(id, typeName .. " plug-in not known to Ardour: " .. plug)

  local track = Session:new_audio_track(2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, false):front()
  local master = Session:master_out()
  for c = 0, 1 do
    local port, dest = track:output():audio(c), master:input():audio(c):name()
    if not port:connected_to(dest) then assert(port:connect(dest) == 0, "cannot connect " .. dest) end
  end
  local proc = ARDOUR.LuaAPI.new_plugin(Session, id, ptype, "")
  assert(not proc:isnil(), "Ardour could not make the plug-in " .. id)
  assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot add the plug-in to the track")
  assert(ARDOUR.LuaAPI.set_processor_param(proc, 0, freq), "cannot set parameter 0")
  print(string.format("plugin %s (%s), parameter 0 = %.9g", proc:name(), id, ARDOUR.LuaAPI.get_processor_param(proc, 0)))
  -- Saved at once, as a user saves right after a change: the state must hold
  -- the new value before the engine has run a block with it (a VST3
  -- processor hears it from its controller).
  proc:deactivate()
  Session:save_state("", false, false, false, false, false)
  close_session()

  -- The headless tool cannot import audio: the file goes into the saved
  -- session as two sources (one per channel), a whole-file region, the
  -- track's region and the session range.
  local length = string.format("a%d", frames * (superclock // rate))
  local path = dir .. "/render.ardour"
  local file = assert(io.open(path, "r"))
  local xml = file:read("a")
  file:close()
  local function region(rid, name, whole)
    return string.format('<Region name="%s" muted="0" opaque="1" locked="0" video-locked="0" automatic="%d" '
      .. 'whole-file="%d" import="1" external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" '
      .. 'position-locked="0" valid-transients="0" start="a0" length="%s@a0" sync-position="a0" ancestral-start="a0" '
      .. 'ancestral-length="a0@a0" stretch="1" shift="1" layering-index="0" tags="" contents="0" '
      .. 'envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0" fade-out-active="0" '
      .. 'scale-amplitude="1" id="%d" type="audio" first-edit="nothing" source-0="900001" source-1="900002" '
      .. 'master-source-0="900001" master-source-1="900002" channels="2"/>', name, whole, whole, length, rid)
  end
  local function replace(pattern, replacement)
    local n
    xml, n = xml:gsub(pattern, replacement, 1)
    assert(n == 1, "session file: no match for " .. pattern)
  end
  local source = '<Source name="%s" type="audio" flags="" id="%d" captured-for="" channel="%d" origin="" gain="1"/>'
  replace('<Sources/>', '<Sources>\n' .. source:format(inwav, 900001, 0) .. '\n'
          .. source:format(inwav, 900002, 1) .. '\n</Sources>')
  replace('<Regions/>', '<Regions>\n' .. region(900003, "in", 1) .. '\n</Regions>')
  replace('(<Playlist id="%d+" name="T" type="audio"[^>]-)/>',
          function(head) return head .. '>\n' .. region(900004, "in.1", 0) .. '\n</Playlist>' end)
  replace('<Locations/>', '<Locations>\n<Location id="900005" name="session" start="a0" end="' .. length
          .. '" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>\n</Locations>')
  replace('id%-counter="%d+"', 'id-counter="1000000"')
  file = assert(io.open(path, "w"))
  file:write(xml)
  file:close()
  print("session " .. path)
end
local ok, err = pcall(main)
if not ok then print("FAIL: " .. tostring(err)); io.stdout:flush(); os.exit(1) end
io.stdout:flush()
