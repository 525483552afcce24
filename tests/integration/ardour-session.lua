-- Builds the session ArdourHostTest renders: one stereo track with Orvel on it, its controls set,
-- saved and closed. Run headless by Ardour's Lua interpreter:
--
--   ardour7-lua ardour-session.lua FOLDER NAME RATE FORMAT PLUGIN [CONTROL=VALUE ...]
--
-- FORMAT is VST3 or LV2, PLUGIN the name or identifier Ardour lists the plug-in under, CONTROL the
-- name of one of its automation controls and VALUE in that control's own range.

local folder, name, rate, format, plugin = arg[1], arg[2], tonumber (arg[3]), arg[4], arg[5]

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (create_session (folder, name, rate), "could not create a session in " .. folder)

local track = Session:new_audio_track (2, 2, nil, 1, "Orvel", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()

-- Ardour connects a new track to the master from a thread of its own, which may not have run
-- before the session is saved: connected here, the track is heard in every render.
for channel = 0, 1 do
    track:output ():audio (channel):connect (Session:master_out ():input ():audio (channel):name ())
end

local insert = ARDOUR.LuaAPI.new_plugin (Session, plugin, ARDOUR.PluginType[format], "")
assert (not insert:isnil (), "Ardour lists no " .. format .. " plug-in " .. plugin)
track:add_processor_by_index (insert, 0, nil, true)

local controls = {}
local automatable = insert:to_automatable ()

for parameter in automatable:all_automatable_params ():iter () do
    local control = automatable:automation_control (parameter, false)
    controls[control:name ()] = control
end

for i = 6, #arg do
    local control, value = string.match (arg[i], "^(.+)=([^=]+)$")
    assert (controls[control], "the plug-in has no control " .. tostring (control))
    controls[control]:set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
end

-- An LV2 plug-in is sent the new values on its next cycles: they must have arrived before its
-- state is saved.
assert (ARDOUR.LuaAPI.wait_for_process_callback (4, 60000), "the engine has stopped")

Session:save_state ("")
close_session ()
