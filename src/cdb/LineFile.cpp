/*
 * Buffers a platform file so that lines are read and text is written without a file call for each
 * one. Reading fills the read buffer a block at a time and takes lines from it; writing gathers
 * bytes until a block is full. Only one side holds data at a time: a refill first writes what is
 * waiting, and a write first gives up the bytes read ahead, so both can use m_bufferStart as their
 * file offset. The first failure stays in m_error and stops later file access.
 */
#include "cdb/LineFile.h"

#include <algorithm>
#include <cstring>

#include "database/ByteScan.h"

namespace mero {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr auto kLineFeed = AnyOf('\n');

}  // namespace

LineFile::LineFile(File& file) : m_file(file) { m_readBuffer.resize(kBufferSize); }

// Called only when the read buffer is used up, so no unread byte is lost. False means the end of
// the file or a failure, and m_error tells which.
bool LineFile::Refill() {
  if (m_error != kStatusOk) return false;
  if (m_writeLength != 0 && WritePending() != kStatusOk) return false;
  // The file already stands behind the whole old buffer, so the start moves by its full length:
  // from 0 to 65536 after a full first block.
  m_bufferStart += m_readLen;
  m_readPos = 0;
  m_readLen = 0;
  std::uint32_t got = 0;
  const Status status =
      m_file.Read(m_readBuffer.data(), static_cast<std::uint32_t>(m_readBuffer.size()), &got);
  if (status != kStatusOk) {
    m_error = status;
    return false;
  }
  m_readLen = std::min<std::size_t>(got, m_readBuffer.size());
  m_bufferChanged = false;
  return m_readLen > 0;
}

bool LineFile::AtEnd() { return m_readPos == m_readLen && !Refill(); }

// Copies characters up to the CR LF that ends the line, leaving the LF in
// place of the CR. True when the line ended that way.
bool LineFile::ReadLineBody(char* buffer, std::size_t limit, std::size_t* stored) {
  bool previousWasCr = false;
  while (*stored < limit) {
    if (AtEnd()) return false;
    const std::uint8_t* chunk = m_readBuffer.data() + m_readPos;
    const std::size_t take = std::min(m_readLen - m_readPos, limit - *stored);
    const std::size_t before = ScanFor(chunk, take, kLineFeed);
    std::memcpy(buffer + *stored, chunk, before);
    *stored += before;
    m_readPos += before;
    // With nothing before the LF the flag keeps its value, so a CR that ended the previous block
    // still pairs with an LF that opens this one.
    if (before > 0) previousWasCr = chunk[before - 1] == '\r';
    if (before == take) continue;
    ++m_readPos;
    if (previousWasCr) {
      buffer[*stored - 1] = '\n';
      return true;
    }
    buffer[(*stored)++] = '\n';
    previousWasCr = false;
  }
  // A CR that fills the buffer still pairs with the LF after it, so a line
  // that fits exactly is never split between its CR and its LF.
  if (previousWasCr && !AtEnd() && m_readBuffer[m_readPos] == '\n') {
    ++m_readPos;
    buffer[*stored - 1] = '\n';
    return true;
  }
  return false;
}

bool LineFile::ReadLine(char* buffer, std::size_t capacity) {
  m_lastLineCut = false;
  m_lastLineEnded = false;
  if (capacity < 2) return false;
  const std::size_t limit = capacity - 1;
  std::size_t stored = 0;
  const bool ended = ReadLineBody(buffer, limit, &stored);
  m_lastLineEnded = ended;
  if (!ended) {
    if (m_error != kStatusOk) return false;
    if (stored == 0) return false;
    // The added LF makes the last line look like the others; m_lastLineEnded stays false, so a
    // caller can still tell.
    if (stored < limit) {
      buffer[stored++] = '\n';
    } else {
      // A full buffer counts as cut only if more bytes follow. Looking for them may refill, hence
      // the second check for an error.
      m_lastLineCut = !AtEnd();
      if (m_error != kStatusOk) return false;
    }
  }
  buffer[stored] = '\0';
  m_lastLineLength = stored;
  return true;
}

char* LineFile::ReadLineInPlace(char* buffer, std::size_t capacity) {
  if (m_readPos == m_readLen) Refill();
  char* start = reinterpret_cast<char*>(m_readBuffer.data() + m_readPos);
  const char* end = reinterpret_cast<const char*>(m_readBuffer.data() + m_readLen);
  // The first CR LF, which ends the line; a lone LF is a character of it.
  for (char* p = start; p < end;) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    const std::size_t at = ScanFor(p, left, kLineFeed);
    if (at == left) break;
    char* lf = p + at;
    // An LF at the start has no CR of this line before it, and testing lf[-1] there would look at
    // a byte outside the line.
    if (lf == start || lf[-1] != '\r') {
      p = lf + 1;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(lf - start);  // its LF included
    // The NUL needs a place too. "abc" with its CR LF has length 4 and passes with capacity 5;
    // with 4 it goes to ReadLine, which cuts it. m_readPos has not moved yet, so ReadLine starts
    // at the same byte.
    if (length >= capacity) break;
    lf[-1] = '\n';
    lf[0] = '\0';
    m_bufferChanged = true;
    m_readPos += length + 1;
    m_lastLineCut = false;
    m_lastLineEnded = true;
    m_lastLineLength = length;
    return start;
  }
  return ReadLine(buffer, capacity) ? buffer : nullptr;
}

// The file stands at the end of the block read, not at the next unread byte. Without this seek a
// write after one short line would land behind the whole block.
Status LineFile::DropReadAhead() {
  if (m_readLen == 0) return kStatusOk;
  return MoveTo(m_bufferStart + m_readPos);
}

Status LineFile::MoveTo(std::uint64_t position) {
  m_bufferChanged = false;
  m_readLen = 0;
  m_readPos = 0;
  m_bufferStart = position;
  const Status status = m_file.Seek(position);
  if (status != kStatusOk) m_error = status;
  return status;
}

Status LineFile::WritePending() {
  if (m_writeLength == 0) return kStatusOk;
  const Status status =
      m_file.Write(m_writeBuffer.data(), static_cast<std::uint32_t>(m_writeLength));
  if (status != kStatusOk) {
    m_error = status;
    return status;
  }
  m_bufferStart += m_writeLength;
  m_writeLength = 0;
  return kStatusOk;
}

// Success may only mean that the text is buffered. A failed write can surface in a later call, and
// destroying the object writes nothing, so writing has to end with Drain or Flush.
Status LineFile::WriteText(const char* text, std::size_t length) {
  if (m_error != kStatusOk) return m_error;
  if (DropReadAhead() != kStatusOk) return m_error;
  // The buffer is written out once it holds kBufferSize bytes, so there is
  // always room for a stretch of text and the CR LF after it.
  if (m_writeBuffer.empty()) m_writeBuffer.resize(2 * kBufferSize);
  const char* end = text + length;
  while (text < end) {
    std::uint8_t* out = m_writeBuffer.data() + m_writeLength;
    // At most 65535 bytes wait here, so at least 131072 - 65535 - 2 = 65535 can be taken and each
    // turn moves forward. The 2 keeps room for a CR LF.
    const std::size_t take =
        std::min<std::size_t>(end - text, m_writeBuffer.size() - m_writeLength - 2);
    const std::size_t before = ScanFor(text, take, kLineFeed);
    const char* stop = text + before;
    std::memcpy(out, text, before);
    out += before;
    if (before < take) {
      *out++ = '\r';
      *out++ = '\n';
      ++stop;
    }
    m_writeLength = static_cast<std::size_t>(out - m_writeBuffer.data());
    text = stop;
    if (m_writeLength >= kBufferSize && WritePending() != kStatusOk) return m_error;
  }
  return kStatusOk;
}

Status LineFile::WriteBytes(const char* bytes, std::size_t length) {
  if (m_error != kStatusOk) return m_error;
  if (DropReadAhead() != kStatusOk) return m_error;
  if (m_writeBuffer.empty()) m_writeBuffer.resize(2 * kBufferSize);
  while (length > 0) {
    // Nothing is expanded here, so the buffer may be filled to its last byte.
    const std::size_t take = std::min(length, m_writeBuffer.size() - m_writeLength);
    std::memcpy(m_writeBuffer.data() + m_writeLength, bytes, take);
    m_writeLength += take;
    bytes += take;
    length -= take;
    if (m_writeLength >= kBufferSize && WritePending() != kStatusOk) return m_error;
  }
  return kStatusOk;
}

Status LineFile::Seek(std::uint64_t position) {
  if (m_error != kStatusOk) return m_error;
  if (WritePending() != kStatusOk) return m_error;
  // Lines made in place changed the bytes of the buffer: they are read anew.
  if (!m_bufferChanged && position >= m_bufferStart && position <= m_bufferStart + m_readLen) {
    // The end of the block counts as inside it: the next read then refills from exactly there.
    m_readPos = static_cast<std::size_t>(position - m_bufferStart);
    return kStatusOk;
  }
  return MoveTo(position);
}

Status LineFile::Drain() {
  if (m_error != kStatusOk) return m_error;
  return WritePending();
}

Status LineFile::Flush() {
  if (m_error != kStatusOk) return m_error;
  if (WritePending() != kStatusOk) return m_error;
  // The waiting bytes went to the file first, so this flush covers them as well.
  const Status status = m_file.Flush();
  if (status != kStatusOk) m_error = status;
  return status;
}

}  // namespace mero
