#pragma once

#include <string>
#include <vector>

#include "MatxNode.h"

namespace tinyxml2 {
class XMLElement;
}

// Copies one XML element into `record`: its tag (the top of the name stack),
// the attributes the reader knows, and its child elements, recursively. The
// caller has pushed the element's name on `nameStack`; the call pops it on
// return. Raises KZR_ERROR_INTERNAL_ERROR for a numeric "value" whose count
// of numbers does not match its type.
// With checkValues false, values are kept as text only (valueText) and no
// count is checked, for readers that parse literals themselves.
void ReadNode(const tinyxml2::XMLElement* element, std::vector<std::string>& nameStack,
              nodeX& record, int32_t documentIndex, bool checkValues = true);

// Parses one MaterialX text and appends the children of its "materialx"
// element to `root` (whose own fields take that element's attributes).
// Raises KZR_ERROR_INTERNAL_ERROR for a text that does not parse, has no root
// element, or whose root element is not "materialx".
void ReadMatxDocument(const char* text, int32_t documentIndex, nodeX& root, bool checkValues = true);

// Reads the texts of one load into a new root record: each additional
// document in order (document index 0, 1, ...), then the main document
// (index -1). Raises as ReadMatxDocument does.
nodeXPtr ReadMatxDocuments(const char* mainDocument, const char* const* additionalDocuments,
                           int32_t additionalCount);
