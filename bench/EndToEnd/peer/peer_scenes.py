# The sample host's scenes (examples/sample/BoxScene.cpp: the box, the
# furnace, the spheres) for the CPU path tracer of the Debian package
# `blender`, run headless:
#   blender -b --factory-startup -noaudio --python peer_scenes.py -- \
#       --scene box --threads N --samples 64 --bounces 7 --size 512 \
#       --out result.json [--images prefix]
# Renders the scene twice with two seeds and writes one JSON record: the
# render's wall time and process CPU time (the first seed), pixel samples per
# second, and the image's relative error estimated from the two renders,
# rms(a - b) / sqrt(2) / mean(a). With --images the two renders are also
# written as prefix.pfm and prefix_b.pfm (rows bottom to top).
#
# The scenes' coordinates are y-up; this renderer's are z-up: (x, y, z) maps
# to (x, -z, y).
import argparse
import array
import json
import math
import os
import sys
import tempfile
import time

import bpy


def parse():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    p = argparse.ArgumentParser()
    p.add_argument("--threads", type=int, default=0)
    p.add_argument("--samples", type=int, default=64)
    p.add_argument("--bounces", type=int, default=7)
    p.add_argument("--size", type=int, default=512)
    p.add_argument("--scene", choices=("box", "furnace", "spheres"), default="box")
    p.add_argument("--out", required=True)
    p.add_argument("--images", default="")
    return p.parse_args(argv)


def zup(p):
    x, y, z = p
    return (x, -z, y)


def material(name, kind, colour, roughness=0.0, ior=1.5, strength=1.0):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    nodes = m.node_tree.nodes
    links = m.node_tree.links
    nodes.clear()
    out = nodes.new("ShaderNodeOutputMaterial")
    if kind == "diffuse":
        bsdf = nodes.new("ShaderNodeBsdfDiffuse")
        bsdf.inputs["Color"].default_value = (*colour, 1.0)
        bsdf.inputs["Roughness"].default_value = 0.0
    elif kind == "glass":
        # A sharp dielectric: Fresnel-weighted mirror reflection and refraction.
        bsdf = nodes.new("ShaderNodeBsdfGlass")
        bsdf.distribution = "SHARP"
        bsdf.inputs["Color"].default_value = (*colour, 1.0)
        bsdf.inputs["Roughness"].default_value = 0.0
        bsdf.inputs["IOR"].default_value = ior
    elif kind == "glossy":
        # The box's ball: a GGX microfacet reflection whose colour is the
        # reflectance, as the engine's microfacet node gives it.
        bsdf = nodes.new("ShaderNodeBsdfGlossy")
        bsdf.distribution = "GGX"
        bsdf.inputs["Color"].default_value = (*colour, 1.0)
        bsdf.inputs["Roughness"].default_value = roughness
    else:
        bsdf = nodes.new("ShaderNodeEmission")
        bsdf.inputs["Color"].default_value = (*colour, 1.0)
        bsdf.inputs["Strength"].default_value = strength
    links.new(bsdf.outputs[0], out.inputs["Surface"])
    return m


def mesh(name, vertices, faces, mat, smooth=False, normals=None):
    me = bpy.data.meshes.new(name)
    me.from_pydata([zup(v) for v in vertices], [], faces)
    me.update()
    if smooth:
        for poly in me.polygons:
            poly.use_smooth = True
    if normals is not None:
        # The vertex normals the engine is given, not ones averaged from the
        # faces (which differ at the poles and along the seam).
        me.use_auto_smooth = True
        me.normals_split_custom_set_from_vertices([zup(n) for n in normals])
    ob = bpy.data.objects.new(name, me)
    ob.data.materials.append(mat)
    bpy.context.scene.collection.objects.link(ob)
    return ob


def quad(a, b, c, d):
    return [a, b, c, d], [(0, 1, 2, 3)]


def box(lo, hi):
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    p = [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0),
         (x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]
    faces = [(4, 5, 6, 7), (1, 0, 3, 2), (5, 1, 2, 6), (0, 4, 7, 3), (7, 6, 2, 3), (0, 1, 5, 4)]
    return p, faces


def sphere(centre, radius, rings, segments):
    verts, faces, normals = [], [], []
    for r in range(rings + 1):
        theta = math.pi * r / rings
        for s in range(segments + 1):
            phi = 2.0 * math.pi * s / segments
            n = (math.sin(theta) * math.cos(phi), math.cos(theta), math.sin(theta) * math.sin(phi))
            verts.append(tuple(centre[i] + radius * n[i] for i in range(3)))
            normals.append(n)
    row = segments + 1
    for r in range(rings):
        for s in range(segments):
            a = r * row + s
            b, c = a + 1, a + row
            d = c + 1
            if r != 0:
                faces.append((a, b, c))
            if r != rings - 1:
                faces.append((b, d, c))
    return verts, faces, normals


def smooth_sphere(name, centre, radius, mat):
    # The engine's mesh sphere: 48 rings of 96 segments with its normals.
    verts, faces, normals = sphere(centre, radius, 48, 96)
    return mesh(name, verts, faces, mat, smooth=True, normals=normals)


def camera(eye, target, lens):
    # At eye looking at target with y up (the scene's coordinates), through a
    # 36 mm wide sensor.
    from mathutils import Vector
    scene = bpy.context.scene
    cam_data = bpy.data.cameras.new("camera")
    cam_data.lens = lens
    cam_data.sensor_fit = "HORIZONTAL"
    cam_data.sensor_width = 36.0
    cam_data.clip_start = 0.01
    cam = bpy.data.objects.new("camera", cam_data)
    scene.collection.objects.link(cam)
    cam.location = zup(eye)
    direction = Vector(zup(target)) - Vector(zup(eye))
    cam.rotation_euler = direction.to_track_quat("-Z", "Z").to_euler()
    scene.camera = cam


def world(strength):
    w = bpy.data.worlds.new("environment")
    w.use_nodes = True
    background = w.node_tree.nodes["Background"]
    background.inputs["Color"].default_value = (1.0, 1.0, 1.0, 1.0)
    background.inputs["Strength"].default_value = strength
    bpy.context.scene.world = w


def build_furnace():
    grey = material("grey", "diffuse", (0.5, 0.5, 0.5))
    smooth_sphere("ball", (0.0, 0.0, 0.0), 1.0, grey)
    camera((0.0, 0.0, 4.0), (0.0, 0.0, 0.0), 50.0)
    world(1.0)


def build_spheres():
    grey = material("grey", "diffuse", (0.5, 0.5, 0.5))
    metal = material("metal", "glossy", (0.9, 0.7, 0.4), roughness=0.3)
    glass = material("glass", "glass", (1.0, 1.0, 1.0), ior=1.5)
    f = 10.0
    mesh("floor", *quad((-f, 0.0, f), (f, 0.0, f), (f, 0.0, -f), (-f, 0.0, -f)), grey)
    smooth_sphere("metal", (-0.6, 0.5, 0.0), 0.5, metal)
    smooth_sphere("glass", (0.6, 0.5, 0.0), 0.5, glass)
    camera((0.0, 1.2, 3.2), (0.0, 0.45, 0.0), 40.0)
    world(1.0)


def build_box():
    scene = bpy.context.scene
    white = material("white", "diffuse", (0.73, 0.73, 0.73))
    red = material("red", "diffuse", (0.63, 0.065, 0.05))
    green = material("green", "diffuse", (0.14, 0.45, 0.09))
    gold = material("gold", "glossy", (0.95, 0.75, 0.35), roughness=0.15)
    lamp = material("lamp", "emission", (1.0, 30.0 / 36.0, 22.0 / 36.0), strength=36.0)

    x0, x1, y0, y1, z0, z1 = -1.0, 1.0, 0.0, 2.0, -1.0, 1.6
    walls = [
        quad((x0, y0, z1), (x1, y0, z1), (x1, y0, z0), (x0, y0, z0)),
        quad((x0, y1, z0), (x1, y1, z0), (x1, y1, z1), (x0, y1, z1)),
        quad((x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0)),
        quad((x1, y0, z1), (x0, y0, z1), (x0, y1, z1), (x1, y1, z1)),
    ]
    verts, faces = [], []
    for v, f in walls:
        base = len(verts)
        verts += v
        faces += [tuple(base + i for i in q) for q in f]
    mesh("walls", verts, faces, white)
    mesh("red", *quad((x0, y0, z1), (x0, y0, z0), (x0, y1, z0), (x0, y1, z1)), red)
    mesh("green", *quad((x1, y0, z0), (x1, y0, z1), (x1, y1, z1), (x1, y1, z0)), green)
    mesh("block", *box((-0.75, 0.0, -0.7), (-0.15, 1.2, -0.1)), white)
    smooth_sphere("ball", (0.45, 0.4, 0.2), 0.4, gold)
    l, ly = 0.3, y1 - 0.001
    mesh("lamp", *quad((-l, ly, -l), (l, ly, -l), (l, ly, l), (-l, ly, l)), lamp)

    camera((0.0, 1.0, 1.55), (0.0, 1.0, 0.0), 24.0)
    world(0.0)


def build(args):
    scene = bpy.context.scene
    for ob in list(scene.objects):
        bpy.data.objects.remove(ob, do_unlink=True)
    {"box": build_box, "furnace": build_furnace, "spheres": build_spheres}[args.scene]()

    scene.render.engine = "CYCLES"
    c = scene.cycles
    c.device = "CPU"
    c.samples = args.samples
    c.use_adaptive_sampling = False
    c.use_denoising = False
    c.max_bounces = args.bounces
    c.diffuse_bounces = args.bounces
    c.glossy_bounces = args.bounces
    c.transmission_bounces = args.bounces
    c.transparent_max_bounces = args.bounces
    c.volume_bounces = 0
    c.sample_clamp_direct = 0.0
    c.sample_clamp_indirect = 0.0
    c.blur_glossy = 0.0
    c.caustics_reflective = True
    c.caustics_refractive = True
    c.use_animated_seed = False
    # The engine's pixel: samples spread evenly over one pixel, each of
    # weight one (a box one pixel wide).
    c.pixel_filter_type = "BOX"
    c.filter_width = 1.0
    if hasattr(c, "use_auto_tile"):
        c.use_auto_tile = False
    scene.render.resolution_x = args.size
    scene.render.resolution_y = args.size
    scene.render.resolution_percentage = 100
    scene.render.threads_mode = "FIXED" if args.threads > 0 else "AUTO"
    if args.threads > 0:
        scene.render.threads = args.threads
    scene.render.use_persistent_data = False
    scene.view_settings.view_transform = "Standard"
    scene.view_settings.look = "None"
    scene.view_settings.exposure = 0.0
    scene.view_settings.gamma = 1.0
    scene.render.image_settings.file_format = "OPEN_EXR"
    scene.render.image_settings.color_depth = "32"
    scene.render.image_settings.exr_codec = "NONE"


def render(path, seed):
    scene = bpy.context.scene
    scene.cycles.seed = seed
    scene.render.filepath = path
    wall, cpu = time.perf_counter(), time.process_time()
    bpy.ops.render.render(write_still=True)
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    image = bpy.data.images.load(path)
    pixels = array.array("f", [0.0]) * len(image.pixels)
    image.pixels.foreach_get(pixels)
    bpy.data.images.remove(image)
    # The colour channels of the RGBA pixels.
    return wall, cpu, [v for i, v in enumerate(pixels) if i % 4 != 3]


def write_pfm(path, pixels, size):
    # The colour channels, rows bottom to top as the renderer stores them.
    with open(path, "wb") as f:
        f.write(b"PF\n%d %d\n-1.0\n" % (size, size))
        array.array("f", pixels).tofile(f)


def main():
    args = parse()
    build(args)
    folder = tempfile.mkdtemp(prefix="box_peer_")
    try:
        wall, cpu, a = render(os.path.join(folder, "a.exr"), 1)
        _, _, b = render(os.path.join(folder, "b.exr"), 2)
    finally:
        for name in ("a.exr", "b.exr"):
            p = os.path.join(folder, name)
            if os.path.exists(p):
                os.remove(p)
        os.rmdir(folder)
    if args.images:
        write_pfm(args.images + ".pfm", a, args.size)
        write_pfm(args.images + "_b.pfm", b, args.size)
    rmse = math.sqrt(sum((x - y) ** 2 for x, y in zip(a, b)) / len(a) / 2.0)
    mean = sum(a) / len(a)
    record = {
        "scene": args.scene,
        "images": args.images,
        "threads": args.threads,
        "samples": args.samples,
        "size": args.size,
        "wall_s": wall,
        "cpu_s": cpu,
        "samples_per_s": args.size * args.size * args.samples / wall,
        "rmse": rmse,
        "mean": mean,
        "relative_rmse": rmse / mean if mean > 0 else 0.0,
    }
    with open(args.out, "w") as f:
        json.dump(record, f)
    print("peer_scenes:", json.dumps(record))


main()
