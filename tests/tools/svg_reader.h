#pragma once
// Just enough XML to check a chart: well-formedness (one root, balanced and
// properly nested tags, quoted attributes, known entities) and the elements
// with their attributes and text.

#include <map>
#include <string>
#include <vector>

namespace mavrel::test {

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;  // character data directly inside, entities decoded
    int parent = -1;   // index of the enclosing element, -1 for the root
};

// False with a reason when the document is not well-formed.
bool parseXml(const std::string& document, std::vector<XmlElement>& elements, std::string& error);

}  // namespace mavrel::test
