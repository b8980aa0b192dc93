// The reader's text rules: lines and their numbers, comments, tokens, argument conversions,
// and reading a script file from disk.
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "script/ScriptReader.h"

namespace {

// Every command line of text, as "number|line|command|arg1|...|arg5".
std::vector<std::string> Commands(std::string_view text) {
  // One ScriptCommand serves all lines of the text, so an argument left over from a longer line
  // would show up in a later row. Each row prints all the arguments, empty ones too, which makes
  // such a leftover visible.
  std::vector<std::string> out;
  ScriptLineScanner lines(text);
  std::string_view raw;
  ScriptCommand c;
  while (lines.Next(raw)) {
    // A rejected line gives no row, but the scanner has already counted it: a blank line and two
    // comment lines before "wait 3" make its row start with 4.
    if (!SplitScriptLine(raw, c)) continue;
    std::string row = std::to_string(lines.LineNumber()) + "|" + c.line.str() + "|" + c.command.str();
    for (const CString& a : c.args) row += "|" + a.str();
    out.push_back(row);
  }
  return out;
}

using Rows = std::vector<std::string>;

}  // namespace

TEST(ScriptReader, LinesNumbersCommentsAndTokens) {
  struct Case {
    const char* name;
    // Held as std::string because one case has a zero byte inside. It passes its length, 22,
    // explicitly; a plain literal would end at "wa" and never test the rest.
    std::string text;
    Rows expected;
  } cases[] = {
      {"empty text", "", {}},
      {"no final line feed", "wait 5", {"1|wait 5|wait|5||||"}},
      {"bare LF: empty lines are not counted", "\n\nwait 1\n\n\nwait 2\n",
       {"1|wait 1|wait|1||||", "2|wait 2|wait|2||||"}},
      {"CR LF: a blank line holds a CR and is counted", "wait 1\r\n\r\n\r\nwait 2\r\n",
       {"1|wait 1|wait|1||||", "4|wait 2|wait|2||||"}},
      {"blank and comment lines are counted", "  \t \n# note\n   # indented note\nwait 3\n",
       {"4|wait 3|wait|3||||"}},
      {"a # after a command is an argument", "wait 500 # half a second\nplayscene a #\n",
       {"1|wait 500 # half a second|wait|500|#|half|a|second",
        "2|playscene a #|playscene|a|#|||"}},
      {"command lower-cased, arguments keep their case", "  WaIt\t\tIntro  File.X \r\n",
       {"1|WaIt\t\tIntro  File.X|wait|Intro|File.X|||"}},
      {"only A to Z are lower-cased", "\xC4WAIT 1\n", {"1|\xC4WAIT 1|\xC4wait|1||||"}},
      {"tokens are trimmed of the other C white space", "wait\v 7\f\n",
       {"1|wait\v 7\f|wait|7||||"}},
      {"a CR inside a line ends no line", "wait\r500\n", {"1|wait\r500|wait\r500|||||"}},
      {"arguments after the fifth are dropped", "a 1 2 3 4 5 6 7\n", {"1|a 1 2 3 4 5 6 7|a|1|2|3|4|5"}},
      {"missing arguments are empty after a longer line", "a 1 2 3 4 5\nb 9\n",
       {"1|a 1 2 3 4 5|a|1|2|3|4|5", "2|b 9|b|9||||"}},
      {"a zero byte ends the script", std::string("wait 1\nwa\0it 2\nwait 3\n", 22), {"1|wait 1|wait|1||||", "2|wa|wa|||||"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Commands(c.text), c.expected) << c.name;
}

TEST(ScriptReader, ArgumentConversions) {
  // Arguments are addressed from 1: here 42 is argument 1 and x is argument 5, while 0 and 6 lie
  // outside and read as empty.
  ScriptCommand c;
  ASSERT_TRUE(SplitScriptLine("cmd 42 -7.5e1 Intro 4294967297 x", c));
  EXPECT_EQ(c.Integer(1), 42);
  EXPECT_EQ(c.Number(2), -75.0f);
  EXPECT_EQ(c.Integer(2), -7);      // integer stops at the '.'
  EXPECT_EQ(c.Integer(4), 1);       // modulo 2^32
  EXPECT_EQ(c.Integer(5), 0);       // no digits
  EXPECT_EQ(c.Number(5), 0.0f);
  // Slot lower-cases the argument and Name leaves it alone, so the same text gives two different
  // strings.
  EXPECT_EQ(c.Slot(3), "intro");
  EXPECT_EQ(c.Name(3), "Intro");
  EXPECT_TRUE(c.Empty(6));
  EXPECT_EQ(c.Number(0), 0.0f);     // out of range reads as empty
  // time = float(integer) + base: the fraction of the text is dropped, the base is not.
  ASSERT_TRUE(SplitScriptLine("wait 500.9", c));
  EXPECT_EQ(c.Time(1, 1000.25f), 1500.25f);
  // The missing second argument counts as 0, which leaves just the base.
  EXPECT_EQ(c.Time(2, 1000.0f), 1000.0f);
  // Forms the C library's atof would read but a script number is not.
  for (const char* text : {"0x10", "inf", "nan", "1,5"}) {
    ASSERT_TRUE(SplitScriptLine(std::string("n ") + text, c));
    EXPECT_TRUE(std::isfinite(c.Number(1))) << text;
    // The bound catches what isfinite lets through: "0x10" read as hexadecimal would be 16, and
    // "1,5" read with a decimal comma would be 1.5.
    EXPECT_LE(c.Number(1), 1.0f) << text;
  }
}

// The limit applies to the text that is kept, not to the result: 401 bytes become 400 plus three
// dots, 403 in all.
TEST(ScriptReader, MessageTextsAreShortenedAfter400Bytes) {
  EXPECT_EQ(ShortenForMessage(std::string(400, 'a')), std::string(400, 'a'));
  EXPECT_EQ(ShortenForMessage(std::string(401, 'a')), std::string(400, 'a') + "...");
}

// Gives each test a fresh directory of its own, so that missing names are really missing and odd
// entries such as a FIFO can be made there.
class ScriptFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array, and the path
    // is copied only after the call.
    char tmpl[] = "/tmp/script_reader_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  // A failed ASSERT returns from this helper only; the test that called it runs on, with the
  // failure recorded.
  void Write(const char* name, const std::string& bytes) const {
    FILE* f = fopen(Path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
  }
  std::string dir_;
};

TEST_F(ScriptFile, ReadsRegularFilesWholeAndNothingElse) {
  ScriptText text;
  // The length 13 is 6 for the command, 2 for CR LF, 1 for the zero byte and 4 for the tail.
  // Reading must keep them all, since it is the line scanner that ends a script at a zero byte.
  const std::string bytes("wait 1\r\n\0tail", 13);
  Write("a.qsx", bytes);
  EXPECT_TRUE(ReadScriptText(Path("a.qsx").c_str(), text));
  EXPECT_EQ(text.view(), bytes);

  // An empty file counts as read. The text is empty for an absent file too, so only the return
  // value tells them apart.
  Write("empty.qsx", "");
  EXPECT_TRUE(ReadScriptText(Path("empty.qsx").c_str(), text));
  EXPECT_EQ(text.view(), "");

  ASSERT_EQ(mkdir(Path("dir.qsx").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("fifo.qsx").c_str(), 0644), 0);
  // A FIFO with no writer would block an ordinary open; it must count as absent at once.
  for (const std::string& absent : {Path("missing.qsx"), Path("dir.qsx"), Path("fifo.qsx"),
                                    std::string("/dev/zero"), std::string("")}) {
    // Fills the text again before each attempt; otherwise the check for an empty view could not
    // show that a failed read clears the old contents.
    ReadScriptText(Path("a.qsx").c_str(), text);
    EXPECT_FALSE(ReadScriptText(absent.c_str(), text)) << absent;
    EXPECT_EQ(text.view(), "") << absent;
  }
}

TEST(ScriptReader, ArbitraryBytesKeepTheLineAndTokenRules) {
  // Random texts over an alphabet rich in the bytes the rules turn on.
  const char alphabet[] = {'\n', '\r', '\t', ' ', '\0', '#', '\v', 'A', 'z', '5', '\xff', '.'};
  // The fixed seed gives the same texts on each run, so a failure can be repeated. The unsigned
  // arithmetic wraps modulo 2^32.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 2000; ++round) {
    std::string text(next() % 64, ' ');
    // Takes the upper half because the low bits of such a generator repeat after a few steps.
    for (char& c : text) c = alphabet[(next() >> 16) % sizeof alphabet];
    ScriptLineScanner lines(text);
    std::string_view raw;
    ScriptCommand c;
    int expectedNumber = 0;
    while (lines.Next(raw)) {
      // Counts each line the scanner returns, including those the splitter then rejects, so the
      // numbers must rise without gaps.
      ASSERT_EQ(lines.LineNumber(), ++expectedNumber);
      ASSERT_FALSE(raw.empty());
      // The set needs its explicit length of 2, or it would end before the zero byte.
      ASSERT_EQ(raw.find_first_of(std::string_view("\n\0", 2)), std::string_view::npos);
      if (!SplitScriptLine(raw, c)) continue;
      ASSERT_FALSE(c.line.IsEmpty());
      ASSERT_NE(c.line[0], '#');
      // Only space and tab separate tokens, so a CR or vertical tab may remain inside one and is
      // not checked for.
      ASSERT_EQ(c.command.view().find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ \t"), std::string_view::npos);
      for (const CString& a : c.args) ASSERT_EQ(a.view().find_first_of(" \t"), std::string_view::npos);
    }
  }
}
