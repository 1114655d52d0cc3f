#pragma once

#include "db/UFieldType.h"

#include <QByteArray>

#include <functional>

// Which viewer a large object opens on, from its column type and what its
// first bytes are. A user should find a picture on Image, a PDF on PDF and a
// document on the tab that reads it; only what is recognised as nothing
// opens as hex. The bytes are looked at once, and only their head: a large
// value is never read whole to choose a tab.

// How many leading bytes of a value the decision reads (for a wide column
// that is 2048 characters).
inline constexpr qsizetype ContentHeadSize = 4096;

// The picture formats recognised by their first bytes. Each is a format Qt
// decodes; a match names the format, and the value counts as a picture only
// when it then decodes in it.
enum class TPictureSignature { None, Png, Gif, Jpeg, Bitmap, WebP, Tiff, Icon };

// 89 "PNG" 0D 0A 1A 0A; "GIF87a"/"GIF89a"; FF D8 FF (JPEG with or without a
// JFIF or Exif segment); "BM"; "RIFF" .... "WEBP"; "II*" 00 / "MM" 00 "*";
// 00 00 01 00.
TPictureSignature PictureSignatureOf(const QByteArray& head);
// The Qt image format name of a signature ("png", "jpeg", ...); empty for None.
QByteArray PictureFormatOf(TPictureSignature signature);

// "rtf" (lower case) within the first 10 bytes of the 8-bit text form.
bool LooksLikeRichText(const QByteArray& head);
// The 8-bit text form starts with "%PDF".
bool LooksLikePdf(const QByteArray& head);

enum class TBlobViewerKind { Text, Rich, Xml, Html, Json, Image, Pdf, Hex };

// What a value is as text: Rich, Xml, Html, Json or Text; Hex when it is no
// text at all. value: the whole value or at least its first ContentHeadSize
// bytes (only those are read); wide: UTF-16LE code units without a mark (an
// nvarchar, ntext or xml column), else the bytes become text by the text
// rule (byte-order mark, else UTF-8, else Windows-1252).
//
// Text: a NUL makes the value binary (a UTF-16 value has no NUL character,
// only NUL bytes); other control characters (C0 but tab, line feed, form
// feed and carriage return; DEL; C1; unpaired surrogates) may be at most one
// character in 32.
// Rich: "{\rtf" at the start, or "rtf" within the first 10 characters when
// the text is nothing more specific. Html: "<!DOCTYPE html", or a common
// HTML tag at the start. Xml: an XML declaration, or markup whose head
// parses as XML. Json: an object or array that parses (a value longer than
// the head: whose head is a valid beginning of one). Leading white space,
// a byte-order mark and, before markup, comments are passed over.
TBlobViewerKind TextKindOf(const QByteArray& value, bool wide);

// The decision for a large-object field. value: as for TextKindOf;
// isPicture: whether the image viewer decodes the value as a picture, asked
// only for blob kinds whose first bytes carry a picture signature (a
// signature alone is not enough: a "BM" that does not decode is no picture,
// and such a value is then judged like any other).
//
// Null opens on Hex. A memo (8-bit text column) opens on Rich, Xml, Html,
// Json or Text, whatever its bytes, and an empty memo on Text: the column
// holds text. A formatted memo opens on Rich, a graphic on Image. A blob
// opens on Image (a picture that decodes), Pdf ("%PDF"), the kind of its
// text, else Hex; empty on Hex. A wide memo opens on the kind of its text,
// else Hex; empty on Hex. Any other type opens on Hex.
TBlobViewerKind ChooseBlobViewer(TFieldType type, bool isNull, const QByteArray& value,
                                 const std::function<bool()>& isPicture);
