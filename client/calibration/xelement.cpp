/*
 * Keeps an XML document as a tree of shared xelement nodes and converts it to and from TinyXML's
 * own tree, which lives only for one parse or print. Reading first checks the raw bytes for UTF-8,
 * lets TinyXML parse, rejects a failed or partial parse, then copies elements, attributes and text
 * over, refusing text that decoded to no valid character. Writing rebuilds a TinyXML tree and
 * prints it with a declaration, or replaces a file with that text. Typed attribute getters and
 * setters keep every value as a string.
 */
#include "calibration/xelement.h"

#include "calibration/replacefile.h"
#include "calibration/textnumber.h"
#include "calibration/utf8text.h"

#include <tinyxml.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace TarnKel {

namespace {

// As std::stof/std::stod, but with a "." decimal point whatever the locale;
// def where those would throw.
template <typename T, typename Parse> T parseOr(const std::string& text, T def, Parse parse) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // Cleared first so that an ERANGE left by an earlier call is not read as an overflow of this
  // one.
  errno = 0;
  const T value = parse(begin, &end);
  // end still at begin means nothing was read as a number, so an empty or non-numeric value gives
  // def.
  if (end == begin || errno == ERANGE) return def;
  return value;
}

// Only the two exceptions the std::sto* functions throw for bad or out-of-range text become def;
// std::stoi stops at the first non-digit, so "12px" reads as 12.
template <typename T, typename Convert>
T convertOr(const std::string& text, T def, Convert convert) {
  try {
    return convert(text);
  } catch (const std::invalid_argument&) {
    return def;
  } catch (const std::out_of_range&) {
    return def;
  }
}

// Each node made with new goes to its parent's LinkEndChild, which takes ownership, so the whole
// tree is freed with the document. Text is linked before the children, so mixed content prints
// with the text first.
TiXmlElement* toTiXml(const xelement& element) {
  auto* node = new TiXmlElement(element.name);
  for (const auto& [name, value] : element.attributes)
    node->SetAttribute(name, value);
  if (!element.text.empty()) node->LinkEndChild(new TiXmlText(element.text));
  for (const auto& child : element.children)
    node->LinkEndChild(toTiXml(*child));
  return node;
}

// A character reference can name what is no character (a surrogate, or
// beyond U+10FFFF); such text could not be written back.
const std::string& checkedText(const std::string& text, const std::string& element) {
  if (invalidUtf8Offset(text) != std::string::npos) {
    throw xml_error("Invalid XML: element '" + element +
                    "' holds a character reference to no valid character.");
  }
  return text;
}

// Only element and text nodes are copied; comments and other node kinds are dropped. With several
// text nodes under one element, the last one is kept. Values pass checkedText, so a bad character
// reference throws naming the element.
xelement::Ptr fromTiXml(const TiXmlElement& node) {
  auto element = xelement::create(node.ValueStr());
  for (const TiXmlAttribute* a = node.FirstAttribute(); a; a = a->Next()) {
    element->attributes[a->NameTStr()] = checkedText(a->ValueStr(), element->name);
  }
  for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling()) {
    if (const TiXmlText* text = child->ToText()) {
      element->text = checkedText(text->ValueStr(), element->name);
    } else if (const TiXmlElement* sub = child->ToElement()) {
      element->children.push_back(fromTiXml(*sub));
    }
  }
  return element;
}

// A trailing period of TinyXML's description is dropped, so the message, which adds its own, does
// not end in two.
std::string parseErrorText(const TiXmlDocument& doc) {
  std::string description = doc.ErrorDesc();
  if (!description.empty() && description.back() == '.') description.pop_back();
  return "Invalid XML at line " + std::to_string(doc.ErrorRow()) + ", column " +
         std::to_string(doc.ErrorCol()) + ": " + description + ".";
}

// TinyXML steps over a multi-byte character by its first byte, past the end
// of the text when the character is cut off there; it only gets UTF-8.
void requireUtf8(const char* text, std::size_t size) {
  const std::size_t bad = invalidUtf8Offset(text, size);
  if (bad == std::string::npos) return;
  int line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < bad; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  throw xml_error("Invalid XML at line " + std::to_string(line) + ", column " +
                  std::to_string(bad - lineStart + 1) + ": the text is not UTF-8.");
}

void collect(const xelement::Ptr& element, const xelement::Predicate& predicate,
             std::vector<xelement::Ptr>& found) {
  // The element is tested before its children, which gives root-first, depth-first order; the
  // whole subtree is walked even after a match.
  if (predicate(*element)) found.push_back(element);
  for (const auto& child : element->children)
    collect(child, predicate, found);
}

} // namespace

xelement::xelement(const std::string& name) : name(name) {}

xelement::Ptr xelement::create(const std::string& name) { return std::make_shared<xelement>(name); }

// parent must not be empty, since it is dereferenced; the new child goes after any existing
// children.
xelement::Ptr xelement::create(Ptr parent, const std::string& name) {
  auto element = create(name);
  parent->children.push_back(element);
  return element;
}

bool xelement::hasAttribute(const std::string& name) const { return attributes.count(name) != 0; }

std::string xelement::getAttribute(const std::string& name, const std::string& def) const {
  const auto it = attributes.find(name);
  return it == attributes.end() ? def : it->second;
}

std::string xelement::getAttribute(const std::string& name, const char* def) const {
  return getAttribute(name, std::string(def));
}

// Only these four exact spellings count. "TRUE", "1" or a missing attribute, which reads as the
// empty string, all give def.
bool xelement::getAttribute(const std::string& name, bool def) const {
  const std::string value = getAttribute(name, std::string());
  if (value == "true" || value == "True") return true;
  if (value == "false" || value == "False") return false;
  return def;
}

int xelement::getAttribute(const std::string& name, int def) const {
  return convertOr(getAttribute(name, std::string()), def,
                   [](const std::string& s) { return std::stoi(s); });
}

long long xelement::getAttribute(const std::string& name, long long def) const {
  return convertOr(getAttribute(name, std::string()), def,
                   [](const std::string& s) { return std::stoll(s); });
}

float xelement::getAttribute(const std::string& name, float def) const {
  return parseOr(getAttribute(name, std::string()), def, parseFloatC);
}

double xelement::getAttribute(const std::string& name, double def) const {
  return parseOr(getAttribute(name, std::string()), def, parseDoubleC);
}

void xelement::setAttribute(const std::string& name, const std::string& value) {
  attributes[name] = value;
}

void xelement::setAttribute(const std::string& name, const char* value) {
  setAttribute(name, std::string(value));
}

void xelement::setAttribute(const std::string& name, bool value) {
  setAttribute(name, std::string(value ? "true" : "false"));
}

void xelement::setAttribute(const std::string& name, int value) {
  setAttribute(name, std::to_string(value));
}

void xelement::setAttribute(const std::string& name, long long value) {
  setAttribute(name, std::to_string(value));
}

// Six decimals as with "%f": 0.1234567 is stored as "0.123457", so a read back gives the rounded
// value.
void xelement::setAttribute(const std::string& name, float value) {
  setAttribute(name, formatFixed(value, 6));
}

void xelement::setAttribute(const std::string& name, double value) {
  setAttribute(name, formatFixed(value, 6));
}

// Only direct children are compared, unlike findByFunction, which searches the whole subtree.
bool xelement::hasElements(const std::string& name) const {
  for (const auto& child : children) {
    if (child->name == name) return true;
  }
  return false;
}

std::vector<xelement::Ptr> xelement::getElements(const std::string& name) const {
  std::vector<Ptr> found;
  for (const auto& child : children) {
    if (child->name == name) found.push_back(child);
  }
  return found;
}

std::string xelement::toString() const {
  TiXmlDocument doc;
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
  doc.LinkEndChild(toTiXml(*this));
  TiXmlPrinter printer;
  // Two-space indent and "\n" endings whatever the platform, so the same tree always prints the
  // same bytes.
  printer.SetIndent("  ");
  printer.SetLineBreak("\n");
  doc.Accept(&printer);
  return printer.Str();
}

void xelement::toFile(const std::string& path) const { replaceFile(path, toString()); }

xelement::Ptr xelement::fromString(const std::string& document) {
  return parse(document.c_str(), document.size());
}

xelement::Ptr xelement::parse(const char* text, std::size_t size) {
  // Checked before TinyXML sees the bytes, since a cut-off multi-byte character at the end would
  // make it read past the text.
  requireUtf8(text, size);
  TiXmlDocument doc;
  // One encoding whatever the document declares, so that a character
  // reference always reads as the same UTF-8 text that saving writes.
  doc.Parse(text, nullptr, TIXML_ENCODING_UTF8);
  // The root is checked before the error flag, so a document that fails before any element reports
  // "No root element." and no line and column.
  const TiXmlElement* root = doc.RootElement();
  if (!root) throw xml_error("No root element.");
  // TinyXML keeps what it read up to an error; a truncated file must not
  // pass as a complete one.
  if (doc.Error()) throw xml_error(parseErrorText(doc));
  return fromTiXml(*root);
}

xelement::Ptr xelement::fromFile(const std::string& path) {
  // Binary mode keeps the bytes as stored, with no line-end translation, so error lines and
  // columns match the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw xml_error("Can't open file : " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return fromString(content.str());
}

std::vector<xelement::Ptr> xelement::findByFunction(const Ptr& root, const Predicate& predicate) {
  std::vector<Ptr> found;
  if (root) collect(root, predicate, found);
  return found;
}

xelement::Ptr xelement::findByFunctionSingle(const Ptr& root, const Predicate& predicate) {
  const auto found = findByFunction(root, predicate);
  // Zero matches and several matches both give an empty pointer, so the result cannot tell them
  // apart.
  return found.size() == 1 ? found.front() : Ptr();
}

} // namespace TarnKel
