/*
 * Checks two JSON readers and a writer. LJSONDocument is strict: it builds a tree from a whole
 * text, or returns 2, reports a position through SetError and leaves the tree empty. LJSONreader
 * is lenient: it keeps what it understood before the text went wrong, and its look-ups take a path
 * and a default. The writer's output is fed to both readers to show that they agree on escaping.
 * One test changes the process's number locale and has to put it back for the others.
 */
#include "net/json.h"

#include <gtest/gtest.h>

#include "tests/common/test_env.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace net_json_test {

namespace {

// Keeps the last error text, so a test can compare the message and position as well as the result.
class ErrorRecorder : public LProcessInterfaceVoid {
 public:
  std::string error;
  void SetError(const char* text) override { error = text; }
};

struct ReadCase {
  const char* text;
  const char* error;  // null: parses
};

TEST(JSONTree, ReadsOrFailsWithPosition) {
  const ReadCase cases[] = {
      {"{\"a\":1,\"b\":[true,false,null],\"c\":\"x\"}", nullptr},
      {"  [1, 2.5e3 , \"s\" ]  ", nullptr},
      {"{ \"a\" : 1 , \"b\" : \"t\" }", nullptr},
      {"[1,2]\n[3]", "Error near(2:3): Must be exactly one root value."},
      {"{\"a\":\"open}", "Error near(1:5): String isn't delimited by double quote."},
      {"{\"a\":12x}", "Error near(1:5): Failed to parse value."},
      {"{\"a\":\"\\u12G4\"}", "Error near(1:6): Character isn't in range [0; F]"},
      {"", "Error near(1:0): Must be exactly one root value."},
      {"{\"a\":1}\r\n{\"b\":2}", "Error near(2:7): Must be exactly one root value."},
  };
  for (const ReadCase& c : cases) {
    ErrorRecorder pi;
    LJSONDocument doc;
    LProcessResult r = doc.Read(pi, c.text);
    if (!c.error) {
      EXPECT_EQ(r, 0) << c.text << pi.error;
    } else {
      EXPECT_EQ(r, 2) << c.text;
      EXPECT_EQ(pi.error, c.error) << c.text;
    }
  }
}

// A reply cut short is an error, never the part that arrived.
TEST(JSONTree, TruncatedTextFails) {
  // Where a bracket, comma, colon or value is still due, the position is the end of the text: [1,2
  // has four characters, so 1:4, and a final line feed moves it to 2:0. A string or word cut in
  // the middle is reported at its start instead.
  const ReadCase cases[] = {
      {"{", "Error near(1:1): Unexpected end of text."},
      {"[1,2", "Error near(1:4): Unexpected end of text."},
      {"[1,2,", "Error near(1:5): Unexpected end of text."},
      {"{\"a\":1", "Error near(1:6): Unexpected end of text."},
      {"{\"a\":1,", "Error near(1:7): Unexpected end of text."},
      {"{\"a\":", "Error near(1:5): Unexpected end of text."},
      {"{\"a\"", "Error near(1:4): Unexpected end of text."},
      {"{\"a\":\"x\"", "Error near(1:8): Unexpected end of text."},
      {"{\"a\":{\"b\":[1]}", "Error near(1:14): Unexpected end of text."},
      {"{\"a\":[1,2]\n", "Error near(2:0): Unexpected end of text."},
      {"{\"a\":\"x", "Error near(1:5): String isn't delimited by double quote."},
      {"{\"a\":tr", "Error near(1:5): Failed to parse value."},
  };
  for (const ReadCase& c : cases) {
    ErrorRecorder pi;
    LJSONDocument doc;
    EXPECT_EQ(doc.Read(pi, c.text), 2) << c.text;
    EXPECT_EQ(pi.error, c.error) << c.text;
    // A failed read must leave nothing behind, so a caller that overlooks the result can't take
    // half a reply for a whole one.
    EXPECT_EQ(doc.nType, kJSONNone) << c.text;
    EXPECT_EQ(doc.children.pFirst, nullptr) << c.text;
  }
  // Whole documents, and blanks after them, still parse.
  for (const char* text : {"{\"a\":1}", "[1,2]", "{\"a\":{\"b\":[1]}}\n", "1 "}) {
    ErrorRecorder pi;
    LJSONDocument doc;
    EXPECT_EQ(doc.Read(pi, text), 0) << text << pi.error;
  }
}

// Of two members with the same name the later one wins, and the earlier one is gone from the list
// as well, not merely hidden. A missing string reads as empty, a missing bool as the given
// default, and an index past the end as null.
TEST(JSONTree, ValuesAndLookUps) {
  LProcessInterfaceVoid pi;
  LJSONDocument doc;
  ASSERT_EQ(doc.Read(pi, "{\"a\":1,\"a\":2,\"s\":\"x\\\\\",\"t\":\"\\u00e9\",\"ok\":true,\"n\":null,"
                         "\"arr\":[\"q\",{\"k\":-0.5}]}"),
            0);
  EXPECT_EQ(doc.nType, kJSONObject);
  const LJSONValue* a = doc.GetChild("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->nType, kJSONNumber);
  EXPECT_EQ(a->dNumber, 2);
  int count = 0;
  // Walks the list itself, because GetChild would show one "a" even if both were kept.
  for (const LJSONValue* c = doc.children.pFirst; c; c = c->pNext) count += c->strName.CompareTo("a") == 0;
  EXPECT_EQ(count, 1);
  char out[260];
  doc.GetString("s", out);
  EXPECT_STREQ(out, "x\\");
  doc.GetString("t", out);
  EXPECT_STREQ(out, "\xC3\xA9");
  doc.GetString("missing", out);
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(doc.GetBool("ok", false));
  EXPECT_TRUE(doc.GetBool("missing", true));
  EXPECT_EQ(doc.GetChild("n")->nType, kJSONNull);
  const LJSONValue* arr = doc.GetChild("arr");
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(arr->nType, kJSONArray);
  ASSERT_NE(arr->GetChild(0), nullptr);
  EXPECT_STREQ(arr->GetChild(0)->strString.GetText(), "q");
  ASSERT_NE(arr->GetChild(1), nullptr);
  EXPECT_EQ(arr->GetChild(1)->GetChild("k")->dNumber, -0.5);
  EXPECT_EQ(arr->GetChild(2), nullptr);
}

TEST(JSONTree, SurrogatesMakeOneCharacterAndLoneOnesReplacementCharacter) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"[\"\\uD83D\\uDE00\"]", "\xF0\x9F\x98\x80"},
      {"[\"\\ud83d\\ude00x\"]", "\xF0\x9F\x98\x80x"},
      {"[\"\\uD83Dx\"]", "\xEF\xBF\xBDx"},
      {"[\"\\uDE00\"]", "\xEF\xBF\xBD"},
      {"[\"\\uD83D\\u0041\"]", "\xEF\xBF\xBD" "A"},
      {"[\"a\\qb\"]", "ab"},
  };
  for (const auto& c : cases) {
    LProcessInterfaceVoid pi;
    LJSONDocument doc;
    ASSERT_EQ(doc.Read(pi, c.text), 0) << c.text;
    ASSERT_NE(doc.GetChild(0), nullptr);
    EXPECT_STREQ(doc.GetChild(0)->strString.GetText(), c.want) << c.text;
  }
}

// A reader that calls itself for each level could run out of stack on such input, so depth is
// limited. Exactly kJSONMaxNesting levels must still parse, and the same document object must be
// usable again after a failed read.
TEST(JSONTree, DeepNestingFailsCleanly) {
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  ErrorRecorder pi;
  LJSONDocument doc;
  EXPECT_EQ(doc.Read(pi, deep.c_str()), 2);
  EXPECT_NE(pi.error.find("Nesting is too deep."), std::string::npos) << pi.error;

  std::string ok = std::string(kJSONMaxNesting, '[') + std::string(kJSONMaxNesting, ']');
  EXPECT_EQ(doc.Read(pi, ok.c_str()), 0);

  LStringLongTemplate<char> objects;
  std::string s;
  // The objects are never closed, so this text is both too deep and cut short.
  for (int i = 0; i < 100000; ++i) s += "{\"a\":";
  objects = s.c_str();
  LJSONreader simple(objects);  // stops without exhausting the stack
  char out[260];
  simple.GetString("a", "none", out);
  EXPECT_STREQ(out, "");  // the pair exists; its object was cut
  simple.GetString("b", "none", out);
  EXPECT_STREQ(out, "none");
}

// 300 characters are more than the 260-byte buffers used elsewhere in these tests hold, so a fixed
// buffer for names or values inside the reader would show up here.
TEST(JSONTree, LongNamesAndValues) {
  std::string name(300, 'n'), value(300, 'v');
  std::string text = "{\"" + name + "\":\"" + value + "\"}";
  LProcessInterfaceVoid pi;
  LJSONDocument doc;
  ASSERT_EQ(doc.Read(pi, text.c_str()), 0);
  LStringLongTemplate<char> out;
  doc.GetString(name.c_str(), out);
  EXPECT_EQ(std::string(out.GetText()), value);
}

// Makes de_DE.UTF-8 available for this process only; false when it cannot be had.
bool UseDecimalCommaLocale() {
  // Uses an installed locale if there is one. Otherwise localedef builds it in the test's home
  // folder, and LOCPATH makes setlocale look there.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  std::string folder = tavio_test::HomeFolder() + "/locales";
  std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (system(("mkdir -p '" + folder + "'").c_str()) != 0) return false;
  // Fails here just when the command couldn't be started. Its exit status is not checked, because
  // the setlocale at the end decides whether the locale is usable.
  if (system(command.c_str()) == -1) return false;
  setenv("LOCPATH", folder.c_str(), 1);
  return setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

// Under a decimal comma, strtod would stop at the point and read 1.25 as 1. The reader must give
// the same numbers in any locale.
TEST(JSONTree, NumbersIgnoreADecimalCommaLocale) {
  // A destructor does the clean-up because GTEST_SKIP and a failed ASSERT return from the test
  // early; later tests would otherwise run with the comma.
  struct Restore {
    ~Restore() {
      setlocale(LC_NUMERIC, "C");
      unsetenv("LOCPATH");
    }
  } restore;
  if (!UseDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be had here";
  char text[16];
  // Proves that the comma is really in force; without it the checks below would pass for nothing.
  snprintf(text, sizeof text, "%.2f", 1.25);
  ASSERT_STREQ(text, "1,25");
  ErrorRecorder pi;
  LJSONDocument doc;
  ASSERT_EQ(doc.Read(pi, "{\"x\":1.25,\"y\":-2e-1}"), 0) << pi.error;
  EXPECT_EQ(doc.GetChild("x")->dNumber, 1.25);
  EXPECT_EQ(doc.GetChild("y")->dNumber, -0.2);
}

// A slash steps into an object and [n] picks from an array. The index counts the array's objects
// alone: items starts with the string "s", yet items[0] is the object with id "first". An array
// asked for as a string gives its text without the outer brackets. Text before the first brace is
// skipped, and a path that doesn't fit gives the default.
TEST(JSONSimple, PathLookUps) {
  LStringLongTemplate<char> text;
  text = "junk {\"items\":[\"s\",{\"id\":\"first\"},{\"id\":\"second\",\"deep\":{\"k\":7}}],"
         "\"n\":12345,\"esc\":\"a\\\"b\\u00e9\",\"grid\":[[1,2],[3]], \"obj\":{\"x\":\"y\"}}";
  LJSONreader r(text);
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"items[1]/id", "second"}, {"items[0]/id", "first"}, {"items[1]/deep/k", "7"}, {"n", "12345"},
      {"esc", "a\"b\xC3\xA9"},   {"grid", "[1,2],[3]"},    {"obj/x", "y"},          {"items[2]/id", "dflt"},
      {"nope", "dflt"},          {"obj/nope", "dflt"},     {"n[0]/x", "dflt"},
  };
  for (const auto& c : cases) {
    char out[260];
    r.GetString(c.path, "dflt", out);
    EXPECT_STREQ(out, c.want) << c.path;
  }
  ASSERT_NE(r.block.pairs.pFirst, nullptr);
  // Strings in an array are kept in a list apart from its objects, which is why they don't shift
  // the index.
  const LJSONreader::JSONArray* items = r.block.pairs.pFirst->pArray;
  ASSERT_NE(items, nullptr);
  ASSERT_NE(items->strings.pFirst, nullptr);
  EXPECT_STREQ(items->strings.pFirst->strName.GetText(), "s");
}

// The growing string gets all 300 characters. The 260-byte buffer gets the first 259 and a NUL.
TEST(JSONSimple, LongValuesKeptWholeAndCutWholeCharacters) {
  std::string value(300, 'v');
  LStringLongTemplate<char> text(("{\"token\":\"" + value + "\"}").c_str());
  LJSONreader r(text);
  LStringLongTemplate<char> longOut;
  r.GetString("token", "", longOut);
  EXPECT_EQ(std::string(longOut.GetText()), value);
  char out[260];
  r.GetString("token", "", out);
  EXPECT_EQ(std::string(out), value.substr(0, 259));
}

// Reading stops at the "?". The pair before it stays available, while "b" after it was never read
// and gives the default.
TEST(JSONSimple, StopsWhereTextStopsMakingSense) {
  LStringLongTemplate<char> text("{\"a\":\"1\", ?, \"b\":\"2\"}");
  LJSONreader r(text);
  char out[260];
  r.GetString("a", "d", out);
  EXPECT_STREQ(out, "1");
  r.GetString("b", "d", out);
  EXPECT_STREQ(out, "d");
}

// The writer replaces the text already in the string and puts the commas in itself. Array elements
// have no name, so null is passed for it.
TEST(JSONWriter, CompactOutput) {
  LStringLongTemplate<char> out("old");
  {
    LJSONWriter w(out);
    w.BeginObject();
    w.AddString("a", "x");
    w.BeginArray("b");
    w.AddString(nullptr, "1");
    w.AddString(nullptr, "2");
    w.EndArray();
    w.EndObject();
  }
  EXPECT_STREQ(out.GetText(), "{\"a\":\"x\",\"b\":[\"1\",\"2\"]}");
}

// Each value goes through as an object member and as an array element, under a name that itself
// needs escaping. Quotes, backslashes, control characters, UTF-8 of two to four bytes and the
// empty string must come back unchanged.
TEST(JSONWriter, RoundTripsThroughBothReaders) {
  const char* values[] = {"plain", "quote \" back \\ slash /", "ctl \x01\x1f\b\t\n\f\r end",
                          "utf8 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", ""};
  for (const char* v : values) {
    LStringLongTemplate<char> out;
    {
      LJSONWriter w(out);
      w.BeginObject();
      w.AddString("na\"me", v);
      w.BeginArray("list");
      w.AddString(nullptr, v);
      w.EndArray();
      w.EndObject();
    }
    LProcessInterfaceVoid pi;
    LJSONDocument doc;
    ASSERT_EQ(doc.Read(pi, out.GetText()), 0) << out.GetText();
    LStringLongTemplate<char> got;
    doc.GetString("na\"me", got);
    EXPECT_STREQ(got.GetText(), v);
    ASSERT_NE(doc.GetChild("list"), nullptr);
    EXPECT_STREQ(doc.GetChild("list")->GetChild(0)->strString.GetText(), v);

    LJSONreader simple(out);
    // The default differs from all the values, so an empty value that was found isn't mistaken for
    // a missing one.
    simple.GetString("na\"me", "missing", got);
    EXPECT_STREQ(got.GetText(), v);
  }
}

}  // namespace

}  // namespace net_json_test
