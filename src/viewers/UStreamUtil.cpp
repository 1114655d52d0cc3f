/*
 * Converts between a bytes field's value and the QBuffer a hex view reads, with an empty buffer
 * and a null value standing for each other.
 */
#include "viewers/UStreamUtil.h"

#include <QBuffer>

QByteArray StreamToByteArray(QBuffer* stream) {
  Q_ASSERT_X(stream, "UStreamUtil", "StreamToByteArray needs a stream");
  if (stream->size() == 0) return QByteArray();
  return stream->data();  // shared, not copied
}

void ByteArrayToStream(const QByteArray& value, QBuffer* stream) {
  Q_ASSERT_X(stream, "UStreamUtil", "ByteArrayToStream needs a stream");
  if (!stream->isOpen()) stream->open(QIODevice::ReadWrite);
  // The assignment replaces the whole buffer, so no bytes of an earlier, longer value remain.
  stream->buffer() = value.isNull() ? QByteArray() : value;
  stream->seek(0);
}
