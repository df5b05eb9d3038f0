-- Demo scene 43 (the demo's "/demo script"): reads the player and the standing character Warden, reports their
-- identifiers, positions and facing in the chat, flashes the keyboard lights and walks the player to a clear spot
-- behind the start.
function Main()
  local player = Velmora.ThePlayer()
  local warden = Velmora.UID(700, 2684354561)  -- high 0xA0000001
  Velmora.dprintf("script 43 warden " .. tostring(warden))
  local at = Velmora.GetPositionForUID(0, warden)
  Velmora.dprintf(string.format("script 43 warden at %.0f %.0f", at:x(), at:y()))
  local found = Velmora.GetSceneInstance(0, warden)
  Velmora.dprintf("script 43 warden found " .. tostring(found ~= nil))
  local f = player:GetForwardVector()
  Velmora.dprintf(string.format("script 43 forward %.2f %.2f", f:x(), f:y()))
  Velmora.TheLight():StartLightAction(Velmora.Pulse, 2, 4278255360)  -- full green
  local here = player:Pos()
  player:MoveToLocation(Math.new_Vector3d(19850, 20100, here:z()))
  Velmora.dprintf("script 43 walking to 19850 20100")
end
