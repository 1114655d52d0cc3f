// The text viewer's font as stored in the settings store: written in one
// fixed shape and read step by step, a bad step ending the reading and
// keeping what the steps before it set.
#include "viewers/UFontText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TFontText Font(int charset, const char* name, int size, bool bold, bool italic, bool underline, bool strikeout,
               std::int32_t color) {
  TFontText font;
  font.Charset = charset;
  font.Name = QString::fromLatin1(name);
  font.Size = size;
  font.Bold = bold;
  font.Italic = italic;
  font.Underline = underline;
  font.Strikeout = strikeout;
  font.Color = color;
  return font;
}

constexpr std::int32_t clWindowText = std::int32_t(0xFF000008u);
constexpr std::int32_t clRed = 0x0000FF;

struct TReadCase {
  const char* Text;
  TFontText Expected;  // read over the default font
};

TEST(FontText, ReadsStepByStepAndStopsWhereAStepFails) {
  const TFontText d;  // Tahoma 8, charset 1, no styles, clWindowText
  const std::vector<TReadCase> cases = {
      {"0, \"Tahoma\", 8, [Bold|Italic], [clWindowText]", Font(0, "Tahoma", 8, true, true, false, false, clWindowText)},
      {"204, \"Courier New\", 12, [Underline|Strikeout], [clRed]",
       Font(204, "Courier New", 12, false, false, true, true, clRed)},
      {"0, \"Arial\", 10, [], [$00123456]", Font(0, "Arial", 10, false, false, false, false, 0x123456)},
      {"0, \"Arial\", 10, [Italic|Bold], [255]", Font(0, "Arial", 10, true, true, false, false, 255)},
      // Nothing to read, or the charset is no number: nothing changes.
      {"", d},
      {"0", d},
      {"x, \"Arial\", 10, [Bold], [clRed]", d},
      // The size is no number: charset and name stay read.
      {"0, \"Arial\", ten, [Bold], [clRed]", Font(0, "Arial", 8, false, false, false, false, clWindowText)},
      // An unknown colour: the styles, applied after the colour, are not.
      {"0, \"Arial\", 10, [Bold], [clNoSuchColour]", Font(0, "Arial", 10, false, false, false, false, clWindowText)},
      // The form without a colour reads its styles as the colour and stops.
      {"0, \"Arial\", 10, [Bold|Italic]", Font(0, "Arial", 10, false, false, false, false, clWindowText)},
      // No comma after the charset: the name reads as nothing, the size fails.
      {"5, Arial", Font(5, "", 8, false, false, false, false, clWindowText)},
      // Leading blanks before a number are read; trailing ones are not.
      {"0, \"Arial\", 9 , [Bold], [clRed]", Font(0, "Arial", 8, false, false, false, false, clWindowText)},
  };
  for (const TReadCase& c : cases) {
    TFontText font;
    FontTextFromString(QString::fromLatin1(c.Text), font);
    EXPECT_EQ(font.Charset, c.Expected.Charset) << c.Text;
    EXPECT_EQ(font.Name, c.Expected.Name) << c.Text;
    EXPECT_EQ(font.Size, c.Expected.Size) << c.Text;
    EXPECT_EQ(font.Bold, c.Expected.Bold) << c.Text;
    EXPECT_EQ(font.Italic, c.Expected.Italic) << c.Text;
    EXPECT_EQ(font.Underline, c.Expected.Underline) << c.Text;
    EXPECT_EQ(font.Strikeout, c.Expected.Strikeout) << c.Text;
    EXPECT_EQ(font.Color, c.Expected.Color) << c.Text;
  }
}

TEST(FontText, ReadingClearsStylesTheTextDoesNotName) {
  TFontText font = Font(0, "Arial", 10, true, true, true, true, clRed);
  FontTextFromString(QStringLiteral("0, \"Arial\", 10, [Italic], [clRed]"), font);
  EXPECT_FALSE(font.Bold);
  EXPECT_TRUE(font.Italic);
  EXPECT_FALSE(font.Underline);
  EXPECT_FALSE(font.Strikeout);
}

TEST(FontText, WritesTheStoredShapeAndReadsItBack) {
  struct TWriteCase {
    TFontText Font;
    const char* Stored;
    const char* WithoutColor;
  };
  const std::vector<TWriteCase> cases = {
      {Font(0, "Tahoma", 8, true, true, false, false, clWindowText), "0, \"Tahoma\", 8, [Bold|Italic], [clWindowText]",
       "0, \"Tahoma\", 8, [Bold|Italic]"},
      {TFontText(), "1, \"Tahoma\", 8, [], [clWindowText]", "1, \"Tahoma\", 8, []"},
      {Font(238, "DejaVu Sans", 11, true, true, true, true, 0x123456),
       "238, \"DejaVu Sans\", 11, [Bold|Italic|Underline|Strikeout], [$00123456]",
       "238, \"DejaVu Sans\", 11, [Bold|Italic|Underline|Strikeout]"},
      {Font(0, "Arial", 9, false, false, false, true, clRed), "0, \"Arial\", 9, [Strikeout], [clRed]",
       "0, \"Arial\", 9, [Strikeout]"},
  };
  for (const TWriteCase& c : cases) {
    EXPECT_EQ(FontTextToString(c.Font), QString::fromLatin1(c.Stored));
    EXPECT_EQ(FontTextToString(c.Font, false), QString::fromLatin1(c.WithoutColor));
    TFontText back = Font(99, "x", 1, false, false, false, false, 0);
    FontTextFromString(QString::fromLatin1(c.Stored), back);
    EXPECT_EQ(back, c.Font) << c.Stored;
  }
}

TEST(FontText, ColourNamesAndNumbers) {
  struct TColorCase {
    const char* Text;
    bool Parses;
    std::int32_t Color;
    const char* Written;
  };
  const std::vector<TColorCase> cases = {
      {"clBlack", true, 0, "clBlack"},
      {"clwindowtext", true, clWindowText, "clWindowText"},
      {"clBtnFace", true, std::int32_t(0xFF00000Fu), "clBtnFace"},
      {"$00FF8000", true, 0xFF8000, "$00FF8000"},
      {"0x0000FF", true, clRed, "clRed"},
      {"1193046", true, 0x123456, "$00123456"},
      {"-1", true, -1, "$FFFFFFFF"},
      {"clPink", false, 0, nullptr},
      {"", false, 0, nullptr},
      {"$", false, 0, nullptr},
      {"12ab", false, 0, nullptr},
  };
  for (const TColorCase& c : cases) {
    std::int32_t color = 7;
    EXPECT_EQ(StringToColor(QString::fromLatin1(c.Text), color), c.Parses) << c.Text;
    if (!c.Parses) continue;
    EXPECT_EQ(color, c.Color) << c.Text;
    EXPECT_EQ(ColorToString(color), QString::fromLatin1(c.Written)) << c.Text;
  }
}

}  // namespace
