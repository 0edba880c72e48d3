/*
 * Walks an XML document once from left to right and turns it into a flat list of elements, each
 * tied to its enclosing element by index. A stack of indices holds the elements still open: a
 * start tag pushes, an end tag must name the top one and pops it, and text goes to whichever is on
 * top. Text and attribute values share one entity decoder. The first violation ends the walk with
 * a reason in the error string, and the elements gathered up to then stay in the list.
 */
#include "svg_reader.h"

#include <cctype>

namespace mavrel::test {
namespace {

// The cast keeps std::isalnum defined for bytes above 127, which are negative where char is
// signed.
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
}

// Clears out first, so after a failure it holds just what was decoded before the bad character;
// raw and out must therefore be different strings.
bool decode(const std::string& raw, std::string& out, std::string& error) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '<') {
            error = "'<' in text or attribute";
            return false;
        }
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        const std::size_t semi = raw.find(';', i);
        if (semi == std::string::npos) {
            error = "unterminated entity";
            return false;
        }
        // In "a&lt;b" the ampersand is at 1 and the semicolon at 4, so the name is the 2
        // characters from 2 on: "lt". A numeric reference such as &#65; is not converted but
        // leaves a single '?'.
        const std::string name = raw.substr(i + 1, semi - i - 1);
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') out += '?';
        else {
            error = "unknown entity &" + name + ";";
            return false;
        }
        // Stops on the semicolon; the loop's own increment steps past it.
        i = semi;
    }
    return true;
}

}  // namespace

bool parseXml(const std::string& doc, std::vector<XmlElement>& elements, std::string& error) {
    elements.clear();
    // Indices and not pointers, because elements may move its contents as it grows while tags are
    // open.
    std::vector<std::size_t> open;  // indices into elements
    std::size_t i = 0;
    bool rootSeen = false;
    while (i < doc.size()) {
        if (doc[i] != '<') {
            const std::size_t next = doc.find('<', i);
            const std::string raw = doc.substr(i, next == std::string::npos ? std::string::npos : next - i);
            std::string text;
            if (!decode(raw, text, error)) return false;
            bool blank = true;
            for (char c : text) blank = blank && std::isspace(static_cast<unsigned char>(c));
            // Blanks around the root, such as the final newline, are let through.
            if (open.empty() && !blank) {
                error = "text outside the root element";
                return false;
            }
            // Appended, since children split the text: <a>x<b/>y</a> gives a the text "xy".
            if (!open.empty()) elements[open.back()].text += text;
            if (next == std::string::npos) break;
            i = next;
            continue;
        }
        // Declarations and comments are picked out before start tags, whose name scan would stop
        // at once on '?' or '!' and report a tag without a name.
        if (doc.compare(i, 5, "<?xml") == 0) {
            if (i != 0) {
                error = "XML declaration not at the start";
                return false;
            }
            const std::size_t end = doc.find("?>", i);
            if (end == std::string::npos) return error = "unterminated declaration", false;
            i = end + 2;
            continue;
        }
        if (doc.compare(i, 4, "<!--") == 0) {
            const std::size_t end = doc.find("-->", i);
            if (end == std::string::npos) return error = "unterminated comment", false;
            i = end + 3;
            continue;
        }
        if (doc.compare(i, 2, "</") == 0) {
            std::size_t j = i + 2;
            while (j < doc.size() && isNameChar(doc[j])) ++j;
            const std::string name = doc.substr(i + 2, j - i - 2);
            while (j < doc.size() && std::isspace(static_cast<unsigned char>(doc[j]))) ++j;
            if (j >= doc.size() || doc[j] != '>') return error = "bad end tag", false;
            // The empty check must come first, as back() needs an element. Comparing with the
            // innermost open element alone is what rejects crossed tags like <a><b></a></b>.
            if (open.empty() || elements[open.back()].name != name) {
                error = "end tag </" + name + "> does not match";
                return false;
            }
            open.pop_back();
            i = j + 1;
            continue;
        }
        // Start or empty-element tag.
        std::size_t j = i + 1;
        while (j < doc.size() && isNameChar(doc[j])) ++j;
        XmlElement element;
        element.name = doc.substr(i + 1, j - i - 1);
        element.parent = open.empty() ? -1 : static_cast<int>(open.back());
        if (element.name.empty()) return error = "tag without a name", false;
        if (open.empty()) {
            if (rootSeen) return error = "more than one root element", false;
            rootSeen = true;
        }
        bool selfClosing = false;
        for (;;) {
            // If no blank is skipped from here, j stays equal to before, which is how a="1"b="2"
            // is caught. '>' and "/>" are tested earlier, so they may follow directly.
            const std::size_t before = j;
            while (j < doc.size() && std::isspace(static_cast<unsigned char>(doc[j]))) ++j;
            if (j >= doc.size()) return error = "unterminated tag <" + element.name, false;
            if (doc[j] == '>') {
                ++j;
                break;
            }
            if (doc.compare(j, 2, "/>") == 0) {
                selfClosing = true;
                j += 2;
                break;
            }
            if (j == before) return error = "attributes need blanks between them in <" + element.name, false;
            std::size_t k = j;
            while (k < doc.size() && isNameChar(doc[k])) ++k;
            const std::string name = doc.substr(j, k - j);
            if (name.empty() || k >= doc.size() || doc[k] != '=') {
                return error = "bad attribute in <" + element.name, false;
            }
            const char quote = k + 1 < doc.size() ? doc[k + 1] : '\0';
            if (quote != '"' && quote != '\'') return error = "unquoted attribute " + name, false;
            const std::size_t end = doc.find(quote, k + 2);
            if (end == std::string::npos) return error = "unterminated attribute " + name, false;
            std::string value;
            // With x="ab" and x at 0, k is 1, the value starts at 3 and the closing quote is at 5,
            // so its length is 5 - 1 - 2 = 2.
            if (!decode(doc.substr(k + 2, end - k - 2), value, error)) return false;
            if (!element.attributes.emplace(name, value).second) {
                return error = "repeated attribute " + name, false;
            }
            j = end + 1;
        }
        elements.push_back(std::move(element));
        // The element is stored first, so its index is size - 1. A self-closing one never goes on
        // the stack, as no end tag will come to pop it.
        if (!selfClosing) open.push_back(elements.size() - 1);
        i = j;
    }
    if (!open.empty()) return error = "unclosed <" + elements[open.back()].name + ">", false;
    // An empty document, or one of blanks and comments alone, gets this far and fails here.
    if (!rootSeen) return error = "no root element", false;
    return true;
}

}  // namespace mavrel::test
