#include "db/UContentKind.h"

namespace {

bool StartsWithBytes(const QByteArray& head, qsizetype offset, const char* bytes, qsizetype length) {
  return head.size() >= offset + length && head.mid(offset, length) == QByteArray::fromRawData(bytes, length);
}

}  // namespace

TPictureSignature PictureSignatureOf(const QByteArray& head) {
  if (StartsWithBytes(head, 0, "BM", 2)) return TPictureSignature::Bitmap;
  if (StartsWithBytes(head, 0, "\x00\x00\x01\x00", 4)) return TPictureSignature::Icon;
  if (StartsWithBytes(head, 0, "\xD7\xCD", 2)) return TPictureSignature::PlaceableMetafile;
  if (StartsWithBytes(head, 0, "\x01\x00", 2)) return TPictureSignature::EnhancedMetafile;
  if (StartsWithBytes(head, 6, "JFIF", 4) || StartsWithBytes(head, 6, "Exif", 4)) return TPictureSignature::Jpeg;
  return TPictureSignature::None;
}

bool LooksLikeRichText(const QByteArray& head) { return head.left(10).contains("rtf"); }

bool LooksLikePdf(const QByteArray& head) { return head.startsWith("%PDF"); }

TBlobViewerKind ChooseBlobViewer(TFieldType type, bool isNull, const QByteArray& head,
                                 const std::function<bool()>& isPicture) {
  if (isNull) return TBlobViewerKind::Hex;
  switch (type) {
    case TFieldType::ftMemo:
    case TFieldType::ftOraClob: return LooksLikeRichText(head) ? TBlobViewerKind::Rich : TBlobViewerKind::Text;
    case TFieldType::ftFmtMemo: return TBlobViewerKind::Rich;
    case TFieldType::ftGraphic: return TBlobViewerKind::Image;
    case TFieldType::ftBlob:
    case TFieldType::ftOraBlob:
      if (isPicture && isPicture()) return TBlobViewerKind::Image;
      return LooksLikeRichText(head) ? TBlobViewerKind::Rich : TBlobViewerKind::Hex;
    default: return TBlobViewerKind::Hex;
  }
}
