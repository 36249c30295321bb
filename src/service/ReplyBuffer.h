#pragma once

#include <QByteArray>

// The buffer a large reply is read into. The quick JSON reader reads a little past the end of its text,
// so a reply that arrives with that room after it is read where it lies instead of being copied; and a
// large reply's buffer is first touched block by block on the window's thread, where large pages spare
// it a page fault at every step.
namespace ReplyBuffer {

// The bytes past a reply's end that the quick JSON reader reads.
inline constexpr qsizetype kReadingRoom = 64;

// Makes room in the empty `bytes` for a reply of `length` bytes and the reading room past it.
void reserve(QByteArray &bytes, qint64 length);

} // namespace ReplyBuffer
