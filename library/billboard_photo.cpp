// The photo settings of a billboard (declared in billboard_manager.h): luminosity, specular
// level, reflection, specular exponent and map flags of the image maps that picture the
// billboard. A setter changes every map of the chain from the root down, so that every quad
// looks alike; a getter reads the root. State: none; the values live in the material's tree.
// Called by the billboard dialog.
#include <stdexcept>

#include "app/shell_services.h"
#include "library/billboard.h"
#include "library/billboard_manager.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "preview/preview_refresh.h"

namespace {

const char *const no_material = " tes_bb_mgr::settings_photos:la prop du bb n'a put etre trouvee";
const char *const no_material_flags = " tes_bb_mgr::autres:la prop du bb n'a put etre trouvee";

int material_of(const billboard *bb) {
    return bb && bb->manager() ? bb->manager()->material_of(bb) : -1;
}

void grey(std::int32_t *c, int v) { c[0] = c[1] = c[2] = v; }

void set_channel(Surface &s, SurfaceChannels channel, bool on) {
    if (on)
        s.channels |= channel;
    else
        s.channels &= (SurfaceChannels)~channel;
}

// Runs change on every map of the chain, then checks that the chain ends on a surface leaf.
// The reflection marks the material changed before that check; the others after it. Every
// error is swallowed: the dialog's controls keep going.
template <class Change>
void change_maps(billboard *bb, const char *missing, bool mark_before_check, const Change &change) {
    try {
        int m = material_of(bb);
        if (m < 0)
            throw std::runtime_error(missing);
        PropNode *node = material_tree(m);
        if (!node)
            throw std::runtime_error("UIBillboard::luminosity_action: pas de propriete trouvee");
        while (node && node->kind == 'm') {
            auto *map = static_cast<PropMapping *>(node);
            change(*map);
            node = map->child;
        }
        if (mark_before_check)
            material_changed();
        if (!node || node->kind != 'e')
            throw std::runtime_error("UIBillboard::luminosity_action: noeud de propriete incorrect");
        if (!mark_before_check)
            material_changed();
    } catch (const std::exception &) {
    }
}

// The root map of the billboard's material, or null (with the getters' failure).
const PropMapping *root_map(billboard *bb) {
    int m = material_of(bb);
    if (m < 0)
        return nullptr;
    const PropNode *root = material_tree(m);
    return root && root->kind == 'm' ? static_cast<const PropMapping *>(root) : nullptr;
}

} // namespace

void set_luminosity(billboard *bb, int v) {
    change_maps(bb, no_material, false, [v](PropMapping &map) {
        grey(map.map_colour, v);
        grey(map.surface.diffuse, v);
        set_channel(map.surface, surface_channel_diffuse, v > 1);
    });
}

void set_specular(billboard *bb, int v) {
    change_maps(bb, no_material, false, [v](PropMapping &map) {
        grey(map.surface.specular, v);
        set_channel(map.surface, surface_channel_specular, v > 1);
    });
}

// The preview's reflection rays depend on the channel, so switching it marks the material's
// dependencies; the material flag tells the renderers to trace reflections at all.
void set_reflection(billboard *bb, int v) {
    change_maps(bb, no_material, true, [v](PropMapping &map) {
        grey(map.surface.reflection, v);
        bool was = (map.surface.channels & surface_channel_reflection) != 0;
        if (v > 1 && !was) {
            set_channel(map.surface, surface_channel_reflection, true);
            preview_mark_deps_current();
            material_cur_set_flags(material_flag_reflective);
        } else if (v <= 1 && was) {
            set_channel(map.surface, surface_channel_reflection, false);
            preview_mark_deps_current();
        }
    });
}

void set_exponent(billboard *bb, double x) {
    change_maps(bb, no_material, false, [x](PropMapping &map) { map.surface.spec_exponent = x; });
}

void set_map_flags(billboard *bb, int bits, bool replace, bool add) {
    change_maps(bb, no_material_flags, false, [=](PropMapping &map) {
        if (replace)
            map.map_flags = (MapFlags)bits;
        else if (add)
            map.map_flags |= (MapFlags)bits;
        else
            map.map_flags &= (MapFlags)~(MapFlags)bits;
    });
}

int luminosity(billboard *bb) {
    const PropMapping *map = root_map(bb);
    return map ? map->surface.diffuse[0] : -1;
}

int specular(billboard *bb) {
    const PropMapping *map = root_map(bb);
    return map ? map->surface.specular[0] : -1;
}

int reflection(billboard *bb) {
    const PropMapping *map = root_map(bb);
    return map ? map->surface.reflection[0] : -1;
}

double exponent(billboard *bb) {
    const PropMapping *map = root_map(bb);
    return map ? map->surface.spec_exponent : -1.0;
}

int map_flags(billboard *bb) {
    const PropMapping *map = root_map(bb);
    return map ? (int)map->map_flags : 0;
}
