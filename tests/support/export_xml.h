// SPDX-License-Identifier: GPL-3.0-or-later
// A strict reader of a small XML document (elements, attributes, text, the
// five named entities and character references, an XML declaration,
// comments), so the export's tests check that an SVG is well formed and
// read it as a browser would find it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace export_xml {

struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;  // entities resolved
    std::vector<Element> children;
    std::string text;  // character data directly inside, entities resolved
};

// False, with the reason and its offset in `error`, when `document` is not
// one well-formed root element.
bool Parse(const std::string& document, Element& root, std::string& error);

// Every element named `name` in the tree under and including `element`.
std::vector<const Element*> FindAll(const Element& element, const std::string& name);

}  // namespace export_xml
