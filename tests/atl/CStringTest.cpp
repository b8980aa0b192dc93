/*
 * Checks CString cutting, searching, trimming, tokenizing and formatting on short literals.
 * Tokenize carries its progress in the caller's position variable, so those calls must stay in
 * order.
 */
#include <gtest/gtest.h>

#include <atlstr.h>

TEST(CString, SubstringsClampTheirBounds) {
  CString s("abcdef");
  EXPECT_EQ(s.Left(3), "abc");
  EXPECT_EQ(s.Left(99), "abcdef");
  EXPECT_EQ(s.Right(2), "ef");
  EXPECT_EQ(s.Mid(4), "ef");
  EXPECT_EQ(s.Mid(2, 2), "cd");
  EXPECT_EQ(s.Mid(9, 2), "");
  // A negative start is moved to 0 while the count stays 2, hence "ab".
  EXPECT_EQ(s.Mid(-3, 2), "ab");
  EXPECT_EQ(s.Find('d'), 3);
  EXPECT_EQ(s.Find("cd", 3), -1);
  EXPECT_EQ(s.ReverseFind('a'), 0);
  EXPECT_EQ(s.GetAt(10), '\0');
}

TEST(CString, TrimCaseAndTokenize) {
  CString s(" \t Hello World\r\n");
  s.Trim();
  EXPECT_EQ(s, "Hello World");
  EXPECT_EQ(CString(s).MakeLower(), "hello world");
  EXPECT_EQ(CString("x--y").Trim("-x"), "y");

  CString line("  loadimage \t pic.png   a ");
  int pos = 0;
  EXPECT_EQ(line.Tokenize(" \t", pos), "loadimage");
  EXPECT_EQ(line.Tokenize(" \t", pos), "pic.png");
  EXPECT_EQ(line.Tokenize(" \t", pos), "a");
  EXPECT_EQ(line.Tokenize(" \t", pos), "");
  EXPECT_EQ(pos, -1);
}

TEST(CString, FormatHasNoLengthLimit) {
  std::string big(5000, 'x');
  CString s;
  s.Format("[%s] %d", big.c_str(), 7);
  // The four extra characters are the two brackets, the space and the 7.
  EXPECT_EQ(s.GetLength(), 5000 + 4);
  s.AppendFormat("%s", "!");
  EXPECT_EQ(s.Right(3), " 7!");
  EXPECT_EQ(CString("ABC").CompareNoCase("abc"), 0);
}
