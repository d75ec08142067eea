#pragma once

// The light changes that bind another object to an engine light: the
// environment image, the IES profile texture and the portal shapes. Each
// raises ObException (with `context` as object) on failure.
#include <ChangeRecords.h>
#include <KaltorTypes.h>
#include <SGTypes.h>

namespace Tarnel
{
class Api;
class Node;

// The engine texture of `image` (or none for a null image) becomes the
// environment light's map; the texture it held before is handed back to the
// texture system.
void setEnvironmentImage(Api& api, Node* light, SGNode* image, SGNode* context);

// A profile texture made from the record's file (preferred) or text becomes
// the IES light's; a record with neither is refused with "wrong data".
void setIesProfile(Api& api, Node* light, const kzr_ies_image_desc& profile, SGNode* context);

// Attaches (operation 0) or detaches (1) the portal shape of the notice;
// other operations and a missing notice change nothing.
void changePortal(Api& api, Node* light, const NodeListChange* change, SGNode* context);
} // namespace Tarnel
