#pragma once

// The profile copies of an IES light. The light's KZR_IES_LIGHT_IMAGE_DESC
// record, which the engines read by value, points at a NUL-terminated copy of
// the profile text and at a NUL-terminated copy of the file path it came from
// (or null). Both copies live in one array that the light itself holds under
// an internal key, so that replacing the profile, deleting the light and
// destroying a graph that still holds the light all free them.

#include <cstdint>
#include <string_view>

#include <ObrinSG.h>
#include <SchemaKeys.h>

// Replaces the light's profile: copies `text` and `path` (null for a profile
// given as text), releases the previous copies and stores the new record
// (width, height, text copy, path copy) under KZR_IES_LIGHT_IMAGE_DESC,
// without notifying. A light without that key fails with the property error
// and keeps its profile.
void StoreIesProfile(SGNode* light, int width, int height, std::string_view text, const char* path);

// Frees the light's profile copies and sets both pointers of its record to
// null, in place (object deletion calls it before the engines hear of the
// deletion). A light without KZR_IES_LIGHT_IMAGE_DESC fails with the property
// error and keeps everything.
void ReleaseIesProfile(SGNode* light);
