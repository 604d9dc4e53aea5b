// The line-oriented file of .cdb, .cdi and .bak files, over a platform File.
// Lines end with CR LF on disk and come back ending in a single LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace mero {

class LineFile {
 public:
  /// Reads and writes through `file`, which must outlive this object.
  explicit LineFile(File& file);
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  /// Reads the next line into `buffer` (capacity at least 2): at most
  /// capacity - 1 characters and a NUL. A CR LF pair ends the line and comes
  /// back as one LF; a lone CR or LF is an ordinary character. A line cut by
  /// the capacity comes back without its LF and the rest of it is returned by
  /// the next call (LastLineCut tells). The last line of a file gets an LF
  /// when it has room. Returns false, storing nothing, at the end of the file
  /// or after a read error (Error tells).
  bool ReadLine(char* buffer, std::size_t capacity);
  /// As ReadLine into `buffer`, but a line that lies whole in the read buffer
  /// is not copied: it is made a line in place there (its CR LF turned into
  /// an LF and a NUL) and returned; any other line is read into `buffer`,
  /// which is returned. Null at the end of the file or after a read error.
  /// The line stays valid until the next read, seek or write.
  char* ReadLineInPlace(char* buffer, std::size_t capacity);
  /// True when the line of the last ReadLine filled the buffer before its end.
  bool LastLineCut() const { return m_lastLineCut; }
  /// True when the line of the last ReadLine ended with its CR LF; false for
  /// a cut line and for a last line that the end of the file ends.
  bool LastLineEnded() const { return m_lastLineEnded; }
  /// The characters the last successful ReadLine stored before its NUL.
  std::size_t LastLineLength() const { return m_lastLineLength; }

  /// Writes `length` bytes of `text`, every LF as CR LF. Returns 0, or the
  /// status of the first failed write (every later write then fails too).
  Status WriteText(const char* text, std::size_t length);
  Status WriteText(const std::string& text) { return WriteText(text.data(), text.size()); }
  /// Writes `length` bytes as they are, line ends included.
  Status WriteBytes(const char* bytes, std::size_t length);

  /// The logical position: the next byte ReadLine would read, or the place the
  /// next write goes.
  std::uint64_t Position() const { return m_bufferStart + m_readPos + m_writeLength; }
  /// Moves to an absolute position; a line read from a noted position is read
  /// again from it.
  Status Seek(std::uint64_t position);
  /// Writes what is still buffered and pushes it to the disk.
  Status Flush();
  /// Writes what is still buffered to the file, without waiting for the disk.
  Status Drain();
  /// The first read or write failure met, 0 when none.
  Status Error() const { return m_error; }

 private:
  bool Refill();
  bool AtEnd();
  Status WritePending();
  Status DropReadAhead();
  /// Empties the read buffer and puts the file at `position`.
  Status MoveTo(std::uint64_t position);
  bool ReadLineBody(char* buffer, std::size_t limit, std::size_t* stored);

  File& m_file;
  std::vector<std::uint8_t> m_readBuffer;
  std::vector<std::uint8_t> m_writeBuffer;  // allocated at the first write
  std::size_t m_writeLength = 0;            // bytes of it waiting to be written
  std::uint64_t m_bufferStart = 0;  // file position of m_readBuffer[0] or of m_writeBuffer[0]
  std::size_t m_readPos = 0;
  std::size_t m_readLen = 0;
  bool m_lastLineCut = false;
  bool m_lastLineEnded = false;
  std::size_t m_lastLineLength = 0;
  bool m_bufferChanged = false;  // lines were made in place in m_readBuffer
  Status m_error = kStatusOk;
};

}  // namespace mero
