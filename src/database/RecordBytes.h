// The value bytes of one record. Most records are a few dozen bytes: those
// are held inside the object, so a record and its values take one heap block
// instead of two; longer values move to the heap. The interface is the part
// of std::vector<std::uint8_t> that records use.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <vector>

namespace mero {

class RecordBytes {
 public:
  using value_type = std::uint8_t;
  using size_type = std::size_t;
  using iterator = std::uint8_t*;
  using const_iterator = const std::uint8_t*;

  /// Values up to this many bytes are kept inside the object.
  static constexpr std::uint32_t kInlineBytes = 80;

  RecordBytes() = default;
  RecordBytes(const RecordBytes& other) { assign(other.begin(), other.end()); }
  RecordBytes(RecordBytes&& other) noexcept { Take(other); }
  RecordBytes(std::initializer_list<std::uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
  RecordBytes(const std::vector<std::uint8_t>& bytes) {  // NOLINT: stands in for a vector
    assign(bytes.begin(), bytes.end());
  }
  ~RecordBytes() { Release(); }

  RecordBytes& operator=(const RecordBytes& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  RecordBytes& operator=(RecordBytes&& other) noexcept {
    if (this != &other) {
      Release();
      Take(other);
    }
    return *this;
  }
  RecordBytes& operator=(std::initializer_list<std::uint8_t> bytes) {
    assign(bytes.begin(), bytes.end());
    return *this;
  }
  RecordBytes& operator=(const std::vector<std::uint8_t>& bytes) {
    assign(bytes.begin(), bytes.end());
    return *this;
  }

  std::uint8_t* data() { return Storage(); }
  const std::uint8_t* data() const { return Storage(); }
  std::size_t size() const { return m_length; }
  std::size_t capacity() const { return m_heap != nullptr ? m_capacity : kInlineBytes; }
  bool empty() const { return m_length == 0; }
  iterator begin() { return data(); }
  iterator end() { return data() + m_length; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + m_length; }
  std::uint8_t& operator[](std::size_t i) { return data()[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data()[i]; }

  void clear() { m_length = 0; }
  /// Room for `bytes` values without another allocation; the values stay.
  void reserve(std::size_t bytes) {
    if (bytes > capacity()) Grow(bytes);
  }
  /// New values are `value`.
  void resize(std::size_t bytes, std::uint8_t value = 0) {
    reserve(bytes);
    if (bytes > m_length) std::memset(data() + m_length, value, bytes - m_length);
    m_length = static_cast<std::uint32_t>(bytes);
  }
  void assign(std::size_t bytes, std::uint8_t value) {
    clear();
    resize(bytes, value);
  }
  /// [first, last) may not lie inside these values.
  template <typename Iterator, typename = std::enable_if_t<!std::is_integral<Iterator>::value>>
  void assign(Iterator first, Iterator last) {
    clear();
    insert(end(), first, last);
  }
  void push_back(std::uint8_t value) {
    if (m_length == capacity()) Grow(m_length + 1);
    data()[m_length++] = value;
  }
  /// Inserts [first, last), which may not lie inside these values, at `at`.
  template <typename Iterator>
  iterator insert(const_iterator at, Iterator first, Iterator last) {
    const std::size_t offset = static_cast<std::size_t>(at - begin());
    const std::size_t count = static_cast<std::size_t>(std::distance(first, last));
    reserve(m_length + count);
    std::uint8_t* place = data() + offset;
    std::memmove(place + count, place, m_length - offset);
    std::copy(first, last, place);
    m_length += static_cast<std::uint32_t>(count);
    return place;
  }
  iterator insert(const_iterator at, std::initializer_list<std::uint8_t> bytes) {
    return insert(at, bytes.begin(), bytes.end());
  }

  friend bool operator==(const RecordBytes& a, const RecordBytes& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator!=(const RecordBytes& a, const RecordBytes& b) { return !(a == b); }
  friend bool operator==(const RecordBytes& a, const std::vector<std::uint8_t>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator!=(const RecordBytes& a, const std::vector<std::uint8_t>& b) {
    return !(a == b);
  }

 private:
  std::uint8_t* Storage() { return m_heap != nullptr ? m_heap : m_inline; }
  const std::uint8_t* Storage() const { return m_heap != nullptr ? m_heap : m_inline; }

  void Grow(std::size_t bytes) {
    const std::size_t room = std::max(bytes, std::size_t{2} * capacity());
    std::uint8_t* heap = new std::uint8_t[room];
    if (m_length != 0) std::memcpy(heap, data(), m_length);
    Release();
    m_heap = heap;
    m_capacity = static_cast<std::uint32_t>(room);
  }
  void Release() {
    delete[] m_heap;
    m_heap = nullptr;
    m_capacity = 0;
  }
  // Leaves `other` empty; this object holds nothing of its own before.
  void Take(RecordBytes& other) {
    m_length = other.m_length;
    if (other.m_heap != nullptr) {
      m_heap = other.m_heap;
      m_capacity = other.m_capacity;
      other.m_heap = nullptr;
      other.m_capacity = 0;
    } else if (m_length != 0) {
      std::memcpy(m_inline, other.m_inline, m_length);
    }
    other.m_length = 0;
  }

  std::uint8_t* m_heap = nullptr;  // the values when they outgrow m_inline
  std::uint32_t m_length = 0;
  std::uint32_t m_capacity = 0;  // of m_heap
  std::uint8_t m_inline[kInlineBytes];
};

}  // namespace mero
