/*
 * Tests xelement, a small XML element tree. It checks typed getAttribute and setAttribute,
 * printing with toString, parsing with fromString and parse, and depth-first search. Parse
 * failures arrive as xml_error, and the message gives the line and column of the fault where the
 * parser reports one. GuardedText puts the input at the very end of readable memory, so any read
 * past the given length faults at once.
 */
#include "calibration/xelement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include <sys/mman.h>
#include <unistd.h>

using namespace TarnKel;

namespace {

// Text and its zero byte at the very end of readable memory: a parser that
// reads one byte beyond them faults at once.
class GuardedText {
public:
  explicit GuardedText(const std::string& text) : page_(size_t(sysconf(_SC_PAGESIZE))) {
    // Maps two pages and makes the second unreadable. The text must be shorter than one page, or
    // data_ would start before the mapping.
    void* map =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
    memory_ = static_cast<char*>(map);
    mprotect(memory_ + page_, page_, PROT_NONE);
    // With a 4096-byte page and 10 bytes of text, data_ starts at offset 4085 and the zero byte
    // sits at 4095, the last readable byte.
    data_ = memory_ + page_ - text.size() - 1;
    std::memcpy(data_, text.c_str(), text.size() + 1);
  }
  ~GuardedText() { munmap(memory_, 2 * page_); }
  // Copying is deleted because a copy would unmap the same memory twice.
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  const char* data() const { return data_; }

private:
  size_t page_;
  char* memory_ = nullptr;
  char* data_ = nullptr;
};

} // namespace

TEST(XElement, get_attribute_converts_or_falls_back_to_the_default) {
  xelement e("e");
  e.attributes = {{"int", "42"},    {"big", "99999999999"}, {"tail", "12abc"},  {"word", "abc"},
                  {"empty", ""},    {"True", "True"},       {"false", "false"}, {"yes", "yes"},
                  {"real", " 2.5"}, {"huge", "1e400"},      {"float39", "1e39"}};
  // The type of the default picks the conversion. For example, 99999999999 does not fit an int and
  // falls back to -1, but it reads as a long long.
  EXPECT_EQ(e.getAttribute("int", 0), 42);
  EXPECT_EQ(e.getAttribute("big", -1), -1); // beyond int
  EXPECT_EQ(e.getAttribute("big", -1LL), 99999999999LL);
  EXPECT_EQ(e.getAttribute("tail", 0), 12); // the leading number counts
  EXPECT_EQ(e.getAttribute("word", 5), 5);
  EXPECT_EQ(e.getAttribute("empty", 5), 5);
  EXPECT_EQ(e.getAttribute("missing", 5), 5);

  // The expectations show that "True" reads as true, "false" reads as false, and "yes" gives back
  // the default either way.
  EXPECT_TRUE(e.getAttribute("True", false));
  EXPECT_FALSE(e.getAttribute("false", true));
  EXPECT_TRUE(e.getAttribute("yes", true));
  EXPECT_FALSE(e.getAttribute("yes", false));

  // A leading space is accepted. A value beyond the range of the requested type gives the default:
  // 1e39 does this for float but fits a double.
  EXPECT_EQ(e.getAttribute("real", 0.0), 2.5);
  EXPECT_EQ(e.getAttribute("real", 0.0f), 2.5f);
  EXPECT_EQ(e.getAttribute("huge", -1.0), -1.0);
  EXPECT_EQ(e.getAttribute("float39", -1.0f), -1.0f);
  EXPECT_EQ(e.getAttribute("float39", -1.0), 1e39);
  EXPECT_EQ(e.getAttribute("word", 3.0), 3.0);

  // A string literal default must pick the text form, not bool.
  static_assert(std::is_same_v<decltype(e.getAttribute("word", "x")), std::string>);
  EXPECT_EQ(e.getAttribute("word", "x"), "abc");
  EXPECT_EQ(e.getAttribute("missing", "x"), "x");
}

// Numbers print in fixed form with six decimals, so -0.0000004 becomes -0.000000 with its sign
// kept, and 1e20 prints with all its digits instead of an exponent.
TEST(XElement, set_attribute_prints_plain_decimal_and_six_decimals) {
  xelement e("e");
  e.setAttribute("text", "true story"); // a literal stays text, not bool
  e.setAttribute("flag", true);
  e.setAttribute("int", -5);
  e.setAttribute("long", 1LL << 40);
  e.setAttribute("float", 12.5f);
  e.setAttribute("double", -0.0000004);
  e.setAttribute("big", 1e20);
  const std::map<std::string, std::string> expected = {{"text", "true story"},
                                                       {"flag", "true"},
                                                       {"int", "-5"},
                                                       {"long", "1099511627776"},
                                                       {"float", "12.500000"},
                                                       {"double", "-0.000000"},
                                                       {"big", "100000000000000000000.000000"}};
  EXPECT_EQ(e.attributes, expected);
  // Setting a key again replaces its value.
  e.setAttribute("int", 7);
  EXPECT_EQ(e.attributes.at("int"), "7");
}

TEST(XElement, to_string_prints_sorted_escaped_indented_document) {
  auto root = xelement::create("root");
  root->setAttribute("z", "1");
  root->setAttribute("a", "x & y < z");
  auto child = xelement::create(root, "child");
  child->setAttribute("q", "say \"hi\"");
  child->text = "some <text>";
  xelement::create(child, "leaf");
  xelement::create(root, "empty");
  // The expected output shows attributes ordered by name, because attributes is a map, and two
  // spaces of indentation per level. Text goes on its own line, and an element with no children is
  // printed as a single empty-element tag.
  EXPECT_EQ(root->toString(), "<?xml version=\"1.0\" ?>\n"
                              "<root a=\"x &amp; y &lt; z\" z=\"1\">\n"
                              "  <child q='say &quot;hi&quot;'>\n"
                              "    some &lt;text&gt;\n"
                              "    <leaf />\n"
                              "  </child>\n"
                              "  <empty />\n"
                              "</root>\n");
}

TEST(XElement, from_string_copies_elements_attributes_and_last_text) {
  const auto root = xelement::fromString(R"(<?xml version="1.0"?>
<!-- comment -->
<top b="2" a="&amp;1">first<!-- inner --><one/>last<two k="v"><one/></two></top>
<second/>)");
  EXPECT_EQ(root->name, "top");
  EXPECT_EQ(root->attributes, (std::map<std::string, std::string>{{"a", "&1"}, {"b", "2"}}));
  // Of the root's text pieces, only the last one, "last", is kept.
  EXPECT_EQ(root->text, "last");
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(root->children[0]->name, "one");
  EXPECT_EQ(root->children[1]->getAttribute("k", ""), "v");
  // The lookups see only direct children: the nested one under two is not counted, and the sibling
  // second is not part of the tree.
  EXPECT_TRUE(root->hasElements("two"));
  EXPECT_FALSE(root->hasElements("second"));
  EXPECT_EQ(root->getElements("one").size(), 1u);
}

TEST(XElement, from_string_rejects_documents_without_root_or_malformed) {
  const struct {
    const char* document;
    const char* message;
  } cases[] = {
      {"", "No root element."},
      {"   \n", "No root element."},
      {"<?xml version=\"1.0\" ?>", "No root element."},
      {"<a><b></a>", nullptr}, // malformed after the root: a parse error, not a part of a tree
      {"<a><b x=\"1\"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    try {
      xelement::fromString(c.document);
      ADD_FAILURE() << "parsed";
    } catch (const xml_error& e) {
      // A null message means the line and column vary, so only the prefix is checked.
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message);
      } else {
        EXPECT_EQ(std::string(e.what()).rfind("Invalid XML at line 1, column ", 0), 0u) << e.what();
      }
    }
  }
}

TEST(XElement, text_that_is_not_utf8_is_refused_before_it_is_parsed) {
  const struct {
    std::string document;
    const char* message;
  } cases[] = {
      // Cut off inside a multi-byte character, the parser would step past the end.
      {"<?xml version=\"1.0\" ?><c>\xF0",
       "Invalid XML at line 1, column 26: the text is not UTF-8."},
      {"<?xml version=\"1.0\" ?><c a=\"\xF0",
       "Invalid XML at line 1, column 29: the text is not UTF-8."},
      {"\xEF\xBB\xBF<c>\xE2\x82", "Invalid XML at line 1, column 7: the text is not UTF-8."},
      // Latin-1, an overlong form, a surrogate, beyond U+10FFFF.
      {"<c unit=\"\xB5m\"/>", "Invalid XML at line 1, column 10: the text is not UTF-8."},
      {"<c>\n<d a=\"\xC0\xAF\"/></c>", "Invalid XML at line 2, column 7: the text is not UTF-8."},
      {"<c a=\"\xED\xA0\x80\"/>", "Invalid XML at line 1, column 7: the text is not UTF-8."},
      {"<c a=\"\xF4\x90\x80\x80\"/>", "Invalid XML at line 1, column 7: the text is not UTF-8."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    const GuardedText text(c.document);
    try {
      // The length excludes the zero byte, so the parser must stop by length rather than scan on.
      xelement::parse(text.data(), c.document.size());
      ADD_FAILURE() << "parsed";
    } catch (const xml_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Whole characters of every length pass.
  const GuardedText whole("\xEF\xBB\xBF<c a=\"\xC2\xB5 \xE2\x82\xAC \xF0\x9F\x99\x82\"/>");
  // Characters of two, three and four bytes must pass unchanged.
  EXPECT_EQ(xelement::parse(whole.data(), std::strlen(whole.data()))->getAttribute("a", ""),
            "\xC2\xB5 \xE2\x82\xAC \xF0\x9F\x99\x82");
}

TEST(XElement, character_references_read_as_utf8_with_or_without_declaration) {
  const struct {
    const char* document;
    const char* unit;
  } cases[] = {
      {R"(<c unit="&#233;x"/>)", "\xC3\xA9x"},
      {R"(<?xml version="1.0" ?><c unit="&#xE9;x"/>)", "\xC3\xA9x"},
      {R"(<?xml version="1.0" encoding="ISO-8859-1" ?><c unit="&#233;"/>)", "\xC3\xA9"},
      {R"(<c unit="&#x1F642;"/>)", "\xF0\x9F\x99\x82"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(xelement::fromString(c.document)->getAttribute("unit", ""), c.unit) << c.document;
  // A reference to no character could not be written back.
  for (const char* document : {R"(<c unit="&#xD800;"/>)", R"(<c unit="&#x110000;"/>)"}) {
    try {
      xelement::fromString(document);
      ADD_FAILURE() << "parsed " << document;
    } catch (const xml_error& e) {
      EXPECT_STREQ(e.what(), "Invalid XML: element 'c' holds a character reference to no valid "
                             "character.");
    }
  }
}

TEST(XElement, every_text_prints_so_that_it_reads_back_the_same) {
  // The values include text that looks like a reference and a tab, a newline and a carriage
  // return. Standard XML parsing turns these into spaces in attributes and normalizes line ends in
  // text unless they are written as references, so the round trip tests that toString escapes
  // them.
  const std::string values[] = {"&#x41;",           "a&#x",
                                "&#65; &amp; &lt;", "tab\tline\nreturn\r",
                                "both \" and '",    "\xC3\xA9 \xF0\x9F\x99\x82",
                                "&&#x26;#x"};
  for (const std::string& value : values) {
    auto root = xelement::create("r");
    root->setAttribute("v", value);
    root->text = value;
    const auto back = xelement::fromString(root->toString());
    EXPECT_EQ(back->getAttribute("v", ""), value) << root->toString();
    EXPECT_EQ(back->text, value) << root->toString();
  }
}

TEST(XElement, find_by_function_walks_depth_first_from_the_root) {
  const auto root =
      xelement::fromString(R"(<n id="0"><n id="1"><n id="2"/></n><m/><n id="3"/></n>)");
  const auto named = [](const xelement& e) { return e.name == "n"; };
  std::string order;
  // The match order 0, 1, 2, 3 shows the root first and then each subtree before its next sibling.
  for (const auto& e : xelement::findByFunction(root, named))
    order += e->getAttribute("id", "?");
  EXPECT_EQ(order, "0123");
  // With four matches, findByFunctionSingle returns nullptr; with exactly one match, it returns
  // that element.
  EXPECT_EQ(xelement::findByFunctionSingle(root, named), nullptr);
  const auto m =
      xelement::findByFunctionSingle(root, [](const xelement& e) { return e.name == "m"; });
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "m");
}
