/*
 * Prints a command's report either as JSON indented by two spaces or as indented lines for people.
 * printObject walks an object's fields in their stored order and hands each one to printField.
 * printField writes a scalar or a list of scalars on one line, and for a nested object or a list
 * of objects it calls back into printObject one level deeper. The forward declaration lets the two
 * functions call each other. The first/indent pair lets a list item's first field carry the "- "
 * marker while its later fields line up under it.
 */
#include "report.h"

#include "timetext.h"

#include <cmath>
#include <ostream>

namespace kelcli {

namespace {

std::string label(std::string key) {
  for (char& c : key)
    if (c == '_') c = ' ';
  return key;
}

std::string scalarText(const Report& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // Numbers of magnitude 100 or more get one decimal, smaller ones six: 123.456 prints "123.5",
    // 0.25 prints "0.250000".
    return fixedText(number, std::abs(number) >= 100 ? 1 : 6);
  }
  if (value.is_null()) return "-";
  // Integers and anything else fall back to their JSON text, e.g. 42 gives "42".
  return value.dump();
}

// An empty list counts as scalar and prints as an empty value after the colon.
bool isScalarList(const Report& value) {
  for (const Report& item : value)
    if (item.is_structured()) return false;
  return true;
}

std::string listText(const Report& value) {
  std::string text;
  for (const Report& item : value)
    text += (text.empty() ? "" : ", ") + scalarText(item);
  return text;
}

void printObject(const Report& object, const std::string& first, const std::string& indent,
                 std::ostream& out);

void printField(const std::string& key, const Report& value, const std::string& lead,
                const std::string& indent, std::ostream& out) {
  out << lead << label(key) << ':';
  if (!value.is_structured()) {
    out << ' ' << scalarText(value) << '\n';
  } else if (value.is_array() && isScalarList(value)) {
    out << ' ' << listText(value) << '\n';
  } else if (value.is_object()) {
    out << '\n';
    // Both the first and the later lines of the nested object go two spaces deeper.
    printObject(value, indent + "  ", indent + "  ", out);
  } else {
    // A list of objects, one block each, the first line marked with "-".
    out << '\n';
    for (const Report& item : value)
      printObject(item, indent + "  - ", indent + "    ", out);
  }
}

// `first` leads the object's first line, `indent` the others.
void printObject(const Report& object, const std::string& first, const std::string& indent,
                 std::ostream& out) {
  bool isFirst = true;
  for (const auto& [key, value] : object.items()) {
    printField(key, value, isFirst ? first : indent, indent, out);
    isFirst = false;
  }
}

} // namespace

void printReport(const Report& report, bool json, std::ostream& out) {
  if (json) {
    out << report.dump(2) << '\n';
    return;
  }
  printObject(report, "", "", out);
}

} // namespace kelcli
