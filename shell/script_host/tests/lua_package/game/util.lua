local util = {}
function util.Name() return "conch" end
return util
