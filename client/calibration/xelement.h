#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace TarnKel {

// File and parse failures of the XML element tree.
class xml_error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A small in-memory XML element tree, parsed and printed through TinyXML.
// Elements are always held through shared pointers.
class xelement {
public:
  using Ptr = std::shared_ptr<xelement>;
  using Predicate = std::function<bool(const xelement&)>;

  std::string name;
  // Character data of the element.
  std::string text;
  // Ordered by name, which is also the printed order.
  std::map<std::string, std::string> attributes;
  // In document order.
  std::vector<Ptr> children;

  explicit xelement(const std::string& name);

  static Ptr create(const std::string& name);
  // Appended to parent's children.
  static Ptr create(Ptr parent, const std::string& name);

  bool hasAttribute(const std::string& name) const;

  // The value converted as the standard string conversions do, but always
  // with a "." decimal point; def when absent, empty or not convertible.
  std::string getAttribute(const std::string& name, const std::string& def) const;
  std::string getAttribute(const std::string& name, const char* def) const;
  // "true"/"True" and "false"/"False"; anything else gives def.
  bool getAttribute(const std::string& name, bool def) const;
  int getAttribute(const std::string& name, int def) const;
  long long getAttribute(const std::string& name, long long def) const;
  float getAttribute(const std::string& name, float def) const;
  double getAttribute(const std::string& name, double def) const;

  // Replaces an existing value. Numbers print as "%d", "%lld" and "%f" do in the "C" locale.
  void setAttribute(const std::string& name, const std::string& value);
  void setAttribute(const std::string& name, const char* value);
  void setAttribute(const std::string& name, bool value);
  void setAttribute(const std::string& name, int value);
  void setAttribute(const std::string& name, long long value);
  void setAttribute(const std::string& name, float value);
  void setAttribute(const std::string& name, double value);

  // Direct children of that name.
  bool hasElements(const std::string& name) const;
  std::vector<Ptr> getElements(const std::string& name) const;

  // The document: declaration and this element as root, two-space indent, "\n" line ends.
  std::string toString() const;
  // Replaces the file as a whole, or leaves it as it was (replacefile.h);
  // throws xml_error when the file cannot be opened or written.
  void toFile(const std::string& path) const;

  // The root element of a UTF-8 document. Throws xml_error "No root element."
  // when there is none, and when the document is malformed or not UTF-8.
  static Ptr fromString(const std::string& document);
  static Ptr fromFile(const std::string& path);
  // The same for `size` bytes of text that are followed by a zero byte,
  // parsed where they are.
  static Ptr parse(const char* text, std::size_t size);

  // Every matching element of the subtree, root first, depth first.
  static std::vector<Ptr> findByFunction(const Ptr& root, const Predicate& predicate);
  // The match when exactly one element matches, else an empty pointer.
  static Ptr findByFunctionSingle(const Ptr& root, const Predicate& predicate);
};

} // namespace TarnKel
