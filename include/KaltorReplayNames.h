/*
 * KaltorReplayNames.h - the short type names that replays of recorded core
 * calls are written with: each object handle without its _t suffix, the text,
 * 64-bit and property-word types, and the two key types written as casts.
 */
#ifndef KALTOR_REPLAY_NAMES_H
#define KALTOR_REPLAY_NAMES_H

#include "Kaltor.h"

typedef kzr_context_t kzr_context;
typedef kzr_scene_t kzr_scene;
typedef kzr_camera_t kzr_camera;
typedef kzr_image_t kzr_image;
typedef kzr_framebuffer_t kzr_framebuffer;
typedef kzr_shape_t kzr_shape;
typedef kzr_light_t kzr_light;
typedef kzr_material_system_t kzr_material_system;
typedef kzr_material_node_t kzr_material_node;
typedef kzr_post_effect_t kzr_post_effect;
typedef kzr_composite_t kzr_composite;
typedef kzr_buffer_t kzr_buffer;
typedef kzr_hetero_volume_t kzr_hetero_volume;
typedef kzr_lut_t kzr_lut;
typedef kzr_curve_t kzr_curve;
typedef kzr_grid_t kzr_grid;
typedef char kzr_char;
typedef long long kzr_longlong;
/* One word of a creation property list, as kzrCreateContext reads it. */
typedef kzr_context_properties_t* kzr_context_properties;
typedef kzr_uint kzr_environment_override;
typedef kzr_uint kzr_render_mode;

#endif
