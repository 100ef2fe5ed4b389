// Render settings, views, animations and panoramas in the document (see document_settings.h).
// No state.
#include "scene/document_settings.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "animation/anim_table.h"
#include "animation/pano_table.h"
#include "animation/sun.h"
#include "app/commands.h"
#include "app/menu_rules.h"
#include "core/errors.h"
#include "core/utf8.h"
#include "jobs/parallel_view_set.h"
#include "jobs/rendering_parameter.h"
#include "jobs/view_object.h"
#include "render/render_still.h"
#include "render/shade.h"
#include "scene/qdl_text_converter.h"

using namespace QnQdl;

namespace {

constexpr int size_max = 32000;
constexpr int width_default = 320, height_default = 240;
constexpr int refraction_max = 16, refraction_default = 6;
constexpr int reflection_max = 6, reflection_default = 2;
constexpr int pano_name_bytes = 23;  // a node name keeps at most 23 bytes
constexpr int key_count_max = 32767; // the 16-bit key count
constexpr int extra_frames_max = 255;

template <class T> T *need(T *object, const char *what) {
    if (!object)
        throw std::runtime_error(std::string("document settings: missing ") + what);
    return object;
}

template <class T> void empty(CQdlCollection<T> *collection) {
    while (collection->count() > 0)
        collection->remove(-1);
}

template <class T> T *append(CQdlCollection<T> *collection) {
    return need(collection->append(-1), "new element");
}

void copy_cut(char *to, std::size_t bytes, const std::string &text) {
    std::size_t n = utf8_cut(text.c_str(), bytes - 1);
    std::memcpy(to, text.c_str(), n);
    to[n] = 0;
}

void point_in(const CQdlPoint &p, double out[3]) { out[0] = p.x, out[1] = p.y, out[2] = p.z; }
CQdlPoint point_out(const double p[3]) { return CQdlPoint{p[0], p[1], p[2]}; }

bool inside(int v, int lo, int hi) { return v >= lo && v <= hi; }

} // namespace

// ---- the render block --------------------------------------------------------------------------

void render_block_load(RenderBlock *b, const CQdlRender *r, const CQdlMovie *m,
                       const QdlTextConverter &converter) {
    need(r, "render object");
    need(m, "movie object");
    std::memset(b, 0, sizeof *b);
    if (!r->getOutput().empty()) // no output given: both stay empty, with nothing to report
        converter.qdl_split_path(r->getOutput().c_str(), b->folder, b->name);
    b->folder_id = 0;
    b->format = r->getFormat();
    b->antialiasing = r->getAntialiasing();
    b->option = r->getOption();
    b->first = r->getFirst();
    b->last = r->getLast();
    b->ray_tracing = r->getRayTracing();
    b->transparency = r->getTransparency();
    b->shadows = r->getShadows();
    b->alpha = r->getAlpha();
    b->width = inside(r->getWidth(), 1, size_max) ? r->getWidth() : width_default;
    b->height = inside(r->getHeight(), 1, size_max) ? r->getHeight() : height_default;
    b->refraction_depth =
        inside(r->getRefractionDepth(), 1, refraction_max) ? r->getRefractionDepth() : refraction_default;
    b->reflection_depth =
        inside(r->getReflectionDepth(), 1, reflection_max) ? r->getReflectionDepth() : reflection_default;
    b->codec = m->getCodec();
    b->depth = m->getDepth();
    b->spatial_quality = m->getSpatialQuality();
    b->temporal_quality = m->getTemporalQuality();
    b->rate = (float)m->getRate();
    b->key_rate = m->getKeyRate();
}

void render_block_write(const RenderBlock &b, CQdlRender *r, CQdlMovie *m,
                        const QdlTextConverter &converter) {
    need(r, "render object");
    need(m, "movie object");
    r->setRayTracing(b.ray_tracing != 0);
    r->setShadows(b.shadows != 0);
    r->setTransparency(b.transparency != 0);
    r->setAlpha(b.alpha != 0);
    r->setReflectionDepth(b.reflection_depth);
    r->setRefractionDepth(b.refraction_depth);
    r->setHeight(b.height);
    r->setWidth(b.width);
    r->setOutput(converter.qdl_url_of(b.folder, b.name));
    r->setFormat(b.format);
    r->setAntialiasing(b.antialiasing);
    r->setOption(b.option != 0);
    r->setFirst(b.first);
    r->setLast(b.last);
    m->setCodec(b.codec);
    m->setDepth(b.depth);
    m->setSpatialQuality(b.spatial_quality);
    m->setTemporalQuality(b.temporal_quality);
    m->setRate((double)b.rate);
    m->setKeyRate(b.key_rate);
}

void render_block_to_parameter(const RenderBlock &b, RenderingParameter *p) {
    p->set_width(b.width);
    p->set_height(b.height);
    p->set_output(b.name, b.folder_id, b.folder);
    p->set_format(b.format);
    p->set_antialiasing(b.antialiasing);
    p->set_ray_tracing(b.ray_tracing);
    p->set_transparency(b.transparency);
    p->set_shadows(b.shadows);
    p->set_alpha_channel(b.alpha);
    p->set_refraction_depth(b.refraction_depth);
    p->set_reflection_depth(b.reflection_depth);
    p->set_codec(b.codec, b.spatial_quality, b.depth);
}

void render_block_from_parameter(RenderBlock *b, const RenderingParameter &p) {
    std::memset(b, 0, sizeof *b);
    b->width = p.width();
    b->height = p.height();
    p.get_output(b->name, &b->folder_id, b->folder);
    b->format = p.format();
    b->antialiasing = p.antialiasing();
    b->ray_tracing = p.ray_tracing();
    b->transparency = p.transparency();
    b->shadows = p.shadows();
    b->alpha = p.alpha_channel();
    b->refraction_depth = p.refraction_depth();
    b->reflection_depth = p.reflection_depth();
    int type = 0, quality = 0, depth = 0;
    p.codec(&type, &quality, &depth);
    b->codec = type, b->spatial_quality = quality, b->depth = depth;
}

// ---- the records that meet the block -----------------------------------------------------------

namespace {

// The fields the panorama and animation settings share with the block, under the same names.
template <class R> void common_out(RenderBlock *b, const R &r) {
    std::memcpy(b->name, r.name, sizeof b->name);
    std::memcpy(b->folder, r.folder, sizeof b->folder);
    b->name[sizeof b->name - 1] = b->folder[sizeof b->folder - 1] = 0;
    b->folder_id = r.folder_volume;
    b->format = r.output_type;
    b->antialiasing = r.antialiasing;
    b->width = r.width, b->height = r.height;
    b->ray_tracing = r.ray_tracing, b->transparency = r.transparency;
    b->shadows = r.shadows, b->alpha = r.alpha;
    b->option = r.render_all;
    b->refraction_depth = r.refraction_depth, b->reflection_depth = r.reflection_depth;
    b->codec = (std::int32_t)r.codec, b->spatial_quality = r.spatial_quality, b->depth = r.depth;
}

template <class R> void common_in(R *r, const RenderBlock &b) {
    std::memcpy(r->name, b.name, sizeof r->name);
    std::memcpy(r->folder, b.folder, sizeof r->folder);
    r->folder_volume = b.folder_id;
    r->output_type = b.format;
    r->antialiasing = b.antialiasing;
    r->width = b.width, r->height = b.height;
    r->ray_tracing = b.ray_tracing, r->transparency = b.transparency;
    r->shadows = b.shadows, r->alpha = b.alpha;
    r->render_all = b.option;
    r->refraction_depth = b.refraction_depth, r->reflection_depth = b.reflection_depth;
    r->codec = (decltype(r->codec))b.codec, r->spatial_quality = b.spatial_quality, r->depth = b.depth;
}

RenderBlock still_block() {
    const StillRenderSettings &s = still_settings;
    RenderBlock b{};
    b.lead = s.header;
    std::memcpy(b.name, s.output_name, sizeof b.name);
    b.folder_id = s.output_volume;
    std::memcpy(b.folder, s.output_folder, sizeof b.folder);
    b.name[255] = b.folder[255] = 0;
    b.format = s.output_type;
    b.antialiasing = s.antialiasing;
    b.width = s.width;
    b.height = s.height;
    b.option = s.render_selected_views;
    b.ray_tracing = s.ray_tracing;
    b.transparency = s.transparency;
    b.shadows = s.shadows;
    b.alpha = s.alpha;
    b.refraction_depth = s.refraction_depth;
    b.reflection_depth = s.reflection_depth;
    b.codec = (std::int32_t)s.movie_codec;
    b.spatial_quality = s.codec_quality;
    b.depth = s.reserved;
    return b;
}

void still_from_block(const RenderBlock &b) {
    StillRenderSettings &s = still_settings;
    s.header = b.lead;
    std::memcpy(s.output_name, b.name, sizeof s.output_name);
    s.output_volume = b.folder_id;
    std::memcpy(s.output_folder, b.folder, sizeof s.output_folder);
    s.output_type = b.format;
    s.antialiasing = b.antialiasing;
    s.width = b.width;
    s.height = b.height;
    s.render_selected_views = b.option;
    s.ray_tracing = b.ray_tracing;
    s.transparency = b.transparency;
    s.shadows = b.shadows;
    s.alpha = b.alpha;
    s.refraction_depth = b.refraction_depth;
    s.reflection_depth = b.reflection_depth;
    s.movie_codec = (std::uint32_t)b.codec;
    s.codec_quality = b.spatial_quality;
    s.reserved = b.depth;
}

RenderBlock pano_block() {
    const PanoRenderSettings &s = pano_render_settings;
    RenderBlock b{};
    b.lead = s.kind;
    common_out(&b, s);
    return b;
}

void pano_from_block(const RenderBlock &b) {
    PanoRenderSettings &s = pano_render_settings;
    s.kind = b.lead;
    common_in(&s, b);
}

RenderBlock anim_block() {
    const AnimRenderSettings &s = anim_render_settings;
    RenderBlock b{};
    b.lead = s.lead;
    common_out(&b, s);
    b.first = s.first_frame, b.last = s.last_frame;
    b.temporal_quality = s.temporal_quality;
    b.rate = s.fps;
    b.key_rate = s.key_frame_rate;
    return b;
}

void anim_from_block(const RenderBlock &b) {
    AnimRenderSettings &s = anim_render_settings;
    s.lead = b.lead;
    common_in(&s, b);
    s.first_frame = b.first, s.last_frame = b.last;
    s.temporal_quality = b.temporal_quality;
    s.fps = b.rate;
    s.key_frame_rate = b.key_rate;
}

// ---- the sun study -----------------------------------------------------------------------------

void date_time_out(CQdlDateTime *t, int month, int day, int hour, int minute) {
    t->setMonth(month);
    t->setDay(day);
    t->setHour(hour);
    t->setMinute(minute);
}

void sun_study_write(CQdlSunStudy *d, const QdlTextConverter &converter) {
    const HeliodonRange &r = heliodon_parameter.range;
    int kind = 0, mode = 0;
    double value = 1.0;
    bool whole = false;
    CQdlDateTime *start = need(d->getStart(), "sun-study start");
    CQdlDateTime *end = need(d->getEnd(), "sun-study end");
    if (r.step_by_date) {
        if (!r.one_date) {
            kind = 2;
            switch (r.date_step_mode) {
            case 0:
                mode = 3, value = r.day_step;
                break;
            case 1:
                mode = 4, value = r.month_step;
                break;
            default:
                mode = 0, value = r.frame_rate;
                break;
            }
        }
        whole = r.start_month == 1 && r.start_day == 1 && r.end_month == 12 && r.end_day == 31;
        date_time_out(start, r.start_month, r.start_day, sun_settings.hour, sun_settings.minute);
        date_time_out(end, r.end_month, r.end_day, sun_settings.hour, sun_settings.minute);
    } else {
        if (!r.one_time) {
            kind = 1;
            switch (r.time_step_mode) {
            case 0:
                mode = 1, value = r.minute_step;
                break;
            case 1:
                mode = 2, value = r.hour_step;
                break;
            default:
                mode = 0, value = r.frame_rate;
                break;
            }
        }
        whole = r.start_time == sun_sunrise_minutes(sun_settings, sun_location) &&
                r.end_time == sun_sunset_minutes(sun_settings, sun_location);
        date_time_out(start, sun_settings.month, sun_settings.day, r.start_time / 60, r.start_time % 60);
        date_time_out(end, sun_settings.month, sun_settings.day, r.end_time / 60, r.end_time % 60);
    }
    RenderBlock b;
    render_block_from_parameter(&b, heliodon_parameter);
    double seconds = r.seconds() > 0.00001 ? r.seconds() : 1.0;
    b.rate = (float)seconds;
    render_block_write(b, d->getRender(), d->getMovie(), converter);
    d->setStepKind(kind);
    d->setStepMode(mode);
    d->setStepValue(value);
    d->setFramesPerSecond(r.frame_count() / seconds);
    d->setWholeRange(whole);
    // The movie length and extra frames go whole: the frames per second above do not give them
    // back.
    d->setMovieSeconds(r.movie_seconds);
    d->setExtraFrames(r.extra_frames);
}

void sun_study_load(const CQdlSunStudy *d, const QdlTextConverter &converter) {
    heliodon_parameter.reset();
    HeliodonRange &r = heliodon_parameter.range;
    const CQdlDateTime *start = need(d->getStart(), "sun-study start");
    const CQdlDateTime *end = need(d->getEnd(), "sun-study end");
    r.set_dates(start->getDay(), start->getMonth(), end->getDay(), end->getMonth());
    r.set_times(start->getHour(), start->getMinute(), end->getHour(), end->getMinute());
    int mode = d->getStepMode();
    double value = d->getStepValue();
    switch (d->getStepKind()) {
    case 1:
        r.set_step_by_date(0);
        r.set_one_time(0);
        if (mode == 0) {
            r.set_time_step_mode(2);
            r.set_frame_rate((float)value);
        } else if (mode == 1) {
            r.set_minute_step((int)value);
        } else if (mode == 2) {
            r.set_time_step_mode(1);
            r.set_hour_step((int)value);
        }
        break;
    case 2:
        r.set_step_by_date(1);
        r.set_one_date(0);
        if (mode == 0) {
            r.set_date_step_mode(2);
            r.set_frame_rate((float)value);
        } else if (mode == 3) {
            r.set_day_step((int)value);
        } else if (mode == 4) {
            r.set_date_step_mode(1);
            r.set_month_step((int)value);
        }
        break;
    default: // 0 and any other kind: one time of the day
        r.set_step_by_date(0);
        r.set_one_time(1);
        break;
    }
    RenderBlock b;
    render_block_load(&b, d->getRender(), d->getMovie(), converter);
    render_block_to_parameter(b, &heliodon_parameter);
    r.set_frames(d->getMovieSeconds(), d->getExtraFrames());
}

// ---- render options ----------------------------------------------------------------------------

void render_options_load(const CQdlRenderOptions *d) {
    preview_options[0] = d->getRayTracing();
    preview_options[2] = d->getShadows();
    preview_options[1] = d->getTransparency();
    render_option_reflections = d->getReflections();
    render_option_refractions = d->getRefractions();
    menu_update_preview_checks();
}

void render_options_write(CQdlRenderOptions *d) {
    d->setRayTracing(preview_options[0] != 0);
    d->setShadows(preview_options[2] != 0);
    d->setTransparency(preview_options[1] != 0);
    d->setReflections(render_option_reflections);
    d->setRefractions(render_option_refractions);
}

// ---- panoramas ---------------------------------------------------------------------------------

void pano_nodes_load(const CQdlCollection<CQdlPanoramaNode> *collection, const QdlTextConverter &converter) {
    for (int i = 0; i < collection->count(); ++i) {
        const CQdlPanoramaNode *d = need(collection->get(i), "panorama node");
        PanoramaNode n = pano_node_default();
        std::string name = converter.qdl_to_system(d->getName().c_str());
        copy_cut(n.name, pano_name_bytes + 1, name);
        point_in(d->getPosition(), n.position);
        point_in(d->getDirection(), n.direction);
        n.flags = d->getFlags();
        n.fov = d->getFieldOfView();
        n.zoom = d->getZoom();
        n.offset = d->getOffset();
        n.link_count = d->getLinkCount();
        pano_node_add(&n);
    }
}

void pano_nodes_write(CQdlCollection<CQdlPanoramaNode> *collection, const QdlTextConverter &converter) {
    empty(collection);
    int count = 0;
    const PanoramaNode *nodes = pano_nodes_get(&count);
    for (int i = 0; i < count; ++i) {
        const PanoramaNode &n = nodes[i];
        CQdlPanoramaNode *d = append(collection);
        d->setName(converter.qdl_to_unicode(n.name));
        d->setPosition(point_out(n.position));
        d->setDirection(point_out(n.direction));
        d->setFlags(n.flags);
        d->setFieldOfView(n.fov);
        d->setZoom(n.zoom);
        d->setOffset(n.offset);
        d->setLinkCount(n.link_count);
    }
}

// Entry 0 of a region is the hot spot's target (x, z), entries 1-4 its corners (angle, height).
void region_in(const CQdlPanoramaLink *d, bool end_a, double target[2], double corners[4][2]) {
    for (int e = 0; e < 5; ++e) {
        CQdlPair p = end_a ? d->getRegionA(e) : d->getRegionB(e);
        double *to = e == 0 ? target : corners[e - 1];
        to[0] = p.x, to[1] = p.y;
    }
}

void region_out(CQdlPanoramaLink *d, bool end_a, const double target[2], const double corners[4][2]) {
    for (int e = 0; e < 5; ++e) {
        const double *from = e == 0 ? target : corners[e - 1];
        CQdlPair p{from[0], from[1]};
        if (end_a)
            d->setRegionA(e, p);
        else
            d->setRegionB(e, p);
    }
}

// node_base: the node count before this build's nodes; node_end: the count after them.
void pano_links_load(const CQdlCollection<CQdlPanoramaLink> *collection, int node_base, int node_end) {
    int dropped = 0;
    for (int i = 0; i < collection->count(); ++i) {
        const CQdlPanoramaLink *d = need(collection->get(i), "panorama link");
        PanoramaLink l = pano_link_default();
        l.flags = 0;
        // A link must end at two different nodes of this build: the group walk and the exports
        // index the node table with these numbers.
        long a = (long)d->getNodeA() + node_base, b = (long)d->getNodeB() + node_base;
        if (a < node_base || a >= node_end || b < node_base || b >= node_end || a == b) {
            ++dropped;
            continue;
        }
        l.node_a = (int)a, l.node_b = (int)b;
        point_in(d->getArrivalA(), l.arrival_a);
        point_in(d->getArrivalB(), l.arrival_b);
        l.zoom_a = d->getZoomA(), l.zoom_b = d->getZoomB();
        l.offset_a = d->getOffsetA(), l.offset_b = d->getOffsetB();
        region_in(d, true, l.target_a, l.region_a);
        region_in(d, false, l.target_b, l.region_b);
        pano_link_add(&l);
    }
    if (dropped)
        error_log_printf("%d panorama links that do not join two loaded nodes were left out.\n", dropped);
}

void pano_links_write(CQdlCollection<CQdlPanoramaLink> *collection) {
    empty(collection);
    int count = 0;
    const PanoramaLink *links = pano_links_get(&count);
    for (int i = 0; i < count; ++i) {
        const PanoramaLink &l = links[i];
        CQdlPanoramaLink *d = append(collection);
        d->setNodeA(l.node_a);
        d->setNodeB(l.node_b);
        d->setArrivalA(point_out(l.arrival_a));
        d->setArrivalB(point_out(l.arrival_b));
        d->setZoomA(l.zoom_a), d->setZoomB(l.zoom_b);
        d->setOffsetA(l.offset_a), d->setOffsetB(l.offset_b);
        region_out(d, true, l.target_a, l.region_a);
        region_out(d, false, l.target_b, l.region_b);
    }
}

// ---- animations --------------------------------------------------------------------------------

void anim_key_in(const CQdlAnimationKey *d, AnimationKey *k) {
    *k = AnimationKey{};
    k->roll = (float)d->getRoll();
    k->fov = (float)d->getFieldOfView();
    k->kind = d->getKind();
    k->marks[0] = (std::uint8_t)d->getFirstByte();
    k->marks[1] = (std::uint8_t)d->getSecondByte();
    k->angle1 = (float)d->getFirstAngle();
    k->angle2 = (float)d->getSecondAngle();
    k->look_ahead = (float)d->getLookAhead();
    k->segment = d->getPathSegment();
    k->fraction = (float)d->getSegmentFraction();
    k->start_segment = d->getSecondSegment();
    k->start_fraction = (float)d->getSecondFraction();
    point_in(d->getTarget(), k->target);
}

void anim_key_out(const AnimationKey &k, CQdlAnimationKey *d) {
    d->setRoll(k.roll);
    d->setFieldOfView(k.fov);
    d->setKind(k.kind);
    d->setFirstByte(k.marks[0]);
    d->setSecondByte(k.marks[1]);
    d->setFirstAngle(k.angle1);
    d->setSecondAngle(k.angle2);
    d->setLookAhead(k.look_ahead);
    d->setPathSegment(k.segment);
    d->setSegmentFraction(k.fraction);
    d->setSecondSegment(k.start_segment);
    d->setSecondFraction(k.start_fraction);
    d->setTarget(point_out(k.target));
}

// One animation from the document; false when the table is full.
bool animation_load(const CQdlAnimation *d, const QdlTextConverter &converter, int *keys_left_out) {
    if (anim_count >= anim_table_size)
        return false;
    Animation a{};
    copy_cut(a.name, sizeof a.name, converter.qdl_to_system(d->getName().c_str()));
    a.flags = (d->getCurrent() ? 1u : 0u) | (d->getRender() ? 2u : 0u);
    a.duration = (float)d->getDuration();
    int extra = d->getExtraFrames();
    a.extra_frames = (std::uint8_t)(extra < 0 ? 0 : extra > extra_frames_max ? extra_frames_max : extra);
    a.ease = d->getSwitch();
    a.spare = (float)d->getValue();
    const CQdlPointList *points = need(d->getControlPoints(), "control points");
    // With fewer than 2 points the count field would go negative: such an animation has no path.
    if (points->count() >= 2) {
        a.path = anim_path_new(points->count() - 2);
        for (int i = 0; i < points->count(); ++i)
            point_in(*points->get(i), a.path->points[i]);
        a.path->closed = d->getClosed();
    }
    const CQdlCollection<CQdlAnimationKey> *keys = need(d->getKeys(), "animation keys");
    int n = keys->count();
    if (n > key_count_max) {
        *keys_left_out += n - key_count_max;
        n = key_count_max;
    }
    if (n > 0) {
        a.keys = new AnimationKey[(std::size_t)n];
        for (int i = 0; i < n; ++i)
            anim_key_in(need(keys->get(i), "animation key"), &a.keys[i]);
    }
    a.key_count = (std::int16_t)n;
    anim_table_append(a);
    return true;
}

void animations_load(const CQdlCollection<CQdlAnimation> *collection, const QdlTextConverter &converter) {
    int left_out = 0, keys_left_out = 0;
    for (int i = 0; i < collection->count(); ++i)
        if (!animation_load(need(collection->get(i), "animation"), converter, &keys_left_out))
            ++left_out;
    if (left_out)
        error_log_printf("%d animations beyond the table of %d were left out.\n", left_out, anim_table_size);
    if (keys_left_out)
        error_log_printf("%d animation keys beyond %d in one animation were left out.\n", keys_left_out,
                         key_count_max);
}

void animations_write(CQdlCollection<CQdlAnimation> *collection, const QdlTextConverter &converter) {
    empty(collection);
    for (int i = 0; i < anim_count; ++i) {
        const Animation &a = anim_table[i];
        CQdlAnimation *d = append(collection);
        d->setName(converter.qdl_to_unicode(a.name));
        d->setCurrent(a.flags & 1);
        d->setRender(a.flags & 2);
        d->setDuration(a.duration);
        d->setExtraFrames(a.extra_frames);
        d->setSwitch(a.ease != 0);
        d->setValue(a.spare);
        d->setClosed(a.path && a.path->closed);
        CQdlPointList *points = need(d->getControlPoints(), "control points");
        while (points->count() > 0)
            points->remove(-1);
        if (a.path && a.path->points)
            for (int p = 0; p < a.path->count + 2; ++p)
                *need(points->append(-1), "control point") = point_out(a.path->points[p]);
        auto *keys = need(d->getKeys(), "animation keys");
        empty(keys);
        for (int k = 0; k < a.key_count && a.keys; ++k)
            anim_key_out(a.keys[k], append(keys));
    }
}

// ---- object views ------------------------------------------------------------------------------

void object_views_load(const CQdlCollection<CQdlObjectView> *collection, const QdlTextConverter &converter) {
    int left_out = 0;
    for (int i = 0; i < collection->count(); ++i) {
        const CQdlObjectView *d = need(collection->get(i), "object view");
        if (view_objects_count() >= view_objects_capacity()) {
            ++left_out;
            continue;
        }
        ViewObject v;
        v.set_name(converter.qdl_to_system(d->getName().c_str()).c_str());
        v.set_flags(d->getFlags());
        double target[3];
        point_in(d->getTarget(), target);
        v.set_target(target);
        v.set_distance(d->getDistance());
        v.set_lens(d->getLens());
        v.set_sweep_h(d->getHorizontalSweep());
        v.set_sweep_v(d->getVerticalSweep());
        v.set_step_h(d->getHorizontalStep());
        v.set_step_v(d->getVerticalStep());
        v.set_offsets((int)d->getHorizontalOffset(), (int)d->getVerticalOffset());
        v.set_angles(d->getFirstAngle(), d->getSecondAngle());
        v.set_start_angle(d->getStartAngle());
        view_objects_insert_copy(view_objects_count(), v);
    }
    if (left_out)
        error_log_printf("%d object views beyond the table of %d were left out.\n", left_out,
                         view_objects_capacity());
}

void object_views_write(CQdlCollection<CQdlObjectView> *collection, const QdlTextConverter &converter) {
    empty(collection);
    for (int i = 0; i < view_objects_count(); ++i) {
        const ViewObject &v = *view_object_at(i);
        CQdlObjectView *d = append(collection);
        d->setName(converter.qdl_to_unicode(v.name()));
        d->setFlags(v.flags());
        d->setLens(v.lens());
        d->setTarget(point_out(v.target()));
        d->setDistance(v.distance());
        d->setHorizontalSweep(v.sweep_h());
        d->setVerticalSweep(v.sweep_v());
        d->setHorizontalStep(v.step_h());
        d->setVerticalStep(v.step_v());
        d->setHorizontalOffset(v.offset_h());
        d->setVerticalOffset(v.offset_v());
        double azimuth = 0, elevation = 0;
        v.angles(&azimuth, &elevation);
        d->setFirstAngle(azimuth);
        d->setSecondAngle(elevation);
        d->setStartAngle(v.start_angle());
    }
}

// ---- parallel views ----------------------------------------------------------------------------

void parallel_views_load(const CQdlCollection<CQdlParallelView> *collection,
                         const QdlTextConverter &converter) {
    for (int i = 0; i < collection->count(); ++i) {
        const CQdlParallelView *d = need(collection->get(i), "parallel view");
        ParallelView v; // kind 2, flags 514, width 50.0, roll 0
        v.name = converter.qdl_to_system(d->getName().c_str());
        int kind = d->getKind();
        v.orientation = kind == 0 || kind == 1 ? kind : 2;
        v.flags = (std::uint32_t)d->getFlags();
        v.roll = d->getRoll();
        v.width = d->getViewWidth();
        point_in(d->getEye(), v.eye);
        point_in(d->getTarget(), v.target);
        parallel_view_append(v);
    }
    // parallel_view_current throws on an empty set
    if (collection->count() > 0 && parallel_view_count() > 0)
        parallel_view_current();
}

void parallel_views_write(CQdlCollection<CQdlParallelView> *collection, const QdlTextConverter &converter) {
    empty(collection);
    for (int i = 0; i < parallel_view_count(); ++i) {
        const ParallelView &v = parallel_view_at(i);
        CQdlParallelView *d = append(collection);
        d->setName(converter.qdl_to_unicode(v.name.c_str()));
        d->setKind(v.orientation);
        d->setFlags((std::int32_t)v.flags);
        d->setRoll(v.roll);
        d->setViewWidth(v.width);
        d->setEye(point_out(v.eye));
        d->setTarget(point_out(v.target));
    }
}

void parallel_parameters_load(const CQdlParallelParameters *d, const QdlTextConverter &converter) {
    tes_parallel_view_param &p = parallel_view_set_parameter();
    RenderBlock b;
    render_block_load(&b, d->getRender(), d->getMovie(), converter);
    render_block_to_parameter(b, &p);
    p.set_use_scale(b.option);
    p.set_option_b(d->getSecondFlag());
    p.set_scale(d->getScale());
    p.set_resolution(d->getResolution());
}

void parallel_parameters_write(CQdlParallelParameters *d, const QdlTextConverter &converter) {
    const tes_parallel_view_param &p = parallel_view_set_parameter();
    RenderBlock b;
    render_block_from_parameter(&b, p);
    b.option = p.use_scale();
    render_block_write(b, d->getRender(), d->getMovie(), converter);
    d->setSecondFlag(p.option_b() != 0);
    d->setScale(p.scale());
    d->setResolution(p.resolution());
}

} // namespace

// ---- the load and the write --------------------------------------------------------------------

void document_settings_load(CQdlMgr *manager, CQdlMgrEx *extension, const QdlTextConverter &converter,
                            bool merge) {
    RenderBlock b;
    if (!merge) {
        sun_study_load(need(extension->getSunStudy(), "sun study"), converter);
        render_options_load(need(extension->getRenderOptions(), "render options"));
        const CQdlPanoramaParameters *pano = need(extension->getPanoramaParameters(), "panorama parameters");
        render_block_load(&b, pano->getRender(), pano->getMovie(), converter);
        pano_from_block(b);
        pano_render_settings.resolution = pano->getResolution();
    }
    int node_base = 0, node_end = 0;
    pano_nodes_get(&node_base);
    pano_nodes_load(need(manager->getPanoramaNodes(), "panorama nodes"), converter);
    pano_nodes_get(&node_end);
    pano_links_load(need(manager->getPanoramaLinks(), "panorama links"), node_base, node_end);
    pano_tables_settle();
    if (!merge) {
        const CQdlRenderParameters *anim = need(extension->getAnimationParameters(), "animation parameters");
        render_block_load(&b, anim->getRender(), anim->getMovie(), converter);
        anim_from_block(b);
        const CQdlRenderParameters *still = need(extension->getStillParameters(), "still parameters");
        render_block_load(&b, still->getRender(), still->getMovie(), converter);
        still_from_block(b);
        const CQdlRenderParameters *views =
            need(extension->getObjectViewParameters(), "object-view parameters");
        render_block_load(&b, views->getRender(), views->getMovie(), converter);
        render_block_to_parameter(b, &view_object_parameter);
        view_object_parameter.set_render_all(b.option);
    }
    animations_load(need(manager->getAnimations(), "animations"), converter);
    object_views_load(need(manager->getObjectViews(), "object views"), converter);
    parallel_views_load(need(extension->getParallelViews(), "parallel views"), converter);
    if (!merge)
        parallel_parameters_load(need(extension->getParallelParameters(), "parallel parameters"), converter);
}

void document_settings_write(CQdlMgr *manager, CQdlMgrEx *extension, const QdlTextConverter &converter) {
    sun_study_write(need(extension->getSunStudy(), "sun study"), converter);
    render_options_write(need(extension->getRenderOptions(), "render options"));
    CQdlPanoramaParameters *pano = need(extension->getPanoramaParameters(), "panorama parameters");
    render_block_write(pano_block(), pano->getRender(), pano->getMovie(), converter);
    pano->setResolution(pano_render_settings.resolution);
    pano_nodes_write(need(manager->getPanoramaNodes(), "panorama nodes"), converter);
    pano_links_write(need(manager->getPanoramaLinks(), "panorama links"));
    CQdlRenderParameters *anim = need(extension->getAnimationParameters(), "animation parameters");
    render_block_write(anim_block(), anim->getRender(), anim->getMovie(), converter);
    CQdlRenderParameters *still = need(extension->getStillParameters(), "still parameters");
    render_block_write(still_block(), still->getRender(), still->getMovie(), converter);
    CQdlRenderParameters *views = need(extension->getObjectViewParameters(), "object-view parameters");
    RenderBlock b;
    render_block_from_parameter(&b, view_object_parameter);
    b.option = view_object_parameter.render_all();
    render_block_write(b, views->getRender(), views->getMovie(), converter);
    animations_write(need(manager->getAnimations(), "animations"), converter);
    object_views_write(need(manager->getObjectViews(), "object views"), converter);
}

void document_settings_write_parallel(CQdlMgrEx *extension, const QdlTextConverter &converter) {
    parallel_views_write(need(extension->getParallelViews(), "parallel views"), converter);
    parallel_parameters_write(need(extension->getParallelParameters(), "parallel parameters"), converter);
}

void document_settings_reset() {
    preview_options[0] = preview_options[1] = preview_options[2] = 0;
    render_option_reflections = 2;
    render_option_refractions = 6;
    render_settings_reset();
    pano_render_settings_reset();
    anim_render_settings_reset();
    pano_reset();
    anim_free_all();
    view_objects_clear();
    parallel_view_reset();
    view_object_parameter_init();
    heliodon_parameter_init();
}
