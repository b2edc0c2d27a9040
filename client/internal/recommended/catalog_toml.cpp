// The built-in recommended list, used when neither the server nor the cache
// answers. Every entry installs from the idgames archive (paths there never
// change), so none needs a sha256.
#include "client/internal/recommended/recommended.h"

namespace gorvik::recommended {

const char* const kCatalogTOML = R"toml(# gorvik recommended WADs (built in)
# Ten starter megawads for DOOM II, all playable in DSDA-Doom.

[[entry]]
name = "going-down"
title = "Going Down"
author = "Cyriak"
year = "2014"
iwad = "DOOM2"
engine = "dsda-doom"
install = "idgames://levels/doom2/Ports/megawads/gd.zip"
blurb = "A 32-level descent through a tower block, one short inventive floor at a time."

[[entry.links]]
type = "idgames"
url = "https://www.doomworld.com/idgames/levels/doom2/Ports/megawads/gd"

[[entry.links]]
type = "doomwiki"
url = "https://doomwiki.org/wiki/Going_Down"

[[entry]]
name = "going-down-turbo"
title = "Going Down Turbo"
author = "Cyriak"
year = "2024"
iwad = "DOOM2"
engine = "dsda-doom"
install = "idgames://levels/doom2/Ports/megawads/gdturbo.zip"
blurb = "The sequel to Going Down: another tower, faster and stranger."

[[entry.links]]
type = "idgames"
url = "https://www.doomworld.com/idgames/levels/doom2/Ports/megawads/gdturbo"

[[entry.links]]
type = "doomwiki"
url = "https://doomwiki.org/wiki/Going_Down_Turbo"

[[entry]]
name = "eviternity"
title = "Eviternity"
author = "Dragonfly and the Eviternity team"
year = "2019"
iwad = "DOOM2"
engine = "dsda-doom"
install = "idgames://levels/doom2/Ports/megawads/eviternity.zip"
blurb = "A 32-map megawad in six chapters with new textures and monsters."

[[entry.links]]
type = "idgames"
url = "https://www.doomworld.com/idgames/levels/doom2/Ports/megawads/eviternity"

[[entry.links]]
type = "doomwiki"
url = "https://doomwiki.org/wiki/Eviternity"

[[entry]]
name = "eviternity-ii"
title = "Eviternity II"
author = "Dragonfly and the Eviternity II team"
year = "2022"
iwad = "DOOM2"
engine = "dsda-doom"
install = "idgames://levels/doom2/Ports/megawads/eviternityii.zip"
blurb = "The follow-up to Eviternity: larger maps, the same polish."

[[entry.links]]
type = "idgames"
url = "https://www.doomworld.com/idgames/levels/doom2/Ports/megawads/eviternityii"

[[entry.links]]
type = "doomwiki"
url = "https://doomwiki.org/wiki/Eviternity_II"

[[entry]]
name = "overboard"
title = "Overboard"
author = "The Overboard team"
year = "2022"
iwad = "DOOM2"
engine = "dsda-doom"
install = "idgames://levels/doom2/Ports/megawads/overboard.zip"
blurb = "A seaside megawad of bright, open, nautical maps."

[[entry.links]]
type = "idgames"
url = "https://www.doomworld.com/idgames/levels/doom2/Ports/megawads/overboard"

[[entry.links]]
type = "doomwiki"
url = "https://doomwiki.org/wiki/Overboard"

[[entry]]
name = "sunlust"
title = "Sunlust"
author = "Ribbiks and Dannebubinga"
year = "2015"
iwad = "DOOM2"
engine = "dsda-doom"
install = "idgames://levels/doom2/Ports/megawads/sunlust.zip"
blurb = "A hard, striking megawad for players who want a challenge."

[[entry.links]]
type = "idgames"
url = "https://www.doomworld.com/idgames/levels/doom2/Ports/megawads/sunlust"

[[entry.links]]
type = "doomwiki"
url = "https://doomwiki.org/wiki/Sunlust"

[[entry]]
name = "ancient-aliens"
title = "Ancient Aliens"
author = "skillsaw and friends"
year = "2016"
iwad = "DOOM2"
engine = "dsda-doom"
install = "idgames://levels/doom2/Ports/megawads/aaliens.zip"
blurb = "Colourful alien temples and tight, fun combat."

[[entry.links]]
type = "idgames"
url = "https://www.doomworld.com/idgames/levels/doom2/Ports/megawads/aaliens"

[[entry.links]]
type = "doomwiki"
url = "https://doomwiki.org/wiki/Ancient_Aliens"

[[entry]]
name = "valiant"
title = "Valiant"
author = "skillsaw"
year = "2015"
iwad = "DOOM2"
engine = "dsda-doom"
install = "idgames://levels/doom2/Ports/megawads/valiant.zip"
blurb = "A megawad with new monsters and fast, aggressive encounters."

[[entry.links]]
type = "idgames"
url = "https://www.doomworld.com/idgames/levels/doom2/Ports/megawads/valiant"

[[entry.links]]
type = "doomwiki"
url = "https://doomwiki.org/wiki/Valiant"

[[entry]]
name = "scythe"
title = "Scythe"
author = "Erik Alm"
year = "2003"
iwad = "DOOM2"
engine = "dsda-doom"
install = "idgames://levels/doom2/megawads/scythe.zip"
blurb = "A classic: short early maps that grow into hard later ones."

[[entry.links]]
type = "idgames"
url = "https://www.doomworld.com/idgames/levels/doom2/megawads/scythe"

[[entry.links]]
type = "doomwiki"
url = "https://doomwiki.org/wiki/Scythe"

[[entry]]
name = "btsx-e1"
title = "Back to Saturn X E1"
author = "Esselfortium and Bloodshedder"
year = "2014"
iwad = "DOOM2"
engine = "dsda-doom"
install = "idgames://levels/doom2/megawads/btsx_e1.zip"
blurb = "The first episode of a vanilla-compatible megawad with its own look and music."

[[entry.links]]
type = "idgames"
url = "https://www.doomworld.com/idgames/levels/doom2/megawads/btsx_e1"

[[entry.links]]
type = "doomwiki"
url = "https://doomwiki.org/wiki/Back_to_Saturn_X"
)toml";

}  // namespace gorvik::recommended
