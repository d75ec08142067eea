#pragma once

// The UDIM tile tables of images hold plain pointers to their tile images.
// Object deletion calls this before it deletes an image, so that no table is
// left naming a node that no longer exists.

#include <ObrinSG.h>

// Removes `image` from the UDIM tile table of every other image of `graph`
// that holds it, under whatever indices, and then announces each removal the
// way kzrImageSetUDIM announces one: the table's image, key KZR_IMAGE_UDIM and
// the tile index as the user pointer. All tables are consistent before the
// first announcement; an engine failure during the announcements propagates.
void RemoveImageFromTileTables(SGraph& graph, SGNode* image);
