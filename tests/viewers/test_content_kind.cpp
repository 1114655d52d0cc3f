// The viewer a large object opens on: the fixed decision table.
#include "db/UContentKind.h"

#include <gtest/gtest.h>

namespace {

// Builds 30 bytes: a fixed 6-byte head, the 4-character marker at offsets 6 to 9, then 20 zero
// bytes. This puts the marker where PictureSignatureOf looks for it.
QByteArray Jpeg(const char* marker) {
  QByteArray head("\xFF\xD8\xFF\xE0\x00\x10", 6);
  head += marker;
  return head + QByteArray(20, '\0');
}

// One row of the decision table. The field type, null flag and leading bytes go in, and a viewer
// kind comes out. Decodes is the answer the chooser gets if it calls the decoder callback.
struct TChoiceCase {
  const char* Name;
  TFieldType Type;
  bool IsNull;
  QByteArray Head;
  bool Decodes;  // what the image viewer would say
  TBlobViewerKind Expected;
};

// The rows pin the edges. "rtf" starting at index 7 picks Rich, but at index 8 it falls to Text.
// The match is case-sensitive. A wide memo's UTF-16 "rtf" is not recognised. A non-null blob whose
// decoder answers no stays Hex even with a picture-like head.
const TChoiceCase ChoiceCases[] = {
    {"null blob", TFieldType::ftBlob, true, QByteArray(), true, TBlobViewerKind::Hex},
    {"null memo", TFieldType::ftMemo, true, QByteArray(), false, TBlobViewerKind::Hex},
    {"memo with rtf", TFieldType::ftMemo, false, "{\\rtf1\\ansi", false, TBlobViewerKind::Rich},
    {"memo rtf at 8", TFieldType::ftMemo, false, "1234567rtf", false, TBlobViewerKind::Rich},
    {"memo RTF upper", TFieldType::ftMemo, false, "{\\RTF1\\ansi", false, TBlobViewerKind::Text},
    {"memo rtf at 9 too late", TFieldType::ftMemo, false, "12345678rtf", false, TBlobViewerKind::Text},
    {"memo plain", TFieldType::ftMemo, false, "hello", false, TBlobViewerKind::Text},
    {"wide memo", TFieldType::ftWideMemo, false, QByteArray("{\0\\\0r\0t\0f\0", 10), false, TBlobViewerKind::Hex},
    {"formatted memo", TFieldType::ftFmtMemo, false, "x", false, TBlobViewerKind::Rich},
    {"graphic", TFieldType::ftGraphic, false, "x", false, TBlobViewerKind::Image},
    {"jpeg jfif", TFieldType::ftBlob, false, Jpeg("JFIF"), true, TBlobViewerKind::Image},
    {"jpeg exif", TFieldType::ftBlob, false, Jpeg("Exif"), true, TBlobViewerKind::Image},
    {"BM not a bitmap", TFieldType::ftBlob, false, "BMxxxx", false, TBlobViewerKind::Hex},
    {"png", TFieldType::ftBlob, false, "\x89PNG\r\n\x1A\n", false, TBlobViewerKind::Hex},
    {"gif", TFieldType::ftBlob, false, "GIF89a", false, TBlobViewerKind::Hex},
    {"pdf", TFieldType::ftBlob, false, "%PDF-1.4", false, TBlobViewerKind::Hex},
    {"blob with rtf", TFieldType::ftBlob, false, "{\\rtf1", false, TBlobViewerKind::Rich},
    {"xml blob", TFieldType::ftBlob, false, "<?xml version", false, TBlobViewerKind::Hex},
    {"bytes", TFieldType::ftVarBytes, false, "abc", true, TBlobViewerKind::Hex},
};

TEST(ContentKind, DecisionTable) {
  for (const auto& c : ChoiceCases) {
    // Counts calls to the decoder callback so the loop can check which cases asked it.
    int asked = 0;
    const auto kind = ChooseBlobViewer(c.Type, c.IsNull, c.Head, [&] {
      ++asked;
      return c.Decodes;
    });
    EXPECT_EQ(kind, c.Expected) << c.Name;
    // Only ftBlob and ftOraBlob count as blobs here. Every other type, and any null value, must be
    // decided without calling the decoder. For non-null blobs the call count is not checked.
    const bool blob = c.Type == TFieldType::ftBlob || c.Type == TFieldType::ftOraBlob;
    if (!blob || c.IsNull) {
      EXPECT_EQ(asked, 0) << c.Name << ": only blobs are decoded";
    }
  }
}

TEST(ContentKind, PictureSignatures) {
  const struct {
    QByteArray Head;
    TPictureSignature Expected;
  } cases[] = {
      {"BM", TPictureSignature::Bitmap},
      {QByteArray("\x00\x00\x01\x00", 4), TPictureSignature::Icon},
      {"\xD7\xCD\xC6\x9A", TPictureSignature::PlaceableMetafile},
      {QByteArray("\x01\x00\x00\x00", 4), TPictureSignature::EnhancedMetafile},
      {Jpeg("JFIF"), TPictureSignature::Jpeg},
      {Jpeg("Exif"), TPictureSignature::Jpeg},
      {Jpeg("JFIX"), TPictureSignature::None},
      {"JFIF", TPictureSignature::None},  // at 0, not at 6
      {"B", TPictureSignature::None},
      {QByteArray(), TPictureSignature::None},
  };
  // On a failure the head is printed in hex, because several heads are binary.
  for (const auto& c : cases) EXPECT_EQ(PictureSignatureOf(c.Head), c.Expected) << c.Head.toHex().constData();
}

// The marker must start at offset 0 and be complete. A leading space fails, and so does a head cut
// to three characters.
TEST(ContentKind, PdfTest) {
  EXPECT_TRUE(LooksLikePdf("%PDF-1.7"));
  EXPECT_FALSE(LooksLikePdf(" %PDF"));
  EXPECT_FALSE(LooksLikePdf("%PD"));
}

}  // namespace
