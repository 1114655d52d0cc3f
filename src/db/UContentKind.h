#pragma once

#include "db/UFieldType.h"

#include <QByteArray>

#include <functional>

// Which viewer a large object opens on, from its column type and its first
// bytes. The rules are fixed so that a user always finds the same value on
// the same tab; anything not recognised opens as hex.

// The picture formats recognised by their first bytes, in the order they
// are tested.
enum class TPictureSignature { None, Bitmap, Icon, PlaceableMetafile, EnhancedMetafile, Jpeg };

// The first matching signature of the content: "BM" at 0, 00 00 01 00 at 0,
// D7 CD at 0, 01 00 at 0, "JFIF" or "Exif" at 6. PNG and GIF are not among
// them: such a value opens on hex and the Image tab shows it when chosen.
TPictureSignature PictureSignatureOf(const QByteArray& head);

// "rtf" (lower case) within the first 10 bytes of the 8-bit text form.
bool LooksLikeRichText(const QByteArray& head);
// The 8-bit text form starts with "%PDF".
bool LooksLikePdf(const QByteArray& head);

enum class TBlobViewerKind { Text, Rich, Image, Hex };

// The decision for a large-object field. head: the value's first bytes (at
// least 10 when the value is that long); isPicture: whether the image viewer
// decodes the value as a picture, asked only for blob kinds (a signature
// match alone is not enough: a "BM" that does not decode is no picture).
TBlobViewerKind ChooseBlobViewer(TFieldType type, bool isNull, const QByteArray& head,
                                 const std::function<bool()>& isPicture);
