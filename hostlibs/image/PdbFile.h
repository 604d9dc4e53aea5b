// Reading and writing one Palm database file. A record database maps one to
// one onto a handheld::Database; a resource database is only recognised, so
// that the image can keep it aside untouched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "handheld/Database.h"

namespace mero::image {

constexpr std::size_t kPdbHeaderSize = 78;  // header and record list header
constexpr std::uint16_t kDbAttrResource = 0x0001;

enum class PdbKind {
  kInvalid,   // *problem says why
  kRecords,   // *database holds it
  kResources  // not modelled; nothing is filled
};

/// Parses the bytes of a file. Refuses, with a short English reason in
/// *problem: a truncated header or record list, a name without a NUL or an
/// empty one, a nonzero next-record-list ID, block offsets inside the header,
/// past the end or going backwards, duplicate record IDs. A record with ID 0
/// (not a legal ID; some writers leave it for the handheld to assign) gets a
/// new ID from the seed as an install would, and the database is marked
/// `changed` so that the file is written back with it. `database` is only meaningful for kRecords.
PdbKind ParsePdb(const std::vector<std::uint8_t>& bytes, handheld::Database* database,
                 std::string* problem);

/// The file of a record database: header, entries, a two-byte zero gap, the
/// application-info and sort-info blocks, then the records in index order.
std::vector<std::uint8_t> BuildPdb(const handheld::Database& database);

}  // namespace mero::image
