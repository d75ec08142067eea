// Visibility of the scene-graph types that cross library boundaries.
//
// The core library and both render engines compile the scene graph from the
// same headers and build with -fvisibility=hidden. Types whose identity must
// be the same in every library (the property errors, which are thrown in one
// library and caught in another, the property base and the node layout) keep
// default visibility so that their type information is shared.
#pragma once

#define OBRINSG_API __attribute__((visibility("default")))
