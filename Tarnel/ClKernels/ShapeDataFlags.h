#ifndef TARNEL_CLKERNELS_SHAPEDATAFLAGS_H
#define TARNEL_CLKERNELS_SHAPEDATAFLAGS_H

// The bits of a shape's visibility flags word, shared by value with the
// device programs. A set visibility bit makes the shape visible to that kind
// of ray; the two catcher bits mark shadow and reflection catchers.
enum ShapeDataFlag
{
    SHAPEDATA_FLAG_VISIBLE_PRIMARY = 1 << 1,
    SHAPEDATA_FLAG_VISIBLE_SHADOW = 1 << 3,
    SHAPEDATA_FLAG_VISIBLE_REFLECTION = 1 << 8,
    SHAPEDATA_FLAG_VISIBLE_REFRACTION = 1 << 9,
    SHAPEDATA_FLAG_VISIBLE_TRANSPARENT = 1 << 10,
    SHAPEDATA_FLAG_VISIBLE_DIFFUSE = 1 << 11,
    SHAPEDATA_FLAG_VISIBLE_GLOSSY_REFLECTION = 1 << 12,
    SHAPEDATA_FLAG_VISIBLE_GLOSSY_REFRACTION = 1 << 13,
    SHAPEDATA_FLAG_VISIBLE_LIGHT = 1 << 15,
    SHAPEDATA_FLAG_VISIBLE_ALL = 0xFFFF,
    SHAPEDATA_FLAG_SHADOW_CATCHER = 1 << 16,
    SHAPEDATA_FLAG_REFLECTION_CATCHER = 1 << 17,
};

#endif
