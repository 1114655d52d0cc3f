#pragma once

#include <QByteArray>

class QBuffer;

// A bytes field's value and the stream a hex view shows. A NULL value and
// an empty stream stand for each other.

// The whole stream from position 0; an empty stream gives a null value.
QByteArray StreamToByteArray(QBuffer* stream);
// The stream holds exactly the value, positioned at 0; a null value
// empties it.
void ByteArrayToStream(const QByteArray& value, QBuffer* stream);
