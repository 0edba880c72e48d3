-- ardour7-lua build.lua SESSION_DIR PLUGIN IN.wav FRAMES RATE [IDX=VALUE ...]
-- PLUGIN: absolute path of a scanned LXVST .so / VST3 bundle, or its name, or its unique id.
-- Plug-in type: env PLUGIN_TYPE = LXVST (default) or VST3.
-- Makes SESSION_DIR/render.ardour: one stereo track with PLUGIN (parameters set, values are
-- VST-normalised 0..1), IN.wav (stereo) at 0 as an embedded region (fades off), session range = file.
local function main()
  local dir, plug, inwav, frames, rate = arg[1], arg[2], arg[3], tonumber(arg[4]), tonumber(arg[5])
  assert(dir and plug and inwav and frames and rate, "usage: SESSION_DIR PLUGIN IN.wav FRAMES RATE [IDX=VAL...]")
  assert(282240000 % rate == 0, "rate must divide 282240000 (Ardour 7 superclock)")
  local params = {}
  for i = 6, #arg do
    local k, v = string.match(arg[i], "^(%d+)=([-%d.eE+]+)$")
    assert(k, "bad param spec " .. arg[i])
    params[#params + 1] = { tonumber(k), tonumber(v) }
  end
  local be = AudioEngine:set_backend("None (Dummy)", "", "")
  assert(be and not be:isnil(), "no dummy backend")
  assert(create_session(dir, "render", rate), "create_session failed (does SESSION_DIR exist already?)")
  -- resolve a path to the plug-in's unique id (new_plugin takes a name or unique id)
  local tname = os.getenv("PLUGIN_TYPE") or "LXVST"
  local ptype = assert(ARDOUR.PluginType[tname], "bad PLUGIN_TYPE " .. tname)
  local id = plug
  if plug:sub(1, 1) == "/" then
    id = nil
    for p in ARDOUR.LuaAPI.list_plugins():iter() do
      if p.type == ptype and (p.path == plug or p.path:sub(1, #plug + 1) == plug .. "/") then id = p.unique_id end
    end
    assert(id, tname .. " not known to Ardour: " .. plug .. " (LXVST_PATH/VST3_PATH set? scanned? mtime?)")
  end
  local t = Session:new_audio_track(2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false):front()
  -- auto-connect runs in another thread and may not have happened before save: connect explicitly
  local m = Session:master_out()
  for c = 0, 1 do
    local p, dst = t:output():audio(c), m:input():audio(c):name()
    if not p:connected_to(dst) then assert(p:connect(dst) == 0, "connect " .. dst .. " failed") end
  end
  local proc = ARDOUR.LuaAPI.new_plugin(Session, id, ptype, "")
  assert(not proc:isnil(), "new_plugin failed for " .. id)
  assert(t:add_processor_by_index(proc, 0, nil, true) == 0, "add_processor failed")
  print("plugin:", proc:name(), "id:", id)
  for _, kv in ipairs(params) do
    assert(ARDOUR.LuaAPI.set_processor_param(proc, kv[1], kv[2]), "set param failed")
    print(string.format("param %d = %.9g", kv[1], ARDOUR.LuaAPI.get_processor_param(proc, kv[1])))
  end
  -- A VST3 host hands a new value to the processor with its next block, and
  -- the saved state is the processor's: let the engine run a few blocks first.
  ARDOUR.LuaAPI.usleep(300000)
  Session:save_state("", false, false, false, false, false)
  close_session()

  -- the headless tool has no file import (Editor:do_import is GUI-only): add source/region by XML
  local L = string.format("a%d", frames * (282240000 // rate))
  local path = dir .. "/render.ardour"
  local f = assert(io.open(path, "r")); local x = f:read("a"); f:close()
  local function region(rid, name, whole)
    return string.format('<Region name="%s" muted="0" opaque="1" locked="0" video-locked="0" automatic="%d" whole-file="%d" import="1" external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" position-locked="0" valid-transients="0" start="a0" length="%s@a0" sync-position="a0" ancestral-start="a0" ancestral-length="a0@a0" stretch="1" shift="1" layering-index="0" tags="" contents="0" envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0" fade-out-active="0" scale-amplitude="1" id="%d" type="audio" first-edit="nothing" source-0="900001" source-1="900002" master-source-0="900001" master-source-1="900002" channels="2"/>', name, whole, whole, L, rid)
  end
  local function sub(pat, rep) local n; x, n = x:gsub(pat, rep, 1); assert(n == 1, "session XML: no match for " .. pat) end
  local src = '<Source name="%s" type="audio" flags="" id="%d" captured-for="" channel="%d" origin="" gain="1"/>'
  sub('<Sources/>', '<Sources>\n' .. src:format(inwav, 900001, 0) .. '\n' .. src:format(inwav, 900002, 1) .. '\n</Sources>')
  sub('<Regions/>', '<Regions>\n' .. region(900003, "in", 1) .. '\n</Regions>')
  sub('(<Playlist id="%d+" name="T" type="audio"[^>]-)/>', function(h) return h .. '>\n' .. region(900004, "in.1", 0) .. '\n</Playlist>' end)
  sub('<Locations/>', '<Locations>\n<Location id="900005" name="session" start="a0" end="' .. L .. '" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>\n</Locations>')
  sub('id%-counter="%d+"', 'id-counter="1000000"')
  f = assert(io.open(path, "w")); f:write(x); f:close()
  print("built", path)
end
local ok, err = pcall(main)
if not ok then print("FAIL: " .. tostring(err)); io.stdout:flush(); os.exit(1) end
io.stdout:flush()
