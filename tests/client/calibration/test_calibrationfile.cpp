/*
 * Tests how FrameCalibrator writes and reads its calibration file. Saved files are compared byte
 * for byte with reference files, loaded calibrators are compared field by field with calibrators
 * built in code, and each broken document must throw with an exact message. Each test gets its own
 * temporary folder, which the fixture creates with mkdtemp and removes afterwards. The document
 * helpers build inputs from pieces, so each error case differs from a valid document in one place.
 * Many tests also check that a failed load or save leaves modified set to true, and that a failed
 * save leaves the old file untouched.
 */
#include "calibration/framecalibrator.h"
#include "calibration/xelement.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TarnKel;
using Mode = FrameCalibrator::EnableMode;
namespace fs = std::filesystem;

namespace {

// TEST_DATA_DIR must be defined by the build; fresh.kelcal3 and sample.kelcal3 are the reference
// outputs kept there.
const std::string DataDir = TEST_DATA_DIR;

// Binary mode keeps line endings byte for byte. If the file cannot be opened, nothing is inserted
// and the result is an empty string, not an exception.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The calibrator that data/sample.kelcal3 holds: escapes in the unit, a
// custom selection, unsorted insertion, and values below six decimals.
FrameCalibrator sample() {
  // Each field differs from the defaults, so a writer that skips any field cannot match the
  // reference file.
  FrameCalibrator cal;
  cal.unit = "kg \"net\" & <dry>";
  cal.enableMode = Mode::Custom;
  cal.customSelected(7, 7) = true;
  cal.customSelected(0, 3) = true;
  cal.customSelected(2, 1) = true;
  cal.columns[0].sensitivity = 12;
  // Sensitivity 0 differs from the default 31, so a saved 0 cannot be mistaken for a missing
  // attribute.
  cal.columns[7].sensitivity = 0;
  // Points go in out of order; addPoint keeps them sorted by ascending x, so the file must list
  // -3, 0.25, 12.5 for this sensor.
  cal.columns[0].rows[0].addPoint({12.5f, 3.0f});
  cal.columns[0].rows[0].addPoint({0.25f, 1.0f});
  // -7.123456789f has more decimals than the file keeps, so it is written rounded and comes back
  // only within the tolerance below.
  cal.columns[0].rows[0].addPoint({-3.0000004f, -7.123456789f});
  cal.columns[3].rows[4].addPoint({0.1234567f, 98.7654321f});
  // Both values are below 5e-7, so they print as 0.000000 and load back as exactly zero.
  cal.columns[7].rows[7].addPoint({1e-7f, 4e-7f});
  cal.columns[7].rows[7].addPoint({1234567.0f, -0.5f});
  return cal;
}

// Equal up to the six decimals the file keeps.
void expectSameCalibration(const FrameCalibrator& got, const FrameCalibrator& want) {
  // The tolerance is half of the last kept decimal plus float rounding. For w = 1234567 it is
  // about 0.1235, which covers the 0.125 spacing of floats that large. For w = 4e-7 it is just
  // over 5e-7, so the stored zero passes.
  EXPECT_EQ(got.unit, want.unit);
  EXPECT_EQ(got.enableMode, want.enableMode);
  EXPECT_EQ(got.customSelected, want.customSelected);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(got.columns[c].sensitivity, want.columns[c].sensitivity) << "column " << c;
    for (int r = 0; r < 8; ++r) {
      const auto& g = got.columns[c].rows[r].points();
      const auto& w = want.columns[c].rows[r].points();
      // ASSERT returns from this helper only, and it keeps the loop below from indexing past the
      // shorter vector.
      ASSERT_EQ(g.size(), w.size()) << "sensor " << c << "," << r;
      for (std::size_t i = 0; i < g.size(); ++i) {
        EXPECT_NEAR(g[i].x, w[i].x, 5e-7 + 1e-7 * std::abs(w[i].x)) << c << "," << r << "/" << i;
        EXPECT_NEAR(g[i].y, w[i].y, 5e-7 + 1e-7 * std::abs(w[i].y)) << c << "," << r << "/" << i;
      }
    }
  }
}

// Wraps the given children of "calibration" into a complete document.
std::string document(const std::string& selection, const std::string& columns) {
  // An empty unit and mode 0 make the rest of the document valid, so any error comes from the
  // given children.
  return R"(<calibration unit="" enableMode="0"><customSelected>)" + selection +
         "</customSelected><columns>" + columns + "</columns></calibration>";
}

// A document with nothing but the unit, written as `attribute` in the file.
std::string unitDocument(const std::string& attribute) {
  // The attribute text goes in unescaped, so entities and raw bytes reach the parser exactly as
  // written.
  return R"(<calibration unit=")" + attribute +
         R"(" enableMode="0"><customSelected/><columns/></calibration>)";
}

std::string repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i)
    result += text;
  return result;
}

// Puts the points into row 0 of column 0 with the default sensitivity, so only the points can
// fail.
std::string pointDocument(const std::string& point) {
  return document("", R"(<column sensitivity="31"><row>)" + point + "</row></column>");
}

class CalibrationFile : public testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, which is why the string needs writable data.
    std::string pattern = (fs::temp_directory_path() / "kelcal-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  // remove_all deletes the folder and everything the test left in it, even after a failed
  // assertion.
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return (fs::path(dir) / name).string(); }

  // Every call writes the same name, so repeated calls in one test overwrite the previous
  // document.
  std::string writeDocument(const std::string& text) const {
    const std::string file = path("in.kelcal3");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load opens it.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  std::string dir;
};

} // namespace

TEST_F(CalibrationFile, fresh_calibrator_saves_the_default_document) {
  FrameCalibrator cal;
  cal.modified = true;
  // Setting modified first shows that a successful save clears it.
  cal.save(path("fresh.kelcal3"));
  EXPECT_EQ(readFile(path("fresh.kelcal3")), readFile(DataDir + "/fresh.kelcal3"));
  EXPECT_FALSE(cal.modified);
}

TEST_F(CalibrationFile, save_writes_sorted_escaped_six_decimal_form) {
  sample().save(path("sample.kelcal3"));
  EXPECT_EQ(readFile(path("sample.kelcal3")), readFile(DataDir + "/sample.kelcal3"));
}

TEST_F(CalibrationFile, round_trip_keeps_everything_to_six_decimals) {
  // The calibrator is const, so save must work on a const object.
  const FrameCalibrator original = sample();
  original.save(path("trip.kelcal3"));
  FrameCalibrator loaded;
  loaded.load(path("trip.kelcal3"));
  expectSameCalibration(loaded, original);
  EXPECT_FALSE(loaded.modified);
  // Below half a millionth only zero survives.
  EXPECT_EQ(loaded.columns[7].rows[7].points()[0], (CalibrationPoint{0.0f, 0.0f}));
}

TEST_F(CalibrationFile, minimal_document_loads_defaults) {
  FrameCalibrator cal;
  // After the load this sensor must have no points, showing that load replaces the old state
  // instead of merging into it.
  cal.columns[1].rows[1].addPoint({1, 1}); // replaced by the load
  cal.load(writeDocument(
      R"(<calibration unit="N" enableMode="1"><customSelected/><columns/></calibration>)"));
  FrameCalibrator expected;
  expected.unit = "N";
  // Mode 1 is AllSensors, so sensor (3, 6) is active even though the custom selection is empty.
  expected.enableMode = Mode::AllSensors;
  expectSameCalibration(cal, expected);
  EXPECT_TRUE(cal.sensorActive(3, 6));
  EXPECT_FALSE(cal.modified);
}

TEST_F(CalibrationFile, load_ignores_what_it_does_not_know) {
  FrameCalibrator cal;
  // The input adds a declaration, a comment, unknown attributes and elements, stray text, and
  // second customSelected and columns elements. None of these may change the result.
  cal.load(writeDocument(R"(<?xml version="1.0" ?>
<!-- written by hand -->
<calibration unit="mm" enableMode="abc" author="me">
  <notes>text is ignored</notes>
  <customSelected><selected column="4" row="5" extra="1"/><other/></customSelected>
  <customSelected><selected column="1" row="1"/></customSelected>
  <columns>
    <column sensitivity="20" gain="2">some text<row><point x="1" y="2" z="3"/><dot x="9" y="9"/></row></column>
    <column sensitivity="x"/>
  </columns>
  <columns><column sensitivity="5"/></columns>
</calibration>)"));
  EXPECT_EQ(cal.unit, "mm");
  EXPECT_EQ(cal.enableMode, Mode::DiagonalLine); // not a number reads as 0
  SensorSelection selection;
  selection(4, 5) = true; // only the first customSelected counts
  EXPECT_EQ(cal.customSelected, selection);
  // Column 0 keeps 20 rather than the 5 from the second columns element, so only the first columns
  // element is read.
  EXPECT_EQ(cal.columns[0].sensitivity, 20);
  EXPECT_EQ(cal.columns[0].rows[0].points(), (std::vector<CalibrationPoint>{{1, 2}}));
  EXPECT_EQ(cal.columns[1].sensitivity, 31); // unreadable: the default
  EXPECT_EQ(cal.columns[2].sensitivity, 31); // missing: the default
  EXPECT_FALSE(cal.modified);
}

TEST_F(CalibrationFile, points_out_of_order_load_sorted) {
  FrameCalibrator cal;
  // Inserting (30,3), (10,1), (20,2) and then (10,5) puts (10,5) before the earlier (10,1),
  // because a point with an equal x goes in front.
  cal.load(writeDocument(pointDocument(R"(<point x="30" y="3"/><point x="10" y="1"/>)"
                                       R"(<point x="20" y="2"/><point x="10" y="5"/>)")));
  const std::vector<CalibrationPoint> expected = {{10, 5}, {10, 1}, {20, 2}, {30, 3}};
  EXPECT_EQ(cal.columns[0].rows[0].points(), expected);
}

TEST_F(CalibrationFile, load_errors_name_the_fault) {
  struct Case {
    std::string document;
    std::string message;
  };
  // The cases show the order of checks: root name, then unit, then enableMode, then structure.
  // With column 9 and row 9, the column is reported first. 1e39 fits a double but exceeds the
  // float range, so it already overflows.
  const Case cases[] = {
      {R"(<calib unit="" enableMode="0"/>)", "Invalid file structure (invalid root)."},
      {"<calibration><customSelected/><columns/></calibration>",
       "Element 'calibration' has no attribute 'unit'."},
      {R"(<calibration unit=""><customSelected/><columns/></calibration>)",
       "Element 'calibration' has no attribute 'enableMode'."},
      {R"(<calibration unit="" enableMode="3"><customSelected/><columns/></calibration>)",
       "Invalid mode."},
      {R"(<calibration unit="" enableMode="-1"><customSelected/><columns/></calibration>)",
       "Invalid mode."},
      {R"(<calibration unit="" enableMode="0"><columns/></calibration>)",
       "Invalid file structure (customSelected missing)."},
      {R"(<calibration unit="" enableMode="0"><customSelected/></calibration>)",
       "Invalid file structure (columns missing)."},
      {document(R"(<selected row="0"/>)", ""), "Element 'selected' has no attribute 'column'."},
      {document(R"(<selected column="0"/>)", ""), "Element 'selected' has no attribute 'row'."},
      {document(R"(<selected column="8" row="0"/>)", ""), "Invalid column in custom selection."},
      {document(R"(<selected column="-1" row="0"/>)", ""), "Invalid column in custom selection."},
      {document(R"(<selected column="9" row="9"/>)", ""), "Invalid column in custom selection."},
      {document(R"(<selected column="0" row="8"/>)", ""), "Invalid row in custom selection."},
      {document(R"(<selected column="0" row="-1"/>)", ""), "Invalid row in custom selection."},
      {document("", repeat(R"(<column sensitivity="31"/>)", 9)),
       "Invalid file structure (too many columns)."},
      {document("", R"(<column sensitivity="31">)" + repeat("<row/>", 9) + "</column>"),
       "Invalid file structure (too many rows)."},
      {document("", "<column/>"), "Element 'column' has no attribute 'sensitivity'."},
      {pointDocument(R"(<point y="1"/>)"), "Element 'point' has no attribute 'x'."},
      {pointDocument(R"(<point x="1"/>)"), "Element 'point' has no attribute 'y'."},
      {pointDocument(R"(<point x="1e39" y="0"/>)"), "bad numeric conversion: positive overflow"},
      {pointDocument(R"(<point x="0" y="-1e39"/>)"), "bad numeric conversion: negative overflow"},
      // Beyond the double range is still an overflow, not a silent 0.
      {pointDocument(R"(<point x="1e400" y="0"/>)"), "bad numeric conversion: positive overflow"},
      {pointDocument(R"(<point x="-inf" y="0"/>)"), "bad numeric conversion: negative overflow"},
      // Text that is no number would otherwise enter the curve as 0 or NaN.
      {pointDocument(R"(<point x="nan" y="0"/>)"),
       "Element 'point' has an invalid value for attribute 'x'."},
      {pointDocument(R"(<point x="1" y="abc"/>)"),
       "Element 'point' has an invalid value for attribute 'y'."},
      {pointDocument(R"(<point x="1,5" y="0"/>)"),
       "Element 'point' has an invalid value for attribute 'x'."},
      {pointDocument(R"(<point x="" y="0"/>)"),
       "Element 'point' has an invalid value for attribute 'x'."},
      {"", "No root element."},
      {"<!-- only a comment -->", "No root element."},
  };
  // A new calibrator starts with modified false, so the final check shows that a failed load marks
  // it modified.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    FrameCalibrator cal;
    try {
      cal.load(writeDocument(c.document));
      // Reached only if load returned normally.
      ADD_FAILURE() << "loaded without error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_TRUE(cal.modified);
  }
}

TEST_F(CalibrationFile, truncated_document_fails_instead_of_loading_a_part) {
  const std::string full = readFile(DataDir + "/sample.kelcal3");
  FrameCalibrator cal;
  try {
    // The cut falls inside the open point list, so the parser must fail rather than keep the
    // sensors it has already read.
    cal.load(writeDocument(full.substr(0, full.find("<point x=\"12.5"))));
    ADD_FAILURE() << "loaded without error";
  } catch (const xml_error& e) {
    // rfind with position 0 checks only the prefix, because the line and column depend on the
    // reference file.
    EXPECT_EQ(std::string(e.what()).rfind("Invalid XML at line ", 0), 0u) << e.what();
  }
  EXPECT_TRUE(cal.modified);
}

TEST_F(CalibrationFile, unreadable_or_unwritable_file_reports_its_path) {
  FrameCalibrator cal;
  // The folder does not exist, so both load and save fail to open the path.
  const std::string missing = path("missing/none.kelcal3");
  try {
    cal.load(missing);
    ADD_FAILURE() << "loaded a missing file";
  } catch (const xml_error& e) {
    EXPECT_EQ(e.what(), "Can't open file : " + missing);
  }

  cal.modified = true;
  try {
    cal.save(missing);
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const xml_error& e) {
    EXPECT_EQ(e.what(), "Can't open file : " + missing);
  }
  EXPECT_TRUE(cal.modified);

  // A full disk must not pass as saved.
  if (fs::exists("/dev/full")) {
    try {
      cal.save("/dev/full");
      ADD_FAILURE() << "saved to a full device";
    } catch (const xml_error& e) {
      EXPECT_STREQ(e.what(), "Can't write file : /dev/full (No space left on device)");
    }
    EXPECT_TRUE(cal.modified);
  }
}

// The second load is compared with the first, which shows that save escapes whatever text the
// first load produced. For example, &amp;#x41; reads as the literal text &#x41;, and its ampersand
// must be escaped again.
TEST_F(CalibrationFile, every_unit_that_loads_saves_and_loads_back_the_same) {
  const struct {
    const char* attribute;
    const char* unit;
  } cases[] = {
      {"&#233;x", "\xC3\xA9x"},   // a character reference, and no declaration
      {"\xC2\xB5m", "\xC2\xB5m"}, // UTF-8 as it is
      {"&amp;#x41;", "&#x41;"},   // text that looks like a reference
      {"a&#9;b&#10;c", "a\tb\nc"}, {"&quot;&apos;&lt;&gt;", "\"'<>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    FrameCalibrator first;
    first.load(writeDocument(unitDocument(c.attribute)));
    EXPECT_EQ(first.unit, c.unit);
    first.save(path("again.kelcal3"));
    FrameCalibrator second;
    second.load(path("again.kelcal3"));
    expectSameCalibration(second, first);
  }
}

TEST_F(CalibrationFile, a_file_that_is_not_utf8_is_refused) {
  FrameCalibrator cal;
  try {
    // The byte after the opening quote is not valid UTF-8. `<calibration unit="` has 19
    // characters, so the fault is at column 20.
    cal.load(writeDocument(unitDocument("\xB5m")));
    ADD_FAILURE() << "loaded";
  } catch (const xml_error& e) {
    EXPECT_STREQ(e.what(), "Invalid XML at line 1, column 20: the text is not UTF-8.");
  }
  EXPECT_TRUE(cal.modified);
}

TEST_F(CalibrationFile, a_failed_save_leaves_the_old_file_as_it_was) {
  const std::string file = path("kept.kelcal3");
  sample().save(file);
  // 0640 is set so the last check can show that a successful save keeps these permissions.
  chmod(file.c_str(), 0640);
  const std::string before = readFile(file);

  // The file may grow to 64 bytes only: the write fails halfway.
  rlimit original{};
  getrlimit(RLIMIT_FSIZE, &original);
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which kills the process by default. Ignoring the
  // signal makes the write fail with EFBIG instead, which appears as "File too large".
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = original;
  small.rlim_cur = 64;
  // 64 bytes is less than the sample document, so the save fails partway through.
  setrlimit(RLIMIT_FSIZE, &small);
  FrameCalibrator cal;
  cal.modified = true;
  std::string message;
  try {
    cal.save(file);
  } catch (const xml_error& e) {
    message = e.what();
  }
  // The limits are restored before any assertion, so nothing else the process writes is cut off.
  setrlimit(RLIMIT_FSIZE, &original);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(message, "Can't write file : " + file + " (File too large)");
  EXPECT_TRUE(cal.modified);
  // The old content must survive, and the directory must hold only this one file: no partly
  // written copy may remain.
  EXPECT_EQ(readFile(file), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
      << "a temporary file was left behind";

  // A save that works keeps the permissions and replaces the whole file.
  cal.save(file);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(readFile(file), readFile(DataDir + "/fresh.kelcal3"));
}

TEST_F(CalibrationFile, saving_through_a_link_replaces_the_file_it_points_to) {
  const std::string file = path("real.kelcal3");
  const std::string link = path("link.kelcal3");
  FrameCalibrator().save(file);
  fs::create_symlink(file, link);
  sample().save(link);
  // The link must still be a link, and its target must hold the new content.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(file), readFile(DataDir + "/sample.kelcal3"));
}

TEST_F(CalibrationFile, save_refuses_points_it_could_not_load_again) {
  for (float bad :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    FrameCalibrator cal;
    // Column 1 row 2 appears in the message as B3: the column is a letter and the row is counted
    // from one.
    cal.columns[1].rows[2].addPoint({1, bad});
    cal.modified = true;
    try {
      cal.save(path("bad.kelcal3"));
      ADD_FAILURE() << "saved " << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Sensor B3 has a calibration point that is not a finite number.");
    }
    EXPECT_TRUE(cal.modified);
    // The check runs before anything is created, so no file appears at all.
    EXPECT_FALSE(fs::exists(path("bad.kelcal3")));
  }
}

namespace {

// A decimal comma and grouping, as a German user locale has.
class CommaNumpunct : public std::numpunct<char> {
protected:
  // Under this facet, a stream that uses the global locale would print 1234567.0 in fixed form
  // with six decimals as 1.234.567,000000.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

} // namespace

// The applications run under the user's locale (Qt calls setlocale(LC_ALL, "")).
TEST_F(CalibrationFile, file_uses_a_dot_under_a_german_locale) {
  // setlocale changes the C functions such as printf and strtod. The unnamed C++ locale set below
  // does not reset the C locale, so both stay in force.
  const bool germanC = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
  // The destructor also runs when an ASSERT returns early, so later tests see the classic locales.
  struct Restore {
    ~Restore() {
      std::locale::global(std::locale::classic());
      std::setlocale(LC_ALL, "C");
    }
  } restore;
  if (germanC) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    // Fails if setlocale succeeded but printf still prints a dot.
    ASSERT_STREQ(text, "1,5"); // the locale is really in force
  } else {
    std::cout << "de_DE.UTF-8 is not installed: only the C++ locale has a decimal comma\n";
  }

  // Both save and load must ignore either locale, so the bytes and the values match the dot form.
  sample().save(path("de.kelcal3"));
  EXPECT_EQ(readFile(path("de.kelcal3")), readFile(DataDir + "/sample.kelcal3"));

  FrameCalibrator loaded;
  loaded.load(DataDir + "/sample.kelcal3");
  expectSameCalibration(loaded, sample());
}
